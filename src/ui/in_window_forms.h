// The questions and file pickers drawn in the window itself, for a controller (which cannot reach a
// desktop dialog) and for Steam's Game Mode (where no desktop shows one): a modal with the question and
// Yes / No, and a small file browser that walks folders and lists the files a filter lets through.
// Each is drawn every frame until it answers; B or Escape answers No / Cancel.
#pragma once

#include "platform/dialogs.h"

#include <filesystem>
#include <string>
#include <vector>

enum class FormAnswer { waiting, yes, no };  // for the browser: yes is a file chosen, no is cancelled

FormAnswer draw_question_form(const std::string& caption, const std::string& text);

struct BrowserEntry {
  std::string name;  // as shown; ".." for the folder above
  bool folder = false;
};
// The entries of `folder` in the order the browser shows them: ".." (unless at the top), the folders,
// then the files whose names match one of `patterns` ("*.ps2;*.PS2", "*" for all; case ignored),
// each group by name. Hidden entries (a leading dot) are left out. An unreadable folder gives "..".
std::vector<BrowserEntry> list_browser_entries(const std::filesystem::path& folder, const std::string& patterns);

struct FileBrowserForm {
  std::string title;
  std::vector<FileFilter> filters;  // the first is used unless "Show all files" is ticked
  std::filesystem::path folder;     // shown now; starts where the picker starts
  std::filesystem::path chosen;     // the file, once the answer is yes
  bool all_files = false;
  // What was listed, kept until the folder or the filter changes.
  std::filesystem::path listed;
  bool listed_all = false;
  std::vector<BrowserEntry> entries;
};
FormAnswer draw_file_browser(FileBrowserForm& form);
