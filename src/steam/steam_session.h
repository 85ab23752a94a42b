// Adding, updating and removing the game's Steam shortcut around a restart of Steam, and the state the
// Steam page and the page frame share for it. shortcuts.vdf is never written while Steam runs: Steam is
// asked to close, and the change waits (pending) until its process has gone. Window thread only.
#pragma once

#include "steam/shortcuts_vdf.h"
#include "steam/steam_artwork.h"
#include "steam/steam_discovery.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
inline constexpr const char* too_large =
    "Steam's list of shortcuts is larger than the launcher reads (8 MB or 500,000 items); the launcher leaves it "
    "alone.";
inline constexpr const char* login_users_too_large =
    "Steam's list of accounts (config/loginusers.vdf) is larger than 16 MB and is not read: the account is chosen "
    "without it.";
inline constexpr const char* waiting_for_lock = "Another launcher is changing Steam's shortcuts; waiting for it...";
inline constexpr const char* lock_busy = "another launcher is still changing Steam's shortcuts; try again later";
inline constexpr const char* lock_failed = "Steam's shortcuts could not be locked for the change";
}  // namespace steam_text

// A second change to one user's shortcuts waits this long for the first to finish before it gives up: the
// first holds the lock only for its writes (the pictures are drawn before), and the window waits meanwhile.
inline constexpr double steam_lock_wait_seconds = 5.0;

// Steam's process gets this long to go after the shutdown request before the change is dropped.
inline constexpr double steam_close_limit_seconds = 60.0;

// What one change works on: the Steam user's shortcuts.vdf as loaded, and where it and its grid are.
struct ShortcutTarget {
  VdfNode tree;
  std::string file_bytes;  // the file as last read, kept for its storage
  std::filesystem::path shortcuts_path;
  std::filesystem::path config_folder;
};

// What tells a changed file from the one read before: its size and modification time.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::filesystem::path& path);

// What the Steam page shows in one frame, once the session's lookups and any pending change are handled.
struct SteamView {
  enum Shown { not_installed, no_user, library } shown = not_installed;
  ShortcutTarget target;
  bool file_ok = false;
  bool too_large = false;  // refused for its size, not damaged
  bool in_library = false;
  bool waiting = false;  // a change waits for Steam to close: no buttons
  // The file is parsed again only when its path or stamp changed, or after the launcher wrote it.
  std::filesystem::path loaded_path;
  std::optional<FileStamp> loaded_stamp;
  std::uint64_t parses = 0;  // how often shortcuts.vdf was read and parsed for the page
};

// One per process, created by the window (or a command-line way).
struct SteamSession {
  std::filesystem::path steam_folder;  // empty: Steam is not installed
  std::vector<SteamUser> users;        // best first; the chosen one, else the first, is the Steam user
  std::string chosen_account;          // the account the player chose (its folder under userdata); empty: none
  bool discovered = false;             // cleared to make the page look the folder and users up again
  bool login_users_too_large = false;  // loginusers.vdf was past its cap: the users were ordered without it
  bool steam_running = false;          // the last poll's answer
  double last_poll = -1000.0;          // status_clock() seconds; far back, so the first frame polls
  SteamChange pending_change = SteamChange::none;
  double pending_since = 0.0;  // when Steam was asked to close
  // The shortcut starts the launcher in this folder; backups go into the game root's saves/backups/steam.
  std::filesystem::path launcher_folder;
  std::filesystem::path game_root;
  SteamView page_view;  // the page's last frame, loaded into again so its tree's storage is reused
  // The pictures of a pending add, drawn before Steam was asked to close.
  std::optional<DrawnArtwork> pending_artwork;
  // The next add writes the game's pictures over the player's own too (Redraw the Steam pictures); cleared
  // once that add is made or dropped.
  bool redraw_pictures = false;
  double lock_wait_seconds = steam_lock_wait_seconds;
  void (*on_lock_wait)() = nullptr;  // told once when a change must wait for another launcher's
};

// The settings.ini key that remembers the account the player chose.
inline constexpr const char* steam_account_key = "launcher.steam_account";
// The Steam user of these accounts: the one named `chosen` when it is among them, else the first. Needs a user.
const SteamUser& chosen_steam_user(const std::vector<SteamUser>& users, const std::string& chosen);
// The paths of the session's Steam user (chosen_steam_user); the tree stays empty. Needs a user.
ShortcutTarget steam_user_target(const SteamSession& session);
// The game's entry: the launcher in launcher_folder started with --play, its icon in the grid folder.
ShortcutRecord game_shortcut_record(const std::filesystem::path& launcher_folder,
                                    const std::filesystem::path& config_folder);
// grid/<id>_icon.png in the config folder: the launcher's icon, 256 x 256, written with the pictures.
std::filesystem::path shortcut_icon_path(const std::filesystem::path& config_folder, std::uint32_t id);
// saves/backups/steam in the game root: shortcuts.vdf's backups, apart from the save's so the Saves page
// lists only saves.
std::filesystem::path steam_backups_folder(const std::filesystem::path& game_root);

// The game's pictures and its icon for the grid folder, drawn in memory.
DrawnArtwork draw_game_artwork(const SteamSession& session, const std::filesystem::path& config_folder);

// Makes the change now (Steam must not be running) and posts the outcome. Holding the lock beside
// shortcuts.vdf (waiting for another launcher's change at most session.lock_wait_seconds), it clears the
// temporary files a killed change left, reads the file again into target.tree, changes it, backs it up and
// writes it, and writes the pictures (`drawn`, else drawn first, before the lock). Once the file is written,
// the grid files of every id the game's entry went by and no entry still goes by are removed (all of them on
// a removal; on an add, those of a moved launcher's old id and of the old name's entry). True when Steam's library
// may be opened afterwards: always for a removal, for an add when shortcuts.vdf was written. `file_written`,
// when given, says whether shortcuts.vdf was written.
bool apply_steam_change(const SteamSession& session, ShortcutTarget& target, SteamChange change,
                        bool* file_written = nullptr, const DrawnArtwork* drawn = nullptr);
// The page's buttons: with Steam running, asks to restart it and leaves the change pending; else applies it.
void request_steam_change(SteamSession& session, ShortcutTarget& target, SteamChange change);
// After the HD pack arrived: redraws the game's pictures, or offers the restart that lets the page do it.
void refresh_steam_pictures(SteamSession& session);

// One frame of the page's work: looks Steam up when needed, polls its process every 2 seconds, loads the
// Steam user's shortcuts.vdf, and carries out a pending change once Steam has gone (or drops it after
// steam_close_limit_seconds). Returns session.page_view.
SteamView& update_steam_view(SteamSession& session, double now);
