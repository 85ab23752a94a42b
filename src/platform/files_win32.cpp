#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <vector>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Callers read errno after a failed move or write, as on Linux; the Windows error is kept beside it.
void set_errno_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: errno = EBUSY; break;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    default: errno = EIO; break;
  }
  SetLastError(error);
}

}  // namespace

fs::path exe_path() {
  wchar_t buffer[1040];
  DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return {};
  return fs::path(std::wstring(buffer, n));
}

fs::path exe_folder() { return exe_path().parent_path(); }

void create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

bool create_folders_checked(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (file_kind(path) == FileKind::Directory) return true;
  // Windows' own reason (a file in the way, no access...) comes from making the first missing folder.
  fs::path first = path;
  while (first.has_relative_path() && file_kind(first.parent_path()) == FileKind::NotFound) first = first.parent_path();
  set_errno_from(CreateDirectoryW(first.c_str(), nullptr) ? DWORD(ERROR_PATH_NOT_FOUND) : GetLastError());
  return false;
}

void remove_file(const fs::path& path) {
  // DeleteFileW refuses folders; RemoveDirectoryW refuses folders that hold files.
  if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
}

FileKind file_kind(const fs::path& path) {
  // Opening the path (no access asked) follows links, as the kind must be that of the target.
  HANDLE file = CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_BAD_NETPATH: case ERROR_NETNAME_DELETED:
      case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: case ERROR_DIRECTORY:
        return FileKind::NotFound;
      default:
        return FileKind::None;
    }
  }
  FileKind kind = FileKind::Other;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK) kind = FileKind::Other;
  else if (!GetFileInformationByHandle(file, &info)) kind = FileKind::None;
  else kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
  CloseHandle(file);
  return kind;
}

bool file_size_and_time(const fs::path& path, std::uint64_t& size, std::int64_t& modified) {
  HANDLE file = CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  if (!regular) return false;
  size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  modified = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool read_whole_file(const fs::path& path, std::string& out, std::uint64_t max_bytes) {
  out.clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Room for the whole file at once, so a large one is not copied over as the string grows.
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && std::uint64_t(size.QuadPart) <= max_bytes)
    out.reserve(std::size_t(size.QuadPart));
  std::vector<char> chunk(65536);
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, chunk.data(), DWORD(chunk.size()), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out.size() + std::uint64_t(n) > max_bytes) {
      out.append(chunk.data(), std::size_t(max_bytes - out.size()));
      ok = false;
      break;
    }
    out.append(chunk.data(), n);
  }
  CloseHandle(file);
  return ok;
}

std::FILE* open_file(const fs::path& path, const char* mode) {
  std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

FileHandle create_new_file(const fs::path& path, unsigned, bool) {
  // A name that is not a plain file is someone else's: a link planted there would make the write land
  // on its target. CREATE_NEW then refuses whatever still stands at the name.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    set_errno_from(ERROR_ACCESS_DENIED);  // what Windows says of a folder opened as a file
    return no_file_handle;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteFileW(path.c_str());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_from(GetLastError());
    return no_file_handle;
  }
  // A name such as NUL or COM1 opens a device, not a file in the folder.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    set_errno_from(ERROR_ACCESS_DENIED);
    return no_file_handle;
  }
  return FileHandle(file);
}

