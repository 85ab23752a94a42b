/*
 * Turns byte counts and system error numbers into the short texts that messages show.
 * system_error_reason puts the number in front of the description from system_error_text, while
 * file_error_text has its own words for common errno values and leaves the others to strerror.
 */
#include "platform/text.h"

#include "platform/files.h"
#include "platform/names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

std::string format_megabytes(std::uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", double(bytes) / 1048576.0);
  return buffer;
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  // Counts below 1024 have returned by now, so KB is the smallest unit: 1,536 gives "1.5 KB", and
  // 1,048,576 starts as 1024.0 and becomes "1.0 MB".
  double value = double(bytes) / 1024.0;
  std::size_t unit = 0;
  // 999.96 KB would print as "1000.0 KB": the next unit reads better from there on.
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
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
