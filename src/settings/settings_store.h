// The settings the launcher shares with the game: the fixed schema, settings.ini, and the store that
// answers a value (environment variable, then file, then default). Used from the window's thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SettingDef {
  const char* key;            // section.name
  const char* env_var;        // "" when the setting has none
  const char* default_value;
  const char* help;           // written as the comment above the value
};

// The 14 settings in file order.
std::span<const SettingDef> setting_defs();
// The row whose key equals `key` exactly, or nullptr.
const SettingDef* find_setting_def(std::string_view key);

struct ParsedSettings {
  std::map<std::string, std::string> values;  // only keys of the schema
  std::vector<std::string> unknown_keys;
};

ParsedSettings parse_settings_text(std::string_view text);

class SettingsStore {
 public:
  // Remembers the path and reads the file (at most 1 MiB, regular files only); a missing or unreadable
  // file leaves every value at its default. A file that exists but was not read whole is never saved over.
  void load(const std::filesystem::path& path);
  // The environment's value when the setting names a variable that exists, else the file's non-empty
  // value, else the default; "" for a key outside the schema.
  std::string get(std::string_view key) const;
  // Stores a value in memory for a key of the schema; false (nothing stored) for other keys and for values
  // holding a line feed.
  bool set(std::string_view key, std::string value);
  bool is_set_by_environment(std::string_view key) const;
  // Writes the whole file through "<path>.tmp"; false (old file kept, no .tmp left) on failure, and
  // false without writing when load found a file it could not read whole.
  bool save() const;

  const std::filesystem::path& path() const { return path_; }
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::filesystem::path path_;
  std::map<std::string, std::string> values_;
  bool read_whole_ = true;
};

std::string render_settings_text(const SettingsStore& store);

// save(), then the status line: "Saved to settings.ini." or "The settings could not be written to PATH.".
void save_settings_and_report(const SettingsStore& store);
