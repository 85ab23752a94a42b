// What every page of the window is handed: the launcher-wide objects it reads and changes. The window
// (src/app) owns them all and fills this once; a page keeps no state of its own beyond small values.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class SettingsStore;
struct GamePaths;
struct InstallStatus;
class GameWatch;
class Installer;
class Updater;
struct SavesView;
struct KeptSetView;
struct SteamSession;
struct ModDownload;

// How a page asks the user and hands a folder to the desktop. The window keeps the system's questions,
// pickers and shell; a test gives functions of its own, so that what a page does with each answer is
// tested on every system.
struct PageDesktop {
  std::function<bool(const std::string& caption, const std::string& text)> ask_yes_no;  // true on Yes
  std::function<std::filesystem::path()> pick_memory_card_file;  // empty when cancelled
  std::function<std::filesystem::path()> pick_mod_file;
  std::function<bool(const std::filesystem::path& folder)> open_in_shell;  // false when nothing could open it
  std::function<bool(const std::string& address)> open_address;  // a web address in the browser; false likewise
  std::function<bool(const std::filesystem::path& file)> open_file;  // a log, with the desktop's program for it
  std::function<std::filesystem::path(const std::filesystem::path& start_folder)> pick_disc_image;  // empty when cancelled
  std::function<std::filesystem::path()> pick_card_to_write;  // an existing card or a new name; empty when cancelled
};
// The system's (platform/dialogs.h, platform/shell.h).
PageDesktop system_desktop();

struct PageContext;
// While the game runs, nothing it reads may change under it (its save file, its files, the settings it
// reads): true then, after posting "WHAT is refused while the game runs." as a failure.
bool refused_while_game_runs(const PageContext& context, const std::string& what);

struct PageContext {
  SettingsStore& settings;
  GamePaths& paths;
  InstallStatus& install;                // installed flag and message of the latest check
  std::vector<std::string>& text_packs;  // names of the text packs in Packs/lang
  GameWatch& watch;
  Installer* installer = nullptr;        // set once the window owns one
  Updater* updater = nullptr;
  SavesView* saves = nullptr;            // the Saves and Sound pages' state, owned by the window
  SteamSession* steam = nullptr;         // the Steam page's lookups and pending change
  KeptSetView* kept_set = nullptr;       // the Updates page's reading of the last update's kept files
  ModDownload* hd_pack = nullptr;        // the two mod download jobs
  ModDownload* hook = nullptr;
  bool game_running = false;             // a game started from this window runs (set by the frame each turn)
  bool quit_requested = false;           // set by a page (the restart after an update) to end the main loop
  std::vector<std::string> monitor_names;  // the connected monitors, primary first, as the window reports them
  PageDesktop desktop = system_desktop();
};
