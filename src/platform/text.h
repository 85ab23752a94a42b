// Text conversions between UTF-8 and paths, and the byte-size formatting the pages share.
// Paths are std::filesystem::path; UTF-8 is the file system's narrow code page here.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

// A path from UTF-8 text (the folder after "--steam-art", environment values, names read from files).
std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 text, for messages, files and the window.
std::string path_to_utf8(const std::filesystem::path& path);
// The count divided by 1,048,576 with one decimal: 1,572,864 gives "1.5 MB".
std::string format_megabytes(std::uint64_t bytes);
// A size in the largest unit that leaves at least 1 of it (units of 1024, one decimal): "512 bytes",
// "640.0 KB", "1.4 MB", "2.5 GB". What progress and download sizes show: never "0.0 MB" for a few bytes.
std::string format_size(std::uint64_t bytes);
// The local calendar time of a moment.
std::tm local_time(std::time_t when);
// The system's description of one of its error numbers (strerror here, FormatMessageW on Windows).
std::string system_error_text(int error);
// The system's reason for a failure, as messages give it: "error 13: Permission denied" here,
// "Windows error 5: Access is denied" on Windows.
std::string system_error_reason(int error);
// The error number of the last failed system call on this thread (errno here, GetLastError on Windows),
// for system_error_reason; read it before anything else can change it.
int last_system_error();
// The system's name of a signal that ended a program (strsignal here; Windows programs end by exit codes).
std::string system_signal_text(int signal);
// An environment variable's value; false when it does not exist (an empty value exists).
bool get_environment(const char* name, std::string& value);
