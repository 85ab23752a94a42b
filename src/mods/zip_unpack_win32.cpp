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

}  // namespace

NameDecoding::NameDecoding() {}
NameDecoding::~NameDecoding() {}

int open_archive(archive* reader, const std::filesystem::path& path, std::size_t block_size) {
  // Names not flagged as UTF-8 are read in the zip format's own code page, whatever the system's is.
  archive_read_set_format_option(reader, "zip", "hdrcharset", "CP437");
  return archive_read_open_filename_w(reader, path.c_str(), block_size);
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
    error = cannot_write(path, GetLastError());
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
  error = cannot_write(path_, GetLastError());
  return false;
}

bool EntryFile::close(std::string& error) {
  const HANDLE file = as_handle(handle_);
  handle_ = -1;
  if (CloseHandle(file)) return true;
  error = cannot_write(path_, GetLastError());
  return false;
}

}  // namespace zip_platform
