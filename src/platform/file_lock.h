// An advisory lock on a small file of its own, to serialise changes that several launchers could make to
// the same files at once. The system drops the lock when its holder ends, killed or not, so a lock is never
// left behind. The file is created when missing and never removed: removing it would let a third process
// lock a new file while the second still holds the old one. file_lock_posix.cpp (flock) and
// file_lock_win32.cpp (LockFileEx).
#pragma once

#include <cstdint>
#include <filesystem>

enum class LockStatus { locked, busy, failed };

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock without waiting: busy while another holder (another process, or another FileLock of
  // this one) has it; failed when the file cannot be created or opened (errno says why).
  LockStatus try_lock(const std::filesystem::path& path);
  void unlock();
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};
