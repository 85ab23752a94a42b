#include "platform/dialogs.h"

#include "platform/com_win32.h"
#include "platform/files.h"
#include "platform/text.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <windows.h>

#include <commdlg.h>

namespace {

constexpr int wait_slice_ms = 33;  // how often the host's window is drawn while a dialog is open

DialogHost& host() {
  static DialogHost h;
  return h;
}

HWND owner_window() {
  const std::string& id = host().parent_window;
  if (id.empty()) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(id.c_str(), nullptr, 10)));
}

// The dialog's own modal loop would stop the host's window drawing, so the dialog runs on a thread of
// its own (still owned by, and so above, the host's window) while this thread keeps drawing.
// Whichever thread shows it, COM is set up there first.
template <class Dialog>
void run_dialog(Dialog dialog) {
  if (!host().while_waiting) {
    ComForThisThread com;
    dialog();
    return;
  }
  std::atomic<bool> answered{false};
  std::thread worker;
  try {
    worker = std::thread([&] {
      {
        ComForThisThread com;
        dialog();
      }
      answered.store(true);
    });
  } catch (const std::system_error&) {
    ComForThisThread com;
    dialog();
    return;
  }
  while (!answered.load()) {
    host().while_waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_slice_ms));
  }
  worker.join();
}

}  // namespace

void set_dialog_host(DialogHost h) { host() = std::move(h); }

bool ask_yes_no(const std::string& caption, const std::string& text) {
  if (host().ask_in_window)
    if (const std::optional<bool> answer = host().ask_in_window(caption, text)) return *answer;
  const std::wstring wide_text = path_from_utf8(text).native(), wide_caption = path_from_utf8(caption).native();
  const HWND owner = owner_window();
  bool yes = false;
  run_dialog([&] { yes = MessageBoxW(owner, wide_text.c_str(), wide_caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES; });
  return yes;
}

void show_error(const std::string& caption, const std::string& text) {
  const std::wstring wide_text = path_from_utf8(text).native(), wide_caption = path_from_utf8(caption).native();
  ComForThisThread com;
  MessageBoxW(owner_window(), wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title,
                                const std::filesystem::path& start_folder) {
  if (host().pick_in_window)
    if (std::optional<std::filesystem::path> picked = host().pick_in_window(filters, title, start_folder)) return *picked;
  // The filter is pairs of label and patterns, each ended by a NUL, the whole ended by one more.
  std::wstring filter;
  for (const FileFilter& f : filters) {
    filter += path_from_utf8(f.label).native();
    filter += L'\0';
    filter += path_from_utf8(f.patterns).native();
    filter += L'\0';
  }
  filter += L'\0';
  const std::wstring wide_title = path_from_utf8(title).native();
  wchar_t file[1040] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_window();
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file;
  dialog.nMaxFile = DWORD(std::size(file));
  dialog.lpstrTitle = wide_title.c_str();
  const std::wstring initial = start_folder.native();
  if (!initial.empty()) dialog.lpstrInitialDir = initial.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // Cancelled, or a path longer than the buffer: nothing chosen.
  bool chosen = false;
  run_dialog([&] { chosen = GetOpenFileNameW(&dialog) != 0; });
  return chosen ? std::filesystem::path(file) : std::filesystem::path();
}

std::vector<FileFilter> memory_card_filters() {
  return {{"PCSX2 memory card (*.ps2)", "*.ps2"}, {"All files (*.*)", "*.*"}};
}
std::vector<FileFilter> mod_filters() {
  return {{"Mods (*.zip;*.txt;*.elf)", "*.zip;*.txt;*.elf"}, {"All files (*.*)", "*.*"}};
}

std::filesystem::path pick_memory_card_file() {
  return pick_file(memory_card_filters(), "Choose a PCSX2 memory card", memory_card_start_folder());
}

std::filesystem::path pick_mod_file() { return pick_file(mod_filters(), "Choose a mod to install", mod_start_folder()); }

std::vector<FileFilter> disc_image_filters() { return {{"Disc images (*.iso)", "*.iso"}, {"All files (*.*)", "*.*"}}; }

std::filesystem::path pick_disc_image(const std::filesystem::path& start_folder) {
  return pick_file(disc_image_filters(), "Choose a disc image", start_folder);
}

std::filesystem::path pick_card_to_write() {
  const wchar_t filter[] = L"PCSX2 memory card (*.ps2)\0*.ps2\0\0";
  const std::string title = "Export to a PCSX2 memory card (an existing one, or a new name)";
  // In the window (a controller, Game Mode), where no name can be typed: one of the cards there are.
  if (host().pick_in_window)
    if (std::optional<std::filesystem::path> picked = host().pick_in_window(memory_card_filters(), title,
                                                                            memory_card_start_folder()))
      return *picked;
  const std::wstring wide_title = path_from_utf8(title).native();
  const std::wstring initial = memory_card_start_folder().native();
  wchar_t file[1040] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_window();
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = DWORD(std::size(file));
  dialog.lpstrTitle = wide_title.c_str();
  if (!initial.empty()) dialog.lpstrInitialDir = initial.c_str();
  dialog.lpstrDefExt = L"ps2";
  // No question of the dialog's own over an existing card: the page asks, showing what the card holds.
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  bool chosen = false;
  run_dialog([&] { chosen = GetSaveFileNameW(&dialog) != 0; });
  return chosen ? std::filesystem::path(file) : std::filesystem::path();
}
