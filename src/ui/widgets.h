// The small widgets every page shares: section headings, notes, coloured lines, and the settings row
// (a label, a drop-down list of fixed choices and a note) that the settings pages and the Updates page
// draw. Widgets draw with Dear ImGui and read or change the settings store; the choices themselves are
// plain data.
#pragma once

#include "ui/ui_style.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore;
struct ImVec4;

// One choice of a settings row: the text stored in settings.ini and the text shown.
struct SettingOption {
  std::string value;
  std::string label;
};

// The text a settings row shows for `value`: the label of the option whose value equals it exactly,
// else the value itself (a hand-written value such as "5:4" stays visible).
std::string shown_choice(std::span<const SettingOption> options, std::string_view value);

ImVec4 to_imvec4(UiColour colour);

// A section heading: the heading font (the current one when none was loaded) in the accent colour.
void heading_text(std::string_view text);
// A line in `colour`, unwrapped.
void coloured_text(UiColour colour, std::string_view text);
// Text in `colour`, wrapped 16 units short of the right edge of the content region.
void wrapped_text(UiColour colour, std::string_view text);
// A note: wrapped text in the muted colour.
void muted_note(std::string_view text);

// One settings row for `key`: label, then at 210 units (further right when a label of the window is
// wider) the list of `options`, disabled when the key is overridden by its environment variable or
// `enabled` is false; then "(set by VAR)" for an overridden key, else the note when it is not empty.
// Choosing an item sets the key and saves settings.ini.
void setting_row(SettingsStore& settings, std::string_view label, const char* key,
                 std::span<const SettingOption> options, std::string_view note, bool enabled = true);
