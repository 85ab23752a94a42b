// The launcher's colour theme and spacing, laid over Dear ImGui's dark style.
#pragma once

struct ImGuiStyle;

// Resets `style` to the dark colour set, then sets the launcher's spacing, rounding and colours.
void apply_theme(ImGuiStyle& style);
