// Handing a folder or an address to the desktop ("open" in the file manager or browser).
#pragma once

#include <filesystem>
#include <string>

// Creates the folder when missing and opens it in the desktop's file manager. False when no program to
// open it could be started (then nothing shows: the caller says so).
bool open_in_shell(const std::filesystem::path& folder);
// Opens an existing regular file (a log) with the desktop's program for its kind; false when it is no
// such file or no program could be started.
bool open_file_in_shell(const std::filesystem::path& file);
// Opens an address such as a steam:// link with the desktop's handler; false when none was started.
bool open_address(const std::string& address);
