#include "iso9660/file_io.h"

#include "platform/files.h"

#include <windows.h>

namespace iso9660::io {

Handle open_for_reading(const std::filesystem::path& path) {
  // The install reads the disc front to back.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return no_file;
  // Files on a disk only: a device (NUL, COM1) or a pipe would be read as if it were an image.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return no_file;
  }
  return Handle(file);
}

Handle create_for_writing(const std::filesystem::path& path) { return create_new_file(path); }

// The Windows program opens disc images only, never a drive itself.
bool is_drive(Handle) { return false; }

bool flush_to_disk(Handle file) { return flush_file(file); }

bool close_file(Handle file) { return file == no_file || CloseHandle(HANDLE(file)) != 0; }

bool read_exactly_at(Handle file, std::uint64_t offset, void* buffer, std::size_t count) {
  char* at = static_cast<char*>(buffer);
  while (count > 0) {
    OVERLAPPED where = {};
    where.Offset = DWORD(offset);
    where.OffsetHigh = DWORD(offset >> 32);
    const DWORD piece = DWORD(count < (1u << 30) ? count : (1u << 30));
    DWORD n = 0;
    if (!ReadFile(HANDLE(file), at, piece, &n, &where) || n == 0) return false;
    at += n;
    offset += n;
    count -= n;
  }
  return true;
}

// Windows has no in-place copy between open files that keeps offsets apart: the buffer does it all.
CopyResult copy_range(Handle in, std::uint64_t offset, Handle out, std::size_t count, char* buffer,
                      bool& kernel_copy) {
  kernel_copy = false;
  if (!read_exactly_at(in, offset, buffer, count)) return CopyResult::ReadFailed;
  if (!write_all(out, buffer, count)) return CopyResult::WriteFailed;
  return CopyResult::Ok;
}

}  // namespace iso9660::io
