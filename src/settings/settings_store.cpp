/*
 * Keeps the settings in memory as text and moves them between an ini-style file, environment
 * variables and the fixed table kDefs. load parses the file into values_; get then answers from
 * the environment, the stored value or the table's default. set changes memory only, and save
 * renders the whole table back to disk. read_whole_ ties load to save: it records whether the file
 * on disk may be replaced by what is in memory.
 */
#include "settings/settings_store.h"

#include "platform/files.h"
#include "platform/text.h"
#include "ui/status_line.h"

#include <array>

namespace {

// The order here is the order in the file, and render_settings_text writes a heading whenever the
// part before the dot changes, so the rows of one section must stay together or their heading
// appears twice. The array size must match the number of rows: a larger one would leave rows of
// null pointers for the lookups to read.
constexpr std::array<SettingDef, 15> kDefs{{
    {"display.fullscreen", "BRNX_FULLSCREEN", "0", "1: the window fills the monitor, without borders (F11 switches)"},
    {"display.aspect", "BRNX_ASPECT", "4:3",
     "4:3, 16:9 or any w:h (widens the 3D view too), or window (fills the window)"},
    {"display.filter", "BRNX_FILTER", "bilinear", "bilinear or nearest: how the picture is scaled to the window"},
    {"display.supersampling", "QRTX_GS_SSAA", "1", "1, 2, 4, 8 or 16: samples a pixel (the GPU's work grows with it)"},
    {"display.resolution", "QRTX_GS_RESOLUTION", "1",
     "1 or 2: the picture's resolution; 2 is twice as wide and sharp, still woven from the two fields "
     "(super-sampling 4 or more is used)"},
    {"display.framerate", "BRNX_FRAMERATE", "60",
     "60 (one window frame per game frame), 120, 240, or monitor (the monitor's refresh rate); the game runs at "
     "60 either way"},
    {"display.monitor", "BRNX_MONITOR", "0",
     "the monitor the window opens on: 1 the primary, 2 and up the others from left to right; 0 lets Windows "
     "choose"},
    {"game.language", "BRNX_LANGUAGE", "en",
     "en, fr, it, de, es, or the name of a text pack in Packs/lang (docs/TRANSLATING.md)"},
    {"game.classic", "BRNX_CLASSIC", "0",
     "1: Classic mode, the game as it was made, without the port's changes to its menus and text (no Continue or "
     "Quit Game rows, no PC settings rows, the original wording, label pictures and boot messages)"},
    {"game.iso", "BRNX_ISO", "",
     "the disc image the game files were installed from (the game reads a few sectors from it)"},
    {"launcher.close_on_play", "", "1", "1 closes the launcher when the game starts"},
    {"launcher.reopen_after_game", "", "1",
     "1: a launcher closed for the game (or the game started by Steam) opens again when the game closes"},
    {"launcher.update_reminders", "", "1",
     "1: when the launcher starts and a new release is out, it asks to update (0 after Never remind me)"},
    {"launcher.interface_size", "", "auto",
     "100 to 200: the launcher's text and controls in percent; auto: large and full-screen in Steam's Game Mode "
     "and on screens of 1280 x 800 or smaller, else 100"},
    {"launcher.steam_account", "", "",
     "the Steam account the Steam tab adds the game to (its folder under userdata); empty: the most recent one"},
}};

// Far above the 2 KiB the file holds; a link to a device or a huge file is not read into memory.
constexpr std::uint64_t max_settings_bytes = 1048576;

// The result is a view into the caller's text, so it lasts only as long as that text does. Blanks
// inside are kept: " a b " gives "a b".
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const SettingDef> setting_defs() { return kDefs; }

// The pointer leads into the static table, so it stays valid however the stored values change.
const SettingDef* find_setting_def(std::string_view key) {
  for (const SettingDef& def : kDefs)
    if (key == def.key) return &def;
  return nullptr;
}

ParsedSettings parse_settings_text(std::string_view text) {
  ParsedSettings parsed;
  // A UTF-8 byte order mark would otherwise stick to the first line: a heading there would not
  // begin with '[' and would be skipped, leaving the keys below it without their section.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    // A lone carriage return ends a line too (files saved by old Mac editors); CR LF then gives an empty line.
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = trim(text.substr(0, end));
    // The last line may have no line end. npos + 1 wraps to 0, so without this case the same text
    // would be parsed again forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = trim(line.substr(1, line.size() - 2));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Under [game], the line "language = fr" gives the key "game.language" and the value "fr".
    // Before the first heading the section is empty, so the key starts with a dot and matches no
    // row. Only the first = splits the line, so a value may contain others.
    std::string key = section + "." + std::string(trim(line.substr(0, eq)));
    // A key given twice keeps its last value. A # after a value belongs to the value, because
    // comments are recognised only at the start of a line.
    if (find_setting_def(key)) parsed.values[key] = std::string(trim(line.substr(eq + 1)));
    else parsed.unknown_keys.push_back(key);
  }
  return parsed;
}

