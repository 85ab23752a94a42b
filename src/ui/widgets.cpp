#include "ui/widgets.h"

#include "settings/settings_store.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace {

constexpr float row_list_x = 210.0f;     // where the list starts, from the row's left edge, at least
constexpr float row_list_width = 250.0f;
const ImVec2 row_frame_padding{10.0f, 7.0f};
constexpr float item_height = 30.0f;     // each choice in the open list
constexpr float note_gap = 16.0f;
constexpr float wrap_margin = 16.0f;     // notes stop this far short of the content region's right edge

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// Where the lists of the rows in the current window start: 210 units, or further right when a label
// is wider than that, so no label runs under its list. The widest need is kept in the window's
// storage, so every row lines up with it from the next frame on (and the wide row at once).
float list_column(std::string_view label) {
  const float label_width = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
  const float needed = std::max(row_list_x, label_width + 2.0f * ImGui::GetStyle().ItemSpacing.x);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##setting_row_list_column");
  const float kept = storage->GetFloat(key, row_list_x);
  if (needed > kept) storage->SetFloat(key, needed);
  return std::max(kept, needed);
}

}  // namespace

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
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - wrap_margin);
  text(s);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void muted_note(std::string_view s) { wrapped_text(muted_colour, s); }

void setting_row(SettingsStore& settings, std::string_view label, const char* key,
                 std::span<const SettingOption> options, std::string_view note, bool enabled) {
  const bool overridden = settings.is_set_by_environment(key);
  const std::string current = settings.get(key);
  const std::string preview = shown_choice(options, current);

  const float list_x = list_column(label);
  ImGui::PushID(key);
  const float row_x = ImGui::GetCursorPosX();
  // The list is drawn with a taller frame; the label sits on the list's text line.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, row_frame_padding);
  ImGui::AlignTextToFramePadding();
  ImGui::PopStyleVar();
  text(label);
  ImGui::SameLine();
  ImGui::SetCursorPosX(row_x + list_x);

  ImGui::BeginDisabled(overridden || !enabled);
  ImGui::SetNextItemWidth(row_list_width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, row_frame_padding);
  const bool open = ImGui::BeginCombo("##value", preview.c_str(), ImGuiComboFlags_HeightLargest);
  ImGui::PopStyleVar();
  if (open) {
    for (size_t i = 0; i < options.size(); ++i) {
      // Labels may repeat (a text pack called "English"), so each item is told apart by its place.
      ImGui::PushID(static_cast<int>(i));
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
