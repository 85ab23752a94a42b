/*
 * Answers the text and system calls with the C library, handing path bytes through unchanged in
 * both directions.
 */
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::string system_error_text(int error) { return std::strerror(error); }

int last_system_error() { return errno; }

std::string system_signal_text(int signal) { return strsignal(signal); }

// A missing variable leaves `value` untouched; an empty one sets it to an empty string and returns
// true.
bool get_environment(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (!found) return false;
  value = found;
  return true;
}
