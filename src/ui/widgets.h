// The small widgets every page shares: section headings, notes, coloured lines, and the settings row
// (a label, a drop-down list of fixed choices and a note) that the settings pages and the Updates page
// draw. Widgets draw with Dear ImGui and read or change the settings store; the choices themselves are
// plain data.
#pragma once

#include "ui/ui_style.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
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
// Text in `colour` wrapped at `right` (an x in the window's local coordinates). Lines break at spaces
// only, so names such as "(.ps2)" or "game.iso" are never split (Dear ImGui also breaks after a dot).
void wrapped_text_at(UiColour colour, std::string_view text, float right);
// A note: wrapped text in the muted colour.
void muted_note(std::string_view text);

// A button that opens `folder` in the desktop's file manager through `open` (a PageDesktop's
// open_in_shell); when no program for that is found, the status line says so and gives the folder's
// path, so the click is not lost.
void open_folder_button(const char* label, const std::filesystem::path& folder,
                        const std::function<bool(const std::filesystem::path&)>& open);
// Inside a modal pop-up, right after its BeginPopupModal: in the frame it opens, shows the focus frame
// on its first button, so Enter or the gamepad's A visibly answers it; true when Escape or the gamepad's
// B asks to close it (the caller answers No or Cancel).
bool modal_popup_cancelled();

// The header row of a table whose headers do nothing (no sorting): drawn as TableHeadersRow draws it,
// but no stop for Tab, the arrow keys or the D-pad.
void inert_table_headers();

// A folder as the window shows it: absolute, in UTF-8.
std::string shown_folder(const std::filesystem::path& folder);

// The labels of the labelled rows of every page, so that all pages start their controls in one column
// and nothing moves when the tab changes. A page names its labels once with a RowLabels at namespace
// scope in its file.
struct RowLabels {
  RowLabels(std::initializer_list<const char*> labels);
};
// Where the controls of labelled rows start, from the row's left edge: 210 units, or further right when
// the widest label of any page (or `label`) needs it at the current font.
float row_control_x(std::string_view label = {});
// The label of a row whose control has the rows' frame padding (10 x 7): on the control's text line,
// then the cursor at the control column with the next item 250 wide.
void row_label(std::string_view label);
// The frame padding of the rows' controls; push it around the control.
void push_row_frame_padding();

// One settings row for `key`: label, then in the rows' column the list of `options`, disabled when the key is overridden by its environment variable or
// `enabled` is false; then "(set by VAR)" for an overridden key, else the note when it is not empty.
// Choosing an item sets the key and saves settings.ini.
void setting_row(SettingsStore& settings, std::string_view label, const char* key,
                 std::span<const SettingOption> options, std::string_view note, bool enabled = true);
