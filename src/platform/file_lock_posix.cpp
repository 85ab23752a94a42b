#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

LockStatus FileLock::try_lock(const std::filesystem::path& path) {
  unlock();
  // flock belongs to the open file, so two FileLocks of one process exclude each other as well. A link
  // planted at the name is not followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return LockStatus::failed;
  int status;
  while ((status = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (status == 0) {
    handle_ = fd;
    return LockStatus::locked;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return saved == EWOULDBLOCK ? LockStatus::busy : LockStatus::failed;
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  ::close(int(handle_));  // closing the file drops its lock
  handle_ = -1;
}
