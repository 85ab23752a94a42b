#include "platform/text.h"

#include "platform/files.h"
#include "platform/names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string format_megabytes(std::uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", double(bytes) / 1048576.0);
  return buffer;
}

std::string system_error_reason(int error) {
  return std::string(system_error_word) + " " + std::to_string(error) + ": " + system_error_text(error);
}

std::string file_error_text(int error) {
  switch (error) {
    case EBUSY: case ETXTBSY: return "in use by another program";
    case EACCES: case EPERM: return "access denied";
    case ENOSPC: case EFBIG: return "the disk is full";
    case EROFS: return "the disk is read-only";
    default: return std::strerror(error);
  }
}
