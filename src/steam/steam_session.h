// Adding, updating and removing the game's Steam shortcut around a restart of Steam, and the state the
// Steam page and the page frame share for it. shortcuts.vdf is never written while Steam runs: Steam is
// asked to close, and the change waits (pending) until its process has gone. Window thread only.
#pragma once

#include "steam/shortcuts_vdf.h"
#include "steam/steam_discovery.h"

#include <filesystem>
#include <string>
#include <vector>

enum class SteamChange { none = 0, add = 1, remove = 2 };

// The texts the page and the command-line way share.
namespace steam_text {
inline constexpr const char* not_installed = "Steam is not installed.";
inline constexpr const char* no_user = "Sign in to Steam once first.";
inline constexpr const char* damaged = "Steam's list of shortcuts is damaged; the launcher leaves it alone.";
inline constexpr const char* closing = "Closing Steam...";
inline constexpr const char* not_asked = "Steam could not be asked to close; close it yourself and try again.";
inline constexpr const char* did_not_close =
    "Steam did not close; nothing was changed. Close it yourself and try again.";
}  // namespace steam_text

// Steam's process gets this long to go after the shutdown request before the change is dropped.
inline constexpr double steam_close_limit_seconds = 60.0;

// What one change works on: the Steam user's shortcuts.vdf as loaded, and where it and its grid are.
struct ShortcutTarget {
  VdfNode tree;
  std::string file_bytes;  // the file as last read, kept for its storage
  std::filesystem::path shortcuts_path;
  std::filesystem::path config_folder;
};

// What the Steam page shows in one frame, once the session's lookups and any pending change are handled.
struct SteamView {
  enum Shown { not_installed, no_user, library } shown = not_installed;
  ShortcutTarget target;
  bool file_ok = false;
  bool in_library = false;
  bool waiting = false;  // a change waits for Steam to close: no buttons
};

// One per process, created by the window (or a command-line way).
struct SteamSession {
  std::filesystem::path steam_folder;  // empty: Steam is not installed
  std::vector<SteamUser> users;        // best first; the first is the Steam user
  bool discovered = false;             // cleared to make the page look the folder and users up again
  bool steam_running = false;          // the last poll's answer
  double last_poll = -1000.0;          // status_clock() seconds; far back, so the first frame polls
  SteamChange pending_change = SteamChange::none;
  double pending_since = 0.0;  // when Steam was asked to close
  // The shortcut starts the launcher in this folder; backups go into the game root's saves/backups.
  std::filesystem::path launcher_folder;
  std::filesystem::path game_root;
  SteamView page_view;  // the page's last frame, loaded into again so its tree's storage is reused
};

// The paths of the session's Steam user (the first one); the tree stays empty. Needs a user.
ShortcutTarget steam_user_target(const SteamSession& session);
// The game's entry: the launcher in launcher_folder started with --play, its icon in the grid folder.
ShortcutRecord game_shortcut_record(const std::filesystem::path& launcher_folder,
                                    const std::filesystem::path& config_folder);
// grid/<id>_icon.png in the config folder: the launcher's icon, 256 x 256, written with the pictures.
std::filesystem::path shortcut_icon_path(const std::filesystem::path& config_folder, std::uint32_t id);

// Makes the change now (Steam must not be running) and posts the outcome. True when Steam's library may be
// opened afterwards: always for a removal, for an add when shortcuts.vdf was written. `file_written`, when
// given, says whether shortcuts.vdf was written.
bool apply_steam_change(const SteamSession& session, ShortcutTarget& target, SteamChange change,
                        bool* file_written = nullptr);
// The page's buttons: with Steam running, asks to restart it and leaves the change pending; else applies it.
void request_steam_change(SteamSession& session, ShortcutTarget& target, SteamChange change);
// After the HD pack arrived: redraws the game's pictures, or offers the restart that lets the page do it.
void refresh_steam_pictures(SteamSession& session);

// One frame of the page's work: looks Steam up when needed, polls its process every 2 seconds, loads the
// Steam user's shortcuts.vdf, and carries out a pending change once Steam has gone (or drops it after
// steam_close_limit_seconds). Returns session.page_view.
SteamView& update_steam_view(SteamSession& session, double now);
