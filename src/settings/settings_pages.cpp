/*
 * Draws the graphics and game settings pages as rows, each tying a label to a key in the settings
 * store and a list of choices. Fixed lists and small builder functions supply the choices. Each
 * page first checks whether the game is running and passes the answer to its rows as `free`,
 * except to the launcher's own. The "Restore defaults" buttons go through the key arrays, not the
 * rows, so a new row needs its key in the matching array too.
 */
#include "settings/settings_pages.h"

#include "platform/names.h"
#include "settings/settings_store.h"
#include "ui/interface_size.h"
#include "ui/page_context.h"

#include <imgui.h>

#include <array>

namespace {

// In each pair the first string is the stored value and the second the text shown. Labels can be
// reworded freely; a changed first string would no longer match values already saved.
const std::vector<SettingOption> aspect_options{
    {"4:3", "4:3 (original)"}, {"16:10", "16:10"}, {"16:9", "16:9"}, {"21:9", "21:9"}, {"window", "Fill the window"}};
const std::vector<SettingOption> off_on_options{{"0", "Off"}, {"1", "On"}};
const std::vector<SettingOption> framerate_options{
    {"60", "60"}, {"120", "120"}, {"240", "240"}, {"monitor", "Monitor's refresh rate"}};
const std::vector<SettingOption> supersampling_options{
    {"1", "Off"}, {"2", "2x"}, {"4", "4x"}, {"8", "8x"}, {"16", "16x"}};
const std::vector<SettingOption> resolution_options{{"1", "1x (original)"}, {"2", "2x (sharper)"}};
const std::vector<SettingOption> filter_options{{"bilinear", "Bilinear (smooth)"}, {"nearest", "Nearest (sharp pixels)"}};

// The same texts the rows below pass to setting_row; keep the two in step when renaming a row.
const RowLabels row_labels{"Aspect ratio", "Fullscreen", "Monitor", "Frame rate limit", "Super-sampling",
                           "Resolution", "Scaling filter", "Language", "Classic mode", "Close when the game starts",
                           "Open again when the game closes", "Interface size"};

// The count has to match the list. One too large still compiles and leaves null keys at the end,
// which restore_defaults would hand to find_setting_def.
constexpr std::array<const char*, 7> graphics_keys{"display.aspect",        "display.fullscreen",
                                                   "display.monitor",       "display.framerate",
                                                   "display.supersampling", "display.resolution",
                                                   "display.filter"};
constexpr std::array<const char*, 5> game_keys{"game.language", "game.classic", "launcher.close_on_play",
                                               "launcher.reopen_after_game", interface_size_key};

// The stored values are bare numbers apart from "auto"; the percent sign is added only to the
// label.
std::vector<SettingOption> interface_size_options() {
  std::vector<SettingOption> options;
  for (const std::string& value : interface_size_values())
    options.push_back({value, value == "auto" ? "Automatic" : value + " %"});
  return options;
}

}  // namespace

// The stored value is the position in the list counted from 1, with "0" for the system's choice,
// so another order of names makes the same setting mean another monitor. The first name is marked
// primary by its position alone: the caller has to put that monitor first. A second monitor called
// "Desk" becomes the value "2" with the label "2  Desk".
std::vector<SettingOption> monitor_options(std::span<const std::string> monitor_names) {
  std::vector<SettingOption> options{{"0", "Let " + std::string(system_chooses_text) + " choose"}};
  for (size_t i = 0; i < monitor_names.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    options.push_back({number, number + (i == 0 ? " (primary)" : "") + "  " + monitor_names[i]});
  }
  return options;
}

// A text pack has no separate display name: its name is both the stored value and the label,
// listed after the five built-in languages.
std::vector<SettingOption> language_options(std::span<const std::string> text_packs) {
  std::vector<SettingOption> options{
      {"en", "English"}, {"fr", "Français"}, {"it", "Italiano"}, {"de", "Deutsch"}, {"es", "Español"}};
  for (const std::string& pack : text_packs) options.push_back({pack, pack});
  return options;
}

