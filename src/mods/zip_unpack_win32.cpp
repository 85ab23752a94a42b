#include "mods/zip_unpack_platform.h"

#include "platform/files.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>
#include <windows.h>

namespace zip_platform {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string cannot_write(const std::filesystem::path& path, DWORD code) {
  return "cannot write " + path_to_utf8(path.filename()) + " (" + system_error_text(int(code)) + ")";
}

WriteFault fault_of(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return WriteFault::no_space;
  if (code == ERROR_FILENAME_EXCED_RANGE) return WriteFault::name_too_long;
  return WriteFault::other;
}

// A name past the file system's 255 characters, or a path past MAX_PATH, is often refused as not found
// (or as invalid) rather than as too long: the folder above was made by the unpack, so that is the cause.
WriteFault fault_of_create(DWORD code, const std::filesystem::path& path) {
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_NAME) return fault_of(code);
  bool long_part = false;
  for (const std::filesystem::path& part : path) long_part = long_part || part.native().size() > 255;
  return long_part || path.native().size() >= MAX_PATH ? WriteFault::name_too_long : WriteFault::other;
}

}  // namespace

NameDecoding::NameDecoding() {}
NameDecoding::~NameDecoding() {}

void prepare_reader(archive* reader) {
  // Names not flagged as UTF-8 are read in the zip format's own code page, whatever the system's is.
  archive_read_set_format_option(reader, "zip", "hdrcharset", "CP437");
}

std::string entry_name(archive_entry* entry) {
  const wchar_t* name = archive_entry_pathname_w(entry);
  return name ? path_to_utf8(std::filesystem::path(name)) : "";
}

std::string cp437_to_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(std::size_t(length), L'\0');
  MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), length);
  return path_to_utf8(std::filesystem::path(wide));
}

ArchiveFile::~ArchiveFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

bool ArchiveFile::open(const std::filesystem::path& path, std::string& error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open " + path_to_utf8(path.filename()) + " (" + system_error_text(int(GetLastError())) + ")";
    return false;
  }
  // Files on a disk only: a device (NUL, COM1) or a pipe would be read as if it were an archive.
  LARGE_INTEGER size = {};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    error = path_to_utf8(path.filename()) + " is not a file";
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  size_ = std::uint64_t(size.QuadPart);
  return true;
}

std::int64_t ArchiveFile::read_at(std::uint64_t offset, void* buffer, std::size_t count) const {
  OVERLAPPED at = {};
  at.Offset = DWORD(offset & 0xffffffffu);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD read = 0;
  const DWORD chunk = count > 0x40000000 ? 0x40000000 : DWORD(count);
  if (ReadFile(as_handle(handle_), buffer, chunk, &read, &at)) return read;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

EntryFile::~EntryFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

bool EntryFile::create(const std::filesystem::path& path, std::string& error) {
  path_ = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = cannot_write(path, ERROR_ACCESS_DENIED);
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    fault_ = fault_of_create(code, path);
    error = cannot_write(path, code);
    return false;
  }
  // A name such as NUL or COM1 opens a device, not a file in the folder.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error = cannot_write(path, ERROR_ACCESS_DENIED);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool EntryFile::write_at(const char* bytes, std::size_t size, std::int64_t offset, std::string& error) {
  if (write_all_at(handle_, bytes, size, std::uint64_t(offset))) return true;
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) code = ERROR_DISK_FULL;  // a write that took nothing
  fault_ = fault_of(code);
  error = cannot_write(path_, code);
  return false;
}

bool EntryFile::close(std::string& error) {
  const HANDLE file = as_handle(handle_);
  handle_ = -1;
  if (CloseHandle(file)) return true;
  const DWORD code = GetLastError();
  fault_ = fault_of(code);
  error = cannot_write(path_, code);
  return false;
}

}  // namespace zip_platform
