#include "steam/steam_session.h"

#include "steam/grid_record.h"

#include "gfx/image_resize.h"
#include "gfx/logo.h"
#include "mods/packs.h"
#include "platform/dialogs.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"
#include "saves/save_file.h"
#include "steam/steam_artwork.h"
#include "ui/status_line.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* game_name = "Brennix";
constexpr const char* old_game_name = "Korvo Recomp";  // what earlier launchers called the entry
constexpr double poll_interval = 2.0;

constexpr const char* restart_question =
    "Steam is open. To change its library, the launcher closes Steam, makes the change and opens Steam again on "
    "the library.\n\nRestart Steam now?";
constexpr const char* pictures_question =
    "The HD pack is installed: the game's pictures in Steam can now come from it. Steam shows new pictures after "
    "it starts again.\n\nRestart Steam now?";
constexpr const char* added_hd_text = "Added to Steam with its name, icon, banner and logo.";
constexpr const char* added_own_text =
    "Added to Steam with the launcher's pictures: the game's own come from the HD pack (Mods page), and are put in "
    "Steam once it is downloaded.";

std::string quoted(const fs::path& path) { return "\"" + path_to_utf8(path) + "\""; }

fs::path grid_folder(const fs::path& config_folder) { return config_folder / "grid"; }

// A program file carries no icon here: the shortcut's icon is the launcher's, as a PNG beside the
// pictures, where a sandboxed Steam can read it too.
bool draw_shortcut_icon(const fs::path& root, std::string& png) {
  return encode_png(resize_image(load_logo_image(root), 256, 256), png);
}

