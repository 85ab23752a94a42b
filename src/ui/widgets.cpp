/*
 * Draws the labelled rows, headings and notes that pages share, and carries a choice in a settings
 * row through to the store. setting_row ties most of it together: it reads the key's value, places
 * the label with row_label, opens the list with the rows' frame padding, and on a click sets the
 * key and saves at once. The column of the controls comes from labels that RowLabels objects
 * collect in one shared list. Style, font, id and item-flag pushes are undone within the same
 * function, except push_row_frame_padding, whose caller must pop.
 */
#include "ui/widgets.h"

#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/status_line.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr float row_list_x = 210.0f;     // where the list starts, from the row's left edge, at least
constexpr float row_list_width = 250.0f;
const ImVec2 row_frame_padding{10.0f, 7.0f};
constexpr float item_height = 30.0f;     // each choice in the open list
constexpr float note_gap = 16.0f;
constexpr float wrap_margin = 16.0f;     // notes stop this far short of the content region's right edge

// Passes the end explicitly because a string_view need not end in a null character.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// A function-local static is built on first use, so RowLabels objects at namespace scope in other
// source files can register before this file's own globals are initialised.
std::vector<std::string>& registered_row_labels() {
  static std::vector<std::string> labels;
  return labels;
}

}  // namespace

RowLabels::RowLabels(std::initializer_list<const char*> labels) {
  for (const char* label : labels) registered_row_labels().emplace_back(label);
}

// Measured anew on each call, so a font change moves the column. With an item spacing of 10, a
// widest label of 180 gives max(210, 200) = 210, and one of 230 gives 250.
float row_control_x(std::string_view label) {
  float widest = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
  for (const std::string& l : registered_row_labels()) widest = std::max(widest, ImGui::CalcTextSize(l.c_str()).x);
  return std::max(row_list_x, widest + 2.0f * ImGui::GetStyle().ItemSpacing.x);
}

void push_row_frame_padding() { ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, row_frame_padding); }

void row_label(std::string_view label) {
  const float row_x = ImGui::GetCursorPosX();
  const float control_x = row_control_x(label);
  // AlignTextToFramePadding reads the padding in force, so it is pushed just for that call; the
  // caller pushes it again around the control.
  push_row_frame_padding();
  ImGui::AlignTextToFramePadding();
  ImGui::PopStyleVar();
  text(label);
  ImGui::SameLine();
  // The row's own start is added so that an indented row keeps its offset.
  ImGui::SetCursorPosX(row_x + control_x);
  ImGui::SetNextItemWidth(row_list_width);
}

std::string shown_choice(std::span<const SettingOption> options, std::string_view value) {
  for (const SettingOption& option : options)
    if (option.value == value) return option.label;
  return std::string(value);
}

ImVec4 to_imvec4(UiColour c) { return ImVec4(c.r, c.g, c.b, c.a); }

void heading_text(std::string_view s) {
  ImFont* font = ui_fonts().heading;
  if (font) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(accent_colour));
  text(s);
  ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
}

void coloured_text(UiColour colour, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  text(s);
  ImGui::PopStyleColor();
}

void wrapped_text(UiColour colour, std::string_view s) {
  wrapped_text_at(colour, s, ImGui::GetContentRegionMax().x - wrap_margin);
}

// Breaks lines greedily and draws the result as one unwrapped text. With a width of 100 and spaces
// of 5, words of 60, 30 and 20 give 60 + 5 + 30 = 95 on the first line; adding 5 + 20 would make
// 120, so the last word starts a new line.
void wrapped_text_at(UiColour colour, std::string_view s, float right) {
  const float width = right - ImGui::GetCursorPosX();
  const float space = ImGui::CalcTextSize(" ").x;
  std::string lines;
  float line_width = 0.0f;
  bool line_start = true;
  // Runs once more when `at` equals the size, which handles the empty word after a trailing space.
  // Repeated spaces yield empty words too, and so stay as typed.
  for (std::size_t at = 0; at <= s.size();) {
    const std::size_t end = std::min(s.find_first_of(" \n", at), s.size());
    const std::string_view word = s.substr(at, end - at);
    const float word_width = ImGui::CalcTextSize(word.data(), word.data() + word.size()).x;
    // A word at the start of a line is not tested, so one wider than the line stands alone and
    // overflows instead of looping or being split.
    if (!line_start && line_width + space + word_width > width) {
      lines += '\n';
      line_start = true;
    }
    if (!line_start) lines += ' ';
    line_width = (line_start ? 0.0f : line_width + space) + word_width;
    lines.append(word);
    line_start = false;
    if (end < s.size() && s[end] == '\n') {
      lines += '\n';
      line_start = true;
    }
    at = end + 1;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  text(lines);
  ImGui::PopStyleColor();
}

void muted_note(std::string_view s) { wrapped_text(muted_colour, s); }

bool modal_popup_cancelled() {
  ImGuiContext& g = *GImGui;
  if (ImGui::IsWindowAppearing()) {
    // Dear ImGui hides the focus frame while the mouse is in use. Clearing the first flag shows
    // it, and setting the second stops a resting pointer from highlighting another item until the
    // mouse moves.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  // Child windows count as focused too, and the Pressed mode reports one press once, not for as
  // long as the key is held.
  return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
         ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed);
}

void inert_table_headers() {
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop, true);
  ImGui::TableHeadersRow();
  ImGui::PopItemFlag();
}

std::string shown_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  // The error_code overload does not throw for a failed lookup; the folder is then shown as given.
  return path_to_utf8(ec ? folder : absolute);
}

void open_folder_button(const char* label, const std::filesystem::path& folder,
                        const std::function<bool(const std::filesystem::path&)>& open) {
  if (ImGui::Button(label) && !open(folder))
    post_failure("No program to open folders was found. The folder is " + shown_folder(folder) + ".");
}

void setting_row(SettingsStore& settings, std::string_view label, const char* key,
                 std::span<const SettingOption> options, std::string_view note, bool enabled) {
  const bool overridden = settings.is_set_by_environment(key);
  const std::string current = settings.get(key);
  const std::string preview = shown_choice(options, current);

  // Scopes the ids by key, since each row's list is called "##value".
  ImGui::PushID(key);
  row_label(label);

  ImGui::BeginDisabled(overridden || !enabled);
  push_row_frame_padding();
  const bool open = ImGui::BeginCombo("##value", preview.c_str(), ImGuiComboFlags_HeightLargest);
  // Popped right after BeginCombo, open or not, so the padding covers the closed box and not the
  // items drawn in the list.
  ImGui::PopStyleVar();
  if (open) {
    for (size_t i = 0; i < options.size(); ++i) {
      // Labels may repeat (a text pack called "English"), so each item is told apart by its place.
      ImGui::PushID(static_cast<int>(i));
      // `current` is a copy taken before the list was drawn, so setting the key below does not
      // change which item counts as selected in this frame.
      const bool selected = options[i].value == current;
      if (ImGui::Selectable(options[i].label.c_str(), selected, 0, ImVec2(0.0f, item_height))) {
        settings.set(key, options[i].value);
        save_settings_and_report(settings);
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();

  if (overridden) {
    const SettingDef* def = find_setting_def(key);
    ImGui::SameLine();
    ImGui::TextDisabled("(set by %s)", def ? def->env_var : "");
  } else if (!note.empty()) {
    ImGui::SameLine(0.0f, note_gap);
    muted_note(note);
  }
  ImGui::PopID();
}
