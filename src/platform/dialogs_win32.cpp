#include "platform/dialogs.h"

#include "platform/files.h"
#include "platform/text.h"

#include <windows.h>

#include <commdlg.h>

bool ask_yes_no(const std::string& caption, const std::string& text) {
  return MessageBoxW(GetActiveWindow(), path_from_utf8(text).c_str(), path_from_utf8(caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title) {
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
  dialog.hwndOwner = GetActiveWindow();
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file;
  dialog.nMaxFile = DWORD(std::size(file));
  dialog.lpstrTitle = wide_title.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // Cancelled, or a path longer than the buffer: nothing chosen.
  if (!GetOpenFileNameW(&dialog)) return {};
  return std::filesystem::path(file);
}

std::filesystem::path pick_memory_card_file() {
  return pick_file({{"PCSX2 memory card (*.ps2)", "*.ps2"}, {"All files (*.*)", "*.*"}}, "Choose a PCSX2 memory card");
}

std::filesystem::path pick_mod_file() {
  return pick_file({{"Mods (*.zip;*.txt;*.elf)", "*.zip;*.txt;*.elf"}, {"All files (*.*)", "*.*"}},
                   "Choose a mod to install");
}
