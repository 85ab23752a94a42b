// Files and folders: queries that never throw, and the write-then-rename that every rewritten file uses.
// Implemented on POSIX in files_posix.cpp.
#pragma once

#include <chrono>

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
// A regular file's size and its last write time in the system's finest unit (nanoseconds here, 100 ns on
// Windows; std::filesystem's has whole seconds there), links followed; false when it is no regular file
// or cannot be asked.
bool file_size_and_time(const fs::path& path, std::uint64_t& size, std::int64_t& modified);

// Opens a regular file (or, with `block_device_too`, a block device) for reading without waiting on
// anything: a FIFO, a terminal or a socket is refused (EINVAL). The descriptor, or -1 with errno set.
int open_regular_for_reading(const fs::path& path, bool block_device_too = false);

// Reads a whole regular file in binary mode. False when it cannot be opened or is not a regular file; a
// read error part-way keeps what was read and returns false. At most max_bytes are read (the result is
// then false as well).
bool read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes = UINT64_MAX);

// std::fopen with a path of this platform (wide on Windows); nullptr when it cannot be opened.
std::FILE* open_file(const fs::path& path, const char* mode);

// An open file of this platform: a descriptor here, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file_handle = -1;

// Creates `path` as a new, empty file open for reading and writing, never through whatever stands at the name: a
// regular file there (a temporary left by a crash) is removed first; a link, a folder or anything else
// makes it fail (EEXIST), untouched. `mode` is the permission set, narrowed by the umask unless
// `exact_mode` (POSIX only). no_file_handle with errno set on failure.
FileHandle create_new_file(const fs::path& path, unsigned mode = 0644, bool exact_mode = false);
// The same file as a stdio stream, binary, for writing; nullptr with errno set on failure.
std::FILE* create_new_file_stream(const fs::path& path);
// Writes all `size` bytes at the file's position, or from `offset` on; false on an error or a write that
// takes nothing (a full disk may report that instead of an error).
bool write_all(FileHandle file, const void* data, std::size_t size);
bool write_all_at(FileHandle file, const void* data, std::size_t size, std::uint64_t offset);
// Flushes the file's data and size to disk.
bool flush_file(FileHandle file);
// False when the close fails (the last writes may not have reached the disk).
bool close_file_handle(FileHandle file);
// Flushes a folder's names to disk, so a rename or a new link in it survives a power cut. Windows moves
// are written through instead, so this does nothing there.
bool flush_folder(const fs::path& folder);

// Moves `from` over `to`, replacing an existing file, and flushes `to`'s folder (unless the caller flushes
// it later, after many moves); across file systems it copies to a temporary beside `to` (flushed to disk)
// and renames that. A move refused because another program holds one of the files (an antivirus or an
// indexer opening a file just written; on Windows also an access denied, which such a hold can give) is
// tried again for up to replace_retry_time before it fails. On failure errno says why (EBUSY: in use,
// file_error_text words it) and `to` is unchanged, except when only the folder's flush failed (the move
// is then done but may not last).
bool move_file_replacing(const fs::path& from, const fs::path& to, bool flush_folder_after = true);
inline constexpr std::chrono::milliseconds replace_retry_time{2000};
// Why a file call failed, from the errno it left, in the words of a message's parentheses: "in use by
// another program", "access denied", "the disk is full", else the system's description.
std::string file_error_text(int error);
// Copies `from` to `to`.tmp (created as create_new_file does), flushes it, and renames it over `to`, as
// move_file_replacing does; `from` stays. On failure the temporary is removed and `to` is unchanged.
bool copy_file_replacing(const fs::path& from, const fs::path& to);

// Makes `to` a second name of `from`'s file (a hard link, no bytes copied), or a copy as
// copy_file_replacing makes where the file system has no links; `to` must not exist. `from` stays.
bool link_or_copy_file(const fs::path& from, const fs::path& to);

// Writes `bytes` to path + ".tmp" (created as create_new_file does), flushes it to disk, renames it over
// `path` and flushes the folder; the new file takes the old one's permission bits (0644 less the umask
// for a new file). On any failure the ".tmp" file we made is removed and the old file stays. The parent
// folder must exist.
bool write_file_replacing(const fs::path& path, std::string_view bytes);

// Bytes free for an unprivileged user on the file system that holds `path`; false when unknown.
bool free_disk_space(const fs::path& path, std::uint64_t& bytes);

// The path with ".tmp", ".part" or ".old" appended to its file name.
fs::path with_suffix(const fs::path& path, std::string_view suffix);
