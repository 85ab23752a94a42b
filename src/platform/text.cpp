/*
 * Builds short strings for messages, a byte count in megabytes and an error number followed by the
 * system's text.
 */
#include "platform/text.h"

#include "platform/names.h"

#include <cstdio>

std::string format_megabytes(std::uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", double(bytes) / 1048576.0);
  return buffer;
}

std::string system_error_reason(int error) {
  return std::string(system_error_word) + " " + std::to_string(error) + ": " + system_error_text(error);
}