// Both spans view constant arrays that live for the whole run, so callers may keep them.
std::span<const char* const> graphics_page_keys() { return graphics_keys; }
std::span<const char* const> game_page_keys() { return game_keys; }

namespace {

// The game reads its settings when it starts and writes them back from its own menus: a change made here
// while it runs would be lost or undo the player's. The launcher's own keys stay free.
bool game_reads(const PageContext& context) { return context.game_running; }
void note_game_reads(const PageContext& context) {
  if (game_reads(context)) muted_note("The game reads these settings: they cannot change while the game runs.");
}

}  // namespace

// Keys without a definition are skipped. The store is saved once, after the last key, so a restore
// is one write and one report rather than one for each setting.
void restore_defaults(SettingsStore& settings, std::span<const char* const> keys) {
  for (const char* key : keys)
    if (const SettingDef* def = find_setting_def(key)) settings.set(key, def->default_value);
  save_settings_and_report(settings);
}

void draw_graphics_page(PageContext& context) {
  SettingsStore& settings = context.settings;
  const bool free = !game_reads(context);
  note_game_reads(context);
  heading_text("Display");
  setting_row(settings, "Aspect ratio", "display.aspect", aspect_options,
              "Wider shapes widen the 3D view; the menus and the HUD stay a 4:3 picture in the middle for now.", free);
  setting_row(settings, "Fullscreen", "display.fullscreen", off_on_options, "F11 switches in the game.", free);
  // The list is built anew on each draw, so it follows the current monitor names. It lives only
  // until setting_row returns.
  setting_row(settings, "Monitor", "display.monitor", monitor_options(context.monitor_names), "", free);
  setting_row(settings, "Frame rate limit", "display.framerate", framerate_options,
              "Game speed is locked at 60 fps; a higher limit only makes it smoother.", free);
  ImGui::Spacing();
  heading_text("Quality");
  setting_row(settings, "Super-sampling", "display.supersampling", supersampling_options,
              "Smoother edges; GPU intensive.", free);
  setting_row(settings, "Resolution", "display.resolution", resolution_options,
              "2x is twice as wide and sharp, still interlaced (uses 4x super-sampling or more).", free);
  setting_row(settings, "Scaling filter", "display.filter", filter_options, "", free);
  ImGui::Spacing();
  // The press is tested first, so the refusal is asked for only on a click and not on every frame.
  if (ImGui::Button("Restore defaults") && !refused_while_game_runs(context, "Restoring the default settings"))
    restore_defaults(settings, graphics_keys);
}

void draw_game_page(PageContext& context) {
  SettingsStore& settings = context.settings;
  const bool free = !game_reads(context);
  note_game_reads(context);
  heading_text("Language");
  // Built from the current text packs on each draw, like the monitor list.
  setting_row(settings, "Language", "game.language", language_options(context.text_packs),
              "The words of the game, from the disc's five languages or a translation in Packs/lang. The game "
              "itself stays English: its splash screens, menu pictures and voices.", free);
  ImGui::Spacing();
  heading_text("Classic mode");
  setting_row(settings, "Classic mode", "game.classic", off_on_options,
              "The game as it was made: without the port's changes to its menus and text (Continue and Quit "
              "Game, the PC settings in the menus, the PC wording, deleting saved games).", free);
  ImGui::Spacing();
  heading_text("Launcher");
  // The rows from here on leave out `free`, so they can be changed while the game runs.
  setting_row(settings, "Close when the game starts", "launcher.close_on_play", off_on_options, "");
  setting_row(settings, "Open again when the game closes", "launcher.reopen_after_game", off_on_options,
              "The launcher comes back when the game closes, also when Steam started the game.");
  setting_row(settings, "Interface size", interface_size_key, interface_size_options(),
              "Automatic: large on Steam Deck and small screens.");
  ImGui::Spacing();
  // `game_keys` holds the launcher's keys as well, so this button resets them too. It is refused
  // as a whole while the game runs, although the launcher rows above can still be changed one by
  // one.
  if (ImGui::Button("Restore defaults") && !refused_while_game_runs(context, "Restoring the default settings"))
    restore_defaults(settings, game_keys);
}