std::FILE* create_new_file_stream(const fs::path& path) {
  const FileHandle file = create_new_file(path);
  if (file == no_file_handle) return nullptr;
  const int fd = _open_osfhandle(file, _O_BINARY);
  if (fd < 0) {
    CloseHandle(HANDLE(file));
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}

static bool write_all_from(HANDLE file, const char* data, std::size_t size, bool positioned, std::uint64_t offset) {
  while (size > 0) {
    const DWORD piece = DWORD(size < (1u << 30) ? size : (1u << 30));
    OVERLAPPED at = {};
    at.Offset = DWORD(offset & 0xffffffffu);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, positioned ? &at : nullptr)) {
      set_errno_from(GetLastError());
      return false;
    }
    if (written == 0) {
      set_errno_from(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool write_all(FileHandle file, const void* data, std::size_t size) {
  return write_all_from(HANDLE(file), static_cast<const char*>(data), size, false, 0);
}

bool write_all_at(FileHandle file, const void* data, std::size_t size, std::uint64_t offset) {
  return write_all_from(HANDLE(file), static_cast<const char*>(data), size, true, offset);
}

bool flush_file(FileHandle file) {
  if (FlushFileBuffers(HANDLE(file))) return true;
  set_errno_from(GetLastError());
  return false;
}

bool close_file_handle(FileHandle file) { return CloseHandle(HANDLE(file)) != 0; }

// Moves are written through (MOVEFILE_WRITE_THROUGH): the folder's names are on disk when they return.
bool flush_folder(const fs::path&) { return true; }

// A move over a file another program holds open fails with an access denied, as does one the user may
// not change: opening the files for deletion, which only the holder's sharing refuses, tells the two apart.
static DWORD held_or_denied(const fs::path& from, const fs::path& to, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  for (const fs::path* path : {&to, &from}) {
    HANDLE file = CreateFileW(path->c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    else if (GetLastError() == ERROR_SHARING_VIOLATION) return ERROR_SHARING_VIOLATION;
  }
  return error;
}

bool move_file_replacing(const fs::path& from, const fs::path& to, bool) {
  // A program holding either file open without delete sharing gives a sharing violation, and a file
  // whose deletion is pending (an antivirus that opened it to delete it) an access denied: both pass.
  const auto give_up = std::chrono::steady_clock::now() + replace_retry_time;
  for (DWORD pause_ms = 10;; pause_ms = std::min<DWORD>(pause_ms * 2, 200)) {
    // Across volumes Windows copies and removes the source itself; write-through so the copy is on disk.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held || std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms) > give_up) {
      set_errno_from(held_or_denied(from, to, error));
      return false;
    }
    Sleep(pause_ms);
  }
}

// Writes the temporary whole and flushed, then moves it over `to`; the temporary is removed on failure.
static bool commit_new_file(const fs::path& temp, const fs::path& to, const std::function<bool(FileHandle)>& fill) {
  const FileHandle file = create_new_file(temp);
  if (file == no_file_handle) return false;
  bool ok = fill(file) && flush_file(file);
  int saved = errno;
  if (!close_file_handle(file) && ok) {
    ok = false;
    set_errno_from(GetLastError());
    saved = errno;
  }
  if (ok && move_file_replacing(temp, to)) return true;
  if (ok) saved = errno;
  DeleteFileW(temp.c_str());
  errno = saved;
  return false;
}

bool link_or_copy_file(const fs::path& from, const fs::path& to) {
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    set_errno_from(error);
    return false;
  }
  return copy_file_replacing(from, to);
}

bool copy_file_replacing(const fs::path& from, const fs::path& to) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    set_errno_from(GetLastError());
    return false;
  }
  const bool ok = commit_new_file(with_suffix(to, ".tmp"), to, [&](FileHandle out) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(in, chunk.data(), DWORD(chunk.size()), &n, nullptr)) {
        set_errno_from(GetLastError());
        return false;
      }
      if (n == 0) return true;
      if (!write_all(out, chunk.data(), n)) return false;
    }
  });
  const int saved = errno;
  CloseHandle(in);
  errno = saved;
  return ok;
}

bool write_file_replacing(const fs::path& path, std::string_view bytes) {
  return commit_new_file(with_suffix(path, ".tmp"), path,
                         [&](FileHandle file) { return write_all(file, bytes.data(), bytes.size()); });
}

bool free_disk_space(const fs::path& path, std::uint64_t& bytes) {
  // The query takes a folder: a file's or a missing path's nearest existing folder stands for it.
  fs::path folder = path;
  while (!folder.empty() && file_kind(folder) != FileKind::Directory) {
    if (folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
  ULARGE_INTEGER available;
  if (folder.empty() || !GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += std::string(suffix);
  return result;
}
