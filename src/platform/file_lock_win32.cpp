/*
 * Takes the lock as an exclusive lock on the first byte of an open file, whose handle is kept
 * until unlock.
 */
#include "platform/file_lock.h"

#include <windows.h>

LockStatus FileLock::try_lock(const std::filesystem::path& path) {
  unlock();
  // Shared for reading, writing and deleting: only the byte range lock excludes another holder.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LockStatus::failed;
  // All zero, so the locked range starts at offset 0; it may lie beyond the end of an empty file.
  OVERLAPPED at{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    handle_ = std::intptr_t(file);
    return LockStatus::locked;
  }
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockStatus::busy : LockStatus::failed;
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  OVERLAPPED at{};
  // The range must match the one locked: one byte at offset 0.
  UnlockFileEx(HANDLE(handle_), 0, 1, 0, &at);
  CloseHandle(HANDLE(handle_));
  handle_ = -1;
}
