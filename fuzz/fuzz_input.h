// What the fuzz targets share: the input as a file with a path (for readers that open files) and the
// input placed so that its last byte is followed by an unreadable page (for code the sanitizers do not see).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run with a message libFuzzer reports as a crash, keeping the input that broke the property.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}
inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// One in-memory file per process, rewritten for every input; its /proc path opens like any regular file.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz-input", 0)) {
    if (fd_ < 0) fail("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& hold(std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0) fail("ftruncate");
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = pwrite(fd_, bytes.data() + at, bytes.size() - at, off_t(at));
      if (n <= 0) fail("pwrite");
      at += std::size_t(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// A copy of the input whose end touches a PROT_NONE page, so a read one byte past it faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::string_view bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    data_pages_ = (bytes.size() + page - 1) / page;
    length_ = (data_pages_ + 1) * page;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) fail("mmap");
    base_ = static_cast<char*>(map);
    if (mprotect(base_ + data_pages_ * page, page, PROT_NONE) != 0) fail("mprotect");
    char* start = base_ + data_pages_ * page - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    view_ = std::string_view(start, bytes.size());
  }
  ~GuardedBytes() { munmap(base_, length_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::string_view view() const { return view_; }

 private:
  char* base_ = nullptr;
  std::size_t data_pages_ = 0, length_ = 0;
  std::string_view view_;
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
