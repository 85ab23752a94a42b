// Reading a .zip mod into a staging folder, in-process. Archives come from strangers, so only regular
// files and folders are written, each strictly inside the folder: absolute names, ".." and links
// (symbolic and hard) and device entries are skipped. Before anything is written the archive's
// directory is checked against mod_zip_limits and the free space; while writing, no entry may pass the
// size it declares. File data is streamed, never held whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

enum class UnpackFault {
  none,
  unreadable,     // not a zip, damaged, or an entry's bytes differ from what was packed
  overlapping,    // entries share their data, as in a zip bomb
  too_large,      // a limit of mod_zip_limits, or an entry that unpacks past its declared size
  no_space,       // the declared sizes do not fit the free space, or the disk filled up
  name_too_long,  // the file system refused an entry's name as too long
  cannot_write,   // any other failure to write a file
};

// Unpacks every acceptable entry of `archive` below `folder` (which must exist and be empty). The archive
// must be a regular file; a FIFO or a device is refused at once, without waiting on it. `error` says
// what happened in a short fragment (which entry, which sizes). `progress`, when given, grows by the
// bytes written.
UnpackFault unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& folder, std::string& error,
                       std::atomic<std::uint64_t>* progress = nullptr);

// The same checks and reading over an archive held in memory, writing nothing (for the fuzz target).
UnpackFault read_zip_in_memory(std::string_view bytes, std::string& error);

// The entry's name as a relative path below the staging folder (empty and "." parts dropped), or empty
// when it must not be written: absolute, with a ".." part or a drive, or nothing left. Both '/' and '\'
// separate parts, as a zip made on Windows may use either. Names that are not UTF-8 are read as CP437,
// the zip format's own code page.
std::filesystem::path safe_entry_path(std::string_view name);
