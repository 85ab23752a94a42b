// The questions and file pickers the pages show. On Linux they are zenity (else kdialog) found on PATH;
// with neither, a question answers No and a picker returns nothing. Each call blocks until answered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct FileFilter {
  std::string label;     // "PCSX2 memory card (*.ps2)"
  std::string patterns;  // "*.ps2", several separated by ';'
};

// True when the user chose Yes.
bool ask_yes_no(const std::string& caption, const std::string& text);
// The chosen existing file, or an empty path when cancelled.
std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title);
std::filesystem::path pick_memory_card_file();
std::filesystem::path pick_mod_file();