void SettingsStore::load(const std::filesystem::path& path) {
  path_ = path;
  values_.clear();
  std::string text;
  // A read error part-way keeps what was read, but the file is then never rewritten from that part.
  read_whole_ = read_whole_file(path, text, max_settings_bytes) || file_kind(path) == FileKind::NotFound;
  // Only the known keys are taken over, so an unknown line in the file is gone after the next
  // save.
  values_ = parse_settings_text(text).values;
}

std::string SettingsStore::get(std::string_view key) const {
  const SettingDef* def = find_setting_def(key);
  if (!def) return {};
  std::string value;
  if (*def->env_var && get_environment(def->env_var, value)) return value;
  auto it = values_.find(def->key);
  // An empty stored value counts as unset, so storing "" for a key brings its default back.
  if (it != values_.end() && !it->second.empty()) return it->second;
  return def->default_value;
}

bool SettingsStore::set(std::string_view key, std::string value) {
  // A value is one line of the file; one holding a line feed would add lines (settings) of its own.
  if (value.find('\n') != std::string::npos) return false;
  const SettingDef* def = find_setting_def(key);
  if (!def) return false;
  values_[def->key] = std::move(value);
  return true;
}

// While this is true, get ignores the stored value: a set still succeeds and is saved, but does
// not change what get answers.
bool SettingsStore::is_set_by_environment(std::string_view key) const {
  const SettingDef* def = find_setting_def(key);
  std::string ignored;
  return def && *def->env_var && get_environment(def->env_var, ignored);
}

bool SettingsStore::save() const {
  // Writing over a file that was not read whole would replace the values not read with defaults.
  if (!read_whole_) return false;
  return write_file_replacing(path_, render_settings_text(*this));
}

std::string render_settings_text(const SettingsStore& store) {
  std::string out =
      "# Korvo Recomp settings. The settings menu and the launcher write this file; it can be edited by hand too.\n"
      "# An environment variable of the same meaning (named beside each setting) wins over it.\n";
  std::string_view previous_section;
  for (const SettingDef& def : kDefs) {
    std::string_view key = def.key;
    std::size_t dot = key.find('.');
    std::string_view section = key.substr(0, dot), name = key.substr(dot + 1);
    if (section != previous_section) {
      out += "\n[" + std::string(section) + "]\n";
      previous_section = section;
    }
    out += "# " + std::string(def.help);
    if (*def.env_var) out += " (" + std::string(def.env_var) + ")";
    out += "\n";
    auto it = store.values().find(def.key);
    // Taken from the stored values and not through get, so an environment override is not written
    // into the file. A setting with no stored value is written with its default.
    const std::string value = it != store.values().end() && !it->second.empty() ? it->second : def.default_value;
    out += std::string(name) + " = " + value + "\n";
  }
  return out;
}

void save_settings_and_report(const SettingsStore& store) {
  if (store.save()) post_status("Saved to " + path_to_utf8(store.path().filename()) + ".");
  else post_failure("The settings could not be written to " + path_to_utf8(store.path()) + ".");
}
