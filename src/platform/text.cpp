#include "platform/text.h"

#include <cstdio>

std::string format_megabytes(std::uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", double(bytes) / 1048576.0);
  return buffer;
}
