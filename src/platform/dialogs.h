// The questions and file pickers the pages show. On Linux they are zenity (else kdialog) found on PATH;
// with neither, a question answers No and a picker returns nothing. Each call returns once answered; the
// window it was asked from may keep drawing meanwhile (set_dialog_host).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct FileFilter {
  std::string label;     // "PCSX2 memory card (*.ps2)"
  std::string patterns;  // "*.ps2", several separated by ';'
};

// The window questions and pickers belong to: its native id (an X window number or a window handle in
// decimal; empty for none), so the desktop keeps them above it, and a function called some 30 times a
// second while one waits for its answer, so that window can keep drawing itself.
struct DialogHost {
  std::string parent_window;
  std::function<void()> while_waiting;
};
// Replaces the host for the questions and pickers that follow (window thread only).
void set_dialog_host(DialogHost host);

// True when the user chose Yes.
bool ask_yes_no(const std::string& caption, const std::string& text);
// The chosen existing file, or an empty path when cancelled.
std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title);
std::filesystem::path pick_memory_card_file();
std::filesystem::path pick_mod_file();
// A memory card file to write: an existing one, or the name of a new one (".ps2" added to a name
// without a suffix); an empty path when cancelled.
std::filesystem::path pick_card_to_write();