// Waits for another launcher's change to this user's files at most session.lock_wait_seconds, polling.
bool lock_shortcuts(const SteamSession& session, const fs::path& shortcuts_path, FileLock& lock, std::string& error) {
  create_folders(shortcuts_path.parent_path());
  const fs::path lock_path = with_suffix(shortcuts_path, ".lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(session.lock_wait_seconds);
  for (bool told = false;; told = true) {
    const LockStatus status = lock.try_lock(lock_path);
    if (status == LockStatus::locked) return true;
    if (status == LockStatus::failed) {
      error = steam_text::lock_failed;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = steam_text::lock_busy;
      return false;
    }
    if (!told && session.on_lock_wait) session.on_lock_wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool is_stray_temporary(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp");
}

// Temporary files of the launcher's own writes that a killed change left: only removed while the lock is
// held, when no other launcher can be writing them.
void clear_stray_temporaries(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    const fs::file_status status = it->symlink_status(kind_error);
    if (kind_error || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
    if (is_stray_temporary(path_to_utf8(it->path().filename()), prefix)) remove_file(it->path());
  }
}

void clear_stray_temporaries(const SteamSession& session, const ShortcutTarget& target) {
  clear_stray_temporaries(target.config_folder, path_to_utf8(target.shortcuts_path.filename()));
  clear_stray_temporaries(grid_folder(target.config_folder), "");
  // Older versions kept these backups beside the save's: what a kill left there goes too.
  for (const fs::path& folder : {backups_folder(session.game_root), steam_backups_folder(session.game_root)})
    clear_stray_temporaries(folder, path_to_utf8(target.shortcuts_path.filename()) + ".bak-");
}

// Every file the launcher writes into grid for one shortcut id (the four pictures, the logo's position and
// the icon), under the id's 32-bit name and under the 64-bit one Steam also names a shortcut's pictures by.
// Only these exact names: whatever else a player keeps in grid is theirs.
void remove_grid_files(const fs::path& grid, std::uint32_t id) {
  const std::uint64_t long_id = (std::uint64_t(id) << 32) | 0x02000000u;
  for (const std::string& n : {std::to_string(id), std::to_string(long_id)})
    for (const char* suffix : {"p.png", ".png", "_hero.png", "_logo.png", ".json", "_icon.png"}) remove_file(grid / (n + suffix));
}

// After shortcuts.vdf was written: the grid files of the ids the launcher's entries went by, except those an
// entry still in the file goes by (the one just added or updated, or another launcher's of the same id).
void remove_unused_grid_files(const fs::path& grid, const VdfNode& tree, const std::vector<std::uint32_t>& ids) {
  const std::vector<std::uint32_t> kept = shortcut_ids(tree);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::uint32_t id = ids[i];
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    if (std::find(ids.begin(), ids.begin() + std::ptrdiff_t(i), id) != ids.begin() + std::ptrdiff_t(i)) continue;
    remove_grid_files(grid, id);
  }
}

// The change then waits until Steam's process has gone.
void leave_pending(SteamSession& session, SteamChange change) {
  session.pending_change = change;
  if (change != SteamChange::add) session.pending_artwork.reset();
  session.pending_since = status_clock();
  post_status(steam_text::closing);
}

void discover(SteamSession& session) {
  session.discovered = true;
  session.steam_folder = find_steam_folder();
  session.users = list_steam_users(session.steam_folder, &session.login_users_too_large);
}

}  // namespace

const SteamUser& chosen_steam_user(const std::vector<SteamUser>& users, const std::string& chosen) {
  for (const SteamUser& user : users)
    if (!chosen.empty() && user.account_id == chosen) return user;
  return users.front();
}

ShortcutTarget steam_user_target(const SteamSession& session) {
  ShortcutTarget target;
  target.config_folder =
      session.steam_folder / "userdata" / chosen_steam_user(session.users, session.chosen_account).account_id / "config";
  target.shortcuts_path = target.config_folder / "shortcuts.vdf";
  return target;
}

ShortcutRecord game_shortcut_record(const fs::path& launcher_folder, const fs::path& config_folder) {
  const fs::path program = launcher_folder / std::string(launcher_program_name);
  ShortcutRecord record{game_name, quoted(program), quoted(launcher_folder), "", "--play"};
  record.icon = path_to_utf8(shortcut_icon_path(config_folder, shortcut_id(record.Exe, record.AppName)));
  return record;
}

fs::path steam_backups_folder(const fs::path& game_root) { return backups_folder(game_root) / "steam"; }

fs::path shortcut_icon_path(const fs::path& config_folder, std::uint32_t id) {
  return grid_folder(config_folder) / (std::to_string(id) + "_icon.png");
}

FileStamp file_stamp(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return {};
  FileStamp stamp{true, fs::file_size(path, ec), 0};
  const auto modified = fs::last_write_time(path, ec);
  if (!ec) stamp.modified = std::int64_t(modified.time_since_epoch().count());
  return stamp;
}

DrawnArtwork draw_game_artwork(const SteamSession& session, const fs::path& config_folder) {
  const ShortcutRecord record = game_shortcut_record(session.launcher_folder, config_folder);
  const std::uint32_t id = shortcut_id(record.Exe, record.AppName);
  DrawnArtwork drawn = draw_steam_artwork(session.game_root, id);
  std::string icon;
  if (drawn.error_text.empty() && draw_shortcut_icon(session.game_root, icon))
    drawn.files.emplace_back(path_to_utf8(shortcut_icon_path(config_folder, id).filename()), std::move(icon));
  else
    drawn.complete = false;
  return drawn;
}

bool apply_steam_change(const SteamSession& session, ShortcutTarget& target, SteamChange change, bool* file_written,
                        const DrawnArtwork* drawn) {
  const bool removal = change == SteamChange::remove;
  const char* failed = removal ? "Not removed: " : "Not added: ";
  if (file_written) *file_written = false;
  // Drawing takes longest: it is done before the lock, so another launcher's change waits only for the writes.
  std::optional<DrawnArtwork> own;
  if (!removal && !drawn) drawn = &own.emplace(draw_game_artwork(session, target.config_folder));

  std::string error;
  FileLock lock;
  if (!lock_shortcuts(session, target.shortcuts_path, lock, error)) {
    post_status(failed + error + ".");
    return removal;
  }
  clear_stray_temporaries(session, target);
  // Read again under the lock: what was read before may have been changed by another launcher meanwhile.
  bool too_large = false;
  if (!load_shortcuts(target.shortcuts_path, target.tree, &target.file_bytes, &too_large)) {
    post_status(too_large ? steam_text::too_large : steam_text::damaged);
    return removal;
  }

  const fs::path backups = steam_backups_folder(session.game_root);
  const ShortcutRecord record = game_shortcut_record(session.launcher_folder, target.config_folder);
  const fs::path grid = grid_folder(target.config_folder);
  // Every id the game's entry went by: the launcher's own now, and each entry's (written from another folder,
  // the program's id changes). Their files go once the file no longer names them, not before.
  std::vector<std::uint32_t> ids = shortcut_ids(target.tree, game_name);
  ids.push_back(shortcut_id(record.Exe, game_name));
  if (removal) {
    remove_shortcuts(target.tree, game_name);
    const bool saved = save_shortcuts(target.shortcuts_path, target.tree, backups, error);
    if (saved) remove_unused_grid_files(grid, target.tree, ids);
    post_status(saved ? "Removed from Steam." : failed + error + ".");
    if (file_written) *file_written = saved;
    return true;
  }

  if (has_shortcut(target.tree, old_game_name)) {
    for (std::uint32_t id : shortcut_ids(target.tree, old_game_name)) ids.push_back(id);
    ids.push_back(shortcut_id(record.Exe, old_game_name));
    remove_shortcuts(target.tree, old_game_name);
  }
  upsert_shortcut(target.tree, record);
  const bool saved = save_shortcuts(target.shortcuts_path, target.tree, backups, error);
  if (file_written) *file_written = saved;
  if (!saved) {
    post_status(failed + error + ".");
    return false;
  }
  remove_unused_grid_files(grid, target.tree, ids);
  std::vector<std::string> kept;
  if (!write_grid_pictures(*drawn, grid, session.redraw_pictures, kept, error))
    post_status("Added, without artwork: " + error + ".");
  else if (!kept.empty())
    post_status("Added to Steam; your own pictures were kept: " + kept_pictures_text(kept) +
                " (Redraw the Steam pictures puts the launcher's in their place).");
  else post_status(hd_textures_present(session.game_root) ? added_hd_text : added_own_text);
  return true;
}

void request_steam_change(SteamSession& session, ShortcutTarget& target, SteamChange change) {
  if (is_steam_running()) {
    if (!ask_yes_no("Restart Steam", restart_question)) return;
    // Drawn while Steam still runs, so it is closed only for the writes.
    if (change == SteamChange::add) session.pending_artwork = draw_game_artwork(session, target.config_folder);
    if (ask_steam_to_shut_down(session.steam_folder)) {
      leave_pending(session, change);
    } else {
      session.pending_artwork.reset();
      post_status(steam_text::not_asked);
    }
    return;
  }
  const bool opened_library_may_follow = apply_steam_change(session, target, change);
  session.page_view.loaded_stamp.reset();  // a rewrite within one tick of the file's clock is still seen
  if (opened_library_may_follow && change == SteamChange::add &&
      ask_yes_no("Open Steam", "The game is in your Steam library. Open Steam's library now?"))
    open_steam_library();
}

// Clears a redraw the player asked for once the change that carries it is made or dropped.
struct RedrawDone {
  explicit RedrawDone(SteamSession& session) : session_(session) {}
  ~RedrawDone() { session_.redraw_pictures = false; }
  SteamSession& session_;
};

void refresh_steam_pictures(SteamSession& session) {
  const fs::path folder = find_steam_folder();
  const std::vector<SteamUser> users = list_steam_users(folder);
  if (folder.empty() || users.empty()) return;
  const fs::path config = folder / "userdata" / chosen_steam_user(users, session.chosen_account).account_id / "config";
  VdfNode tree;
  if (!load_shortcuts(config / "shortcuts.vdf", tree) || !has_shortcut(tree, game_name)) return;

  if (is_steam_running()) {
    if (!ask_yes_no("Steam pictures", pictures_question)) {
      post_status("The game's Steam pictures are changed on Steam's page here (Update in Steam).");
      return;
    }
    session.pending_artwork = draw_game_artwork(session, config);
    if (!ask_steam_to_shut_down(folder)) {
      session.pending_artwork.reset();
      post_status("Steam could not be asked to close; use Update in Steam after closing it.");
      return;
    }
    // The page looks the folder and users up again and then makes a full update, which draws the pictures.
    session.steam_folder = folder;
    session.discovered = false;
    leave_pending(session, SteamChange::add);
    return;
  }
  const ShortcutRecord record = game_shortcut_record(session.launcher_folder, config);
  std::string error;
  std::vector<std::string> kept;
  if (!write_grid_pictures(draw_steam_artwork(session.game_root, shortcut_id(record.Exe, game_name)), grid_folder(config),
                           false, kept, error))
    return;
  if (kept.empty()) post_status("The HD pack is installed; the game's pictures in Steam now come from it.");
  else post_status("The HD pack is installed; the game's pictures in Steam now come from it, except your own: " +
                   kept_pictures_text(kept) + ".");
}

SteamView& update_steam_view(SteamSession& session, double now) {
  if (!session.discovered) discover(session);
  if (now - session.last_poll > poll_interval) {
    session.steam_running = is_steam_running();
    session.last_poll = now;
  }
  SteamView& view = session.page_view;
  view.shown = SteamView::not_installed;
  view.waiting = false;
  if (session.steam_folder.empty()) return view;
  view.shown = SteamView::no_user;
  if (session.users.empty()) return view;
  view.shown = SteamView::library;

  const ShortcutTarget paths = steam_user_target(session);
  view.target.shortcuts_path = paths.shortcuts_path;
  view.target.config_folder = paths.config_folder;
  if (session.pending_change != SteamChange::none) {
    if (is_steam_running()) {
      if (now - session.pending_since <= steam_close_limit_seconds) {
        view.waiting = true;
      } else {
        session.pending_change = SteamChange::none;
        session.pending_artwork.reset();
        session.redraw_pictures = false;
        post_status(steam_text::did_not_close);
      }
    } else {
      const SteamChange change = session.pending_change;
      session.pending_change = SteamChange::none;
      const RedrawDone redraw_done(session);
      const std::optional<DrawnArtwork> drawn = std::move(session.pending_artwork);
      session.pending_artwork.reset();
      // Steam may have rewritten the file as it closed: the change is made on what is there now, read
      // again under the change's lock. Steam is opened again also when the file is refused: the launcher
      // closed it.
      if (apply_steam_change(session, view.target, change, nullptr, drawn ? &*drawn : nullptr) ||
          !load_shortcuts(view.target.shortcuts_path, view.target.tree, &view.target.file_bytes))
        open_steam_library();
      session.steam_running = false;
      view.loaded_stamp.reset();
    }
  }
  const FileStamp stamp = file_stamp(view.target.shortcuts_path);
  if (view.loaded_path != view.target.shortcuts_path || view.loaded_stamp != stamp) {
    view.file_ok = load_shortcuts(view.target.shortcuts_path, view.target.tree, &view.target.file_bytes, &view.too_large);
    view.in_library = view.file_ok && has_shortcut(view.target.tree, game_name);
    view.loaded_path = view.target.shortcuts_path;
    view.loaded_stamp = stamp;
    ++view.parses;
  }
  return view;
}
