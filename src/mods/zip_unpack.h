// Reading a .zip mod into a staging folder, in-process. Archives come from strangers, so only regular
// files and folders are written, each strictly inside the folder: absolute names, ".." and links
// (symbolic and hard) and device entries are skipped. File data is streamed, never held whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Unpacks every acceptable entry of `archive` below `folder` (which must exist and be empty). False
// when the archive cannot be read, is damaged anywhere, or a file cannot be written; `error` says why.
// `progress`, when given, grows by the bytes written.
bool unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& folder, std::string& error,
                std::atomic<std::uint64_t>* progress = nullptr);

// The entry's name as a relative path below the staging folder (empty and "." parts dropped), or empty
// when it must not be written: absolute, with a ".." part or a drive, or nothing left. Both '/' and '\'
// separate parts, as a zip made on Windows may use either. Names that are not UTF-8 are read as CP437,
// the zip format's own code page.
std::filesystem::path safe_entry_path(std::string_view name);
