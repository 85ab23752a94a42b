#include "ui/theme.h"

#include <imgui.h>

namespace {

struct ColourRow {
  ImGuiCol slots[4];  // every slot that takes this colour; ImGuiCol_COUNT ends the list early
  ImVec4 colour;
};

constexpr ImGuiCol none = ImGuiCol_COUNT;

// The theme's colours, by the slot names of this Dear ImGui: the navigation cursor is NavHighlight,
// the selected tab TabActive and the dimmed ones TabUnfocused / TabUnfocusedActive. The selected tab's
// overline has no slot here (newer versions draw one), so its gold is not shown.
const ColourRow theme_colours[] = {
    {{ImGuiCol_Text, none}, {0.925f, 0.902f, 0.855f, 1.0f}},
    {{ImGuiCol_TextDisabled, none}, {0.62f, 0.60f, 0.57f, 1.0f}},
    {{ImGuiCol_WindowBg, none}, {0.082f, 0.082f, 0.090f, 1.0f}},
    {{ImGuiCol_ChildBg, none}, {0.115f, 0.112f, 0.125f, 1.0f}},
    {{ImGuiCol_PopupBg, none}, {0.10f, 0.10f, 0.11f, 0.98f}},
    {{ImGuiCol_Border, ImGuiCol_Separator, none}, {0.25f, 0.22f, 0.20f, 1.0f}},
    {{ImGuiCol_FrameBg, none}, {0.17f, 0.16f, 0.18f, 1.0f}},
    {{ImGuiCol_FrameBgHovered, none}, {0.24f, 0.20f, 0.20f, 1.0f}},
    {{ImGuiCol_FrameBgActive, none}, {0.30f, 0.20f, 0.20f, 1.0f}},
    {{ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_NavHighlight, none}, {0.839f, 0.635f, 0.263f, 1.0f}},
    {{ImGuiCol_SliderGrabActive, none}, {0.95f, 0.75f, 0.35f, 1.0f}},
    {{ImGuiCol_Button, none}, {0.20f, 0.18f, 0.19f, 1.0f}},
    {{ImGuiCol_ButtonHovered, ImGuiCol_Header, none}, {0.36f, 0.16f, 0.16f, 1.0f}},
    {{ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_TabActive, ImGuiCol_TabUnfocusedActive},
     {0.573f, 0.114f, 0.114f, 1.0f}},
    {{ImGuiCol_PlotHistogram, none}, {0.573f, 0.114f, 0.114f, 1.0f}},
    {{ImGuiCol_HeaderHovered, ImGuiCol_TabHovered, none}, {0.45f, 0.17f, 0.17f, 1.0f}},
    {{ImGuiCol_Tab, ImGuiCol_TabUnfocused, none}, {0.13f, 0.125f, 0.14f, 1.0f}},
    // The pop-ups ("Game found", the update reminder): the header's dark red for their title bars and a
    // warm dimming behind them, instead of the dark set's blue.
    {{ImGuiCol_TitleBg, ImGuiCol_TitleBgCollapsed, none}, {0.16f, 0.04f, 0.04f, 1.0f}},
    {{ImGuiCol_TitleBgActive, none}, {0.36f, 0.16f, 0.16f, 1.0f}},
    {{ImGuiCol_ModalWindowDimBg, ImGuiCol_NavWindowingDimBg, none}, {0.04f, 0.02f, 0.02f, 0.65f}},
};

}  // namespace

void apply_theme(ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);

  style.WindowPadding = ImVec2(8, 8);
  style.WindowRounding = 0;
  style.PopupRounding = 4;
  style.FramePadding = ImVec2(10, 5);
  style.FrameRounding = 4;
  style.ItemSpacing = ImVec2(10, 7);
  style.GrabRounding = 4;
  style.TabRounding = 4;
  // The tab bar's border is a fixed one-pixel line in this Dear ImGui; the theme's 2 has no setting.

  for (const ColourRow& row : theme_colours)
    for (ImGuiCol slot : row.slots) {
      if (slot == none) break;
      style.Colors[slot] = row.colour;
    }
}
