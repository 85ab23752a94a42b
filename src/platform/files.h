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
// The same, telling whether the path is a folder afterwards; false with the reason set (errno, and
// last_system_error on Windows) when not.
bool create_folders_checked(const fs::path& path);
// Removes a file or an empty folder; a missing path and every error are ignored.
void remove_file(const fs::path& path);
// What the path names, links followed. None: the query failed for another reason than absence.
FileKind file_kind(const fs::path& path);
inline bool exists_as_file(const fs::path& path) { return file_kind(path) == FileKind::Regular; }
inline bool exists_as_folder(const fs::path& path) { return file_kind(path) == FileKind::Directory; }

// Opens a regular file (or, with `block_device_too`, a block device) for reading without waiting on
// anything: a FIFO, a terminal or a socket is refused (EINVAL). The descriptor, or -1 with errno set.
int open_regular_for_reading(const fs::path& path, bool block_device_too = false);

// Reads a whole regular file in binary mode. False when it cannot be opened or is not a regular file; a
// read error part-way keeps what was read and returns false. At most max_bytes are read (the result is
// then false as well).
bool read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes = UINT64_MAX);

// std::fopen with a path of this platform (wide on Windows); nullptr when it cannot be opened.
std::FILE* open_file(const fs::path& path, const char* mode);

// Moves `from` over `to`, replacing an existing file; across file systems it copies to a temporary beside
// `to` (flushed to disk) and renames that. On failure `to` is unchanged; errno says why.
bool move_file_replacing(const fs::path& from, const fs::path& to);

// Writes `bytes` to path + ".tmp", flushes it to disk, and renames it over `path`; the new file takes the
// old one's permission bits (0644 less the umask for a new file). On any failure the ".tmp" file is
// removed and the old file stays. The parent folder must exist.
bool write_file_replacing(const fs::path& path, std::string_view bytes);

// Bytes free for an unprivileged user on the file system that holds `path`; false when unknown.
bool free_disk_space(const fs::path& path, std::uint64_t& bytes);

// The path with ".tmp", ".part" or ".old" appended to its file name.
fs::path with_suffix(const fs::path& path, std::string_view suffix);
