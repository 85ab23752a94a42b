// The few file operations the image reader and its extraction need, behind plain functions so another
// platform can fill them (file_io_posix.cpp here). Handles are -1 when no file is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace iso9660::io {

using Handle = std::intptr_t;
inline constexpr Handle no_file = -1;

Handle open_for_reading(const std::filesystem::path& path);
// Creates the file for writing, never through a link at its name (see create_new_file).
Handle create_for_writing(const std::filesystem::path& path);
// True when the file is a drive (a device, not a file on a disk), which reads best front to back.
bool is_drive(Handle file);
// Flushes the file's data to disk (before it is renamed into place).
bool flush_to_disk(Handle file);
// False when the file does not close cleanly (the last writes may not have reached the disk).
bool close_file(Handle file);
// Exactly `count` bytes at `offset`; false on an error or at the end of the file.
bool read_exactly_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count);

enum class CopyResult { Ok, ReadFailed, WriteFailed };

// Appends `count` bytes of `in` at `offset` to `out`. Uses the kernel's in-place copy while
// `kernel_copy` is true and falls back to `buffer` (at least `count` bytes) for good once it is refused.
CopyResult copy_range(Handle in, std::uint64_t offset, Handle out, std::size_t count, char* buffer,
                      bool& kernel_copy);

}  // namespace iso9660::io
