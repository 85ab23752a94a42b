// The questions and file pickers the pages show. On Linux they are zenity (else kdialog) found on PATH;
// with neither, a question answers No and a picker returns nothing. Each call returns once answered; the
// window it was asked from may keep drawing meanwhile (set_dialog_host).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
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
  // When given and they answer, the window asks in itself instead of in a desktop dialog (a controller
  // cannot reach one): the answer, or nothing to let the desktop ask.
  std::function<std::optional<bool>(const std::string& caption, const std::string& text)> ask_in_window;
  std::function<std::optional<std::filesystem::path>(const std::vector<FileFilter>& filters,
                                                     const std::string& title, const std::filesystem::path& start)>
      pick_in_window;
};
// Replaces the host for the questions and pickers that follow (window thread only).
void set_dialog_host(DialogHost host);

// A failure that ends the program before its window opens, shown where the player sees it: a message
// box on Windows, where a window program's standard error goes nowhere (nothing more on Linux). Returns
// once dismissed.
void show_error(const std::string& caption, const std::string& text);

// True when the user chose Yes.
bool ask_yes_no(const std::string& caption, const std::string& text);
// The chosen existing file, or an empty path when cancelled. The picker opens on `start_folder` when
// it is given.
std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title,
                                const std::filesystem::path& start_folder = {});
// PCSX2 memory cards (.ps2), starting in PCSX2's memory card folder when there is one.
std::filesystem::path pick_memory_card_file();
std::filesystem::path pick_mod_file();
// Disc images, starting in `start_folder` (the games folder).
std::filesystem::path pick_disc_image(const std::filesystem::path& start_folder);
// What the pickers above offer and where they start, for pickers drawn in the window.
std::vector<FileFilter> memory_card_filters();
std::vector<FileFilter> mod_filters();
std::vector<FileFilter> disc_image_filters();
std::filesystem::path memory_card_start_folder();
std::filesystem::path mod_start_folder();
// A memory card file to write: an existing one, or the name of a new one (".ps2" added to a name
// without a suffix); an empty path when cancelled.
std::filesystem::path pick_card_to_write();
