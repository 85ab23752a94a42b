/*
 * Draws a Yes / No question and a file picker as Dear ImGui modals that the caller redraws each
 * frame until the answer is no longer waiting. The call itself opens the pop-up when it is not
 * open, and an answer closes it, so another call after an answer would open it again. The picker
 * keeps its state in the caller's form: a clicked folder goes into form.folder, and the next call
 * sees that it differs from form.listed and reads the directory again.
 */
#include "ui/in_window_forms.h"

#include "platform/text.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Works byte by byte, so multi-byte UTF-8 letters are not case-folded. The lambda takes unsigned
// char because std::tolower is undefined for negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// "*" and "*.*" let everything through; "*.ext" the names ending so.
bool matches(const std::string& name, const std::string& patterns) {
  const std::string lowered = lower(name);
  std::size_t at = 0;
  // For "*.ps2;*.PS2" the passes start at 0 and 6, and 12 ends the loop. An empty pattern matches
  // nothing.
  while (at <= patterns.size()) {
    std::size_t end = patterns.find(';', at);
    if (end == std::string::npos) end = patterns.size();
    const std::string pattern = lower(patterns.substr(at, end - at));
    if (pattern == "*" || pattern == "*.*") return true;
    // Compares the tail without the star: for "*.ps2" the last 4 characters of "game.ps2", from
    // index 4. The length test comes first so that the unsigned subtraction cannot wrap. A pattern
    // without a leading star never matches.
    if (pattern.starts_with("*") && lowered.size() >= pattern.size() - 1 &&
        lowered.compare(lowered.size() - (pattern.size() - 1), pattern.size() - 1, pattern, 1) == 0)
      return true;
    at = end + 1;
  }
  return false;
}

// Centred on the display, the first time it shows.
void centre_next_window(ImVec2 size) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 centre(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2);
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Set every frame, so the window follows the display's size; a width of 0 leaves the size to the
  // caller.
  if (size.x > 0) ImGui::SetNextWindowSize(size, ImGuiCond_Always);
}

constexpr ImGuiWindowFlags modal_flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;

}  // namespace

FormAnswer draw_question_form(const std::string& caption, const std::string& text) {
  if (!ImGui::IsPopupOpen(caption.c_str())) ImGui::OpenPopup(caption.c_str());
  const float width = std::min(ImGui::GetMainViewport()->Size.x - 40, 640.0f);
  centre_next_window(ImVec2(0, 0));
  // The minimum shrinks with the display: 300 wide gives a width of 260, and a minimum of 360
  // would exceed it.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(360.0f, width), 0), ImVec2(width, FLT_MAX));
  if (!ImGui::BeginPopupModal(caption.c_str(), nullptr, modal_flags | ImGuiWindowFlags_AlwaysAutoResize))
    return FormAnswer::waiting;
  const bool cancelled = modal_popup_cancelled();
  ImGui::PushTextWrapPos(width - ImGui::GetStyle().WindowPadding.x);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 4));
  FormAnswer answer = FormAnswer::waiting;
  if (ImGui::Button("Yes", ImVec2(120, 0))) answer = FormAnswer::yes;
  ImGui::SameLine();
  // The button stands before the || so that it is drawn even when cancelled; a cancel also
  // overrides Yes in the same frame.
  if (ImGui::Button("No", ImVec2(120, 0)) || cancelled) answer = FormAnswer::no;
  if (answer != FormAnswer::waiting) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}

std::vector<BrowserEntry> list_browser_entries(const fs::path& folder, const std::string& patterns) {
  std::vector<BrowserEntry> folders, files;
  std::error_code ec;
  // A folder that cannot be opened skips the loop, and an error midway keeps the entries read so
  // far.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    // Separate from ec, so one entry whose kind cannot be read does not end the listing.
    std::error_code kind_error;
    if (it->is_directory(kind_error)) folders.push_back({name, true});
    else if (it->is_regular_file(kind_error) && matches(name, patterns)) files.push_back({name, false});
  }
  auto by_name = [](const BrowserEntry& a, const BrowserEntry& b) { return lower(a.name) < lower(b.name); };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  std::vector<BrowserEntry> entries;
  // The parent of "/" is "/" itself, so the root gets no "..".
  if (folder.has_parent_path() && folder.parent_path() != folder) entries.push_back({"..", true});
  entries.insert(entries.end(), folders.begin(), folders.end());
  entries.insert(entries.end(), files.begin(), files.end());
  return entries;
}

FormAnswer draw_file_browser(FileBrowserForm& form) {
  const char* name = form.title.c_str();
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  const ImVec2 display = ImGui::GetMainViewport()->Size;
  centre_next_window(ImVec2(std::min(display.x - 40, 900.0f), std::max(200.0f, display.y - 60)));
  if (!ImGui::BeginPopupModal(name, nullptr, modal_flags)) return FormAnswer::waiting;
  const bool cancelled = modal_popup_cancelled();

  // Taken before form.listed is updated, because the focus step below needs it too; ticking the
  // checkbox relists without moving the focus.
  const bool new_folder = form.listed != form.folder || ImGui::IsWindowAppearing();
  if (new_folder || form.listed_all != form.all_files) {
    const std::string patterns = form.all_files || form.filters.empty() ? "*" : form.filters.front().patterns;
    form.entries = list_browser_entries(form.folder, patterns);
    form.listed = form.folder;
    form.listed_all = form.all_files;
  }
  ImGui::TextUnformatted(path_to_utf8(form.folder).c_str());
  if (!form.filters.empty()) {
    ImGui::SameLine();
    ImGui::TextDisabled("(%s)", form.all_files ? "all files" : form.filters.front().label.c_str());
  }

  FormAnswer answer = FormAnswer::waiting;
  // Applied after the loop, so the rows of one frame all belong to the same folder.
  fs::path next_folder;
  // The negative child height leaves this much room below the list for the button row.
  const float buttons_height = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginChild("entries", ImVec2(0, -buttons_height), true, ImGuiWindowFlags_NavFlattened)) {
    for (std::size_t i = 0; i < form.entries.size(); ++i) {
      const BrowserEntry& entry = form.entries[i];
      ImGui::PushID(int(i));
      const std::string shown = entry.name == ".." ? ".. (the folder above)" : entry.folder ? entry.name + "/" : entry.name;
      if (ImGui::Selectable(shown.c_str())) {
        if (entry.name == "..") next_folder = form.folder.parent_path();
        else if (entry.folder) next_folder = form.folder / path_from_utf8(entry.name);
        else {
          form.chosen = form.folder / path_from_utf8(entry.name);
          answer = FormAnswer::yes;
        }
      }
      // The first entry takes the focus in a folder just entered, so a controller starts at the top.
      if (i == 0 && new_folder) {
        // Must directly follow the Selectable, since it acts on the last item submitted.
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        ImGui::SetScrollHereY(0.0f);
      }
      ImGui::PopID();
    }
    if (form.entries.empty()) ImGui::TextDisabled("Nothing to choose here.");
  }
  // Dear ImGui needs EndChild even when BeginChild returned false.
  ImGui::EndChild();
  // Cancelling overrides a file picked in the same frame, so form.chosen counts only with a yes.
  if (ImGui::Button("Cancel", ImVec2(120, 0)) || cancelled) answer = FormAnswer::no;
  ImGui::SameLine();
  ImGui::Checkbox("Show all files", &form.all_files);
  if (!next_folder.empty()) form.folder = next_folder;
  if (answer != FormAnswer::waiting) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return answer;
}
