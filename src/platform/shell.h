// Handing a folder or an address to the desktop ("open" in the file manager or browser).
#pragma once

#include <filesystem>
#include <string>

// Creates the folder when missing and opens it in the desktop's file manager; the result is ignored.
void open_in_shell(const std::filesystem::path& folder);
// Opens an address such as a steam:// link with the desktop's handler; the result is ignored.
void open_address(const std::string& address);
