// Files and folders: queries that never throw, and the write-then-rename that every rewritten file uses.
// Implemented on POSIX in files_posix.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

enum class FileKind { None, NotFound, Regular, Directory, Other };

// The running program file, and its folder without a trailing separator.
fs::path exe_path();
fs::path exe_folder();
// Creates the folder and its missing parents; every error (an existing folder included) is ignored.
void create_folders(const fs::path& path);
// Removes a file or an empty folder; a missing path and every error are ignored.
void remove_file(const fs::path& path);
// What the path names, links followed. None: the query failed for another reason than absence.
FileKind file_kind(const fs::path& path);
inline bool exists_as_file(const fs::path& path) { return file_kind(path) == FileKind::Regular; }
inline bool exists_as_folder(const fs::path& path) { return file_kind(path) == FileKind::Directory; }

// Reads a whole file in binary mode. False when it cannot be opened; a read error part-way keeps what
// was read and returns false. At most max_bytes are read (the result is then false as well).
bool read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes = UINT64_MAX);

// std::fopen with a path of this platform (wide on Windows); nullptr when it cannot be opened.
std::FILE* open_file(const fs::path& path, const char* mode);

// Moves `from` over `to`, replacing an existing file; across file systems it copies to a temporary beside
// `to` (flushed to disk) and renames that. On failure `to` is unchanged; errno says why.
bool move_file_replacing(const fs::path& from, const fs::path& to);

// Writes `bytes` to path + ".tmp", flushes it to disk, and renames it over `path`. On any failure the
// ".tmp" file is removed and the old file stays. The parent folder must exist.
bool write_file_replacing(const fs::path& path, std::string_view bytes);

// Bytes free for an unprivileged user on the file system that holds `path`; false when unknown.
bool free_disk_space(const fs::path& path, std::uint64_t& bytes);

// The path with ".tmp", ".part" or ".old" appended to its file name.
fs::path with_suffix(const fs::path& path, std::string_view suffix);
