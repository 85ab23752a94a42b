#include "steam/steam_session.h"

#include "gfx/image_resize.h"
#include "gfx/logo.h"
#include "mods/packs.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"
#include "saves/save_file.h"
#include "steam/steam_artwork.h"
#include "ui/status_line.h"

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
bool write_shortcut_icon(const fs::path& root, const fs::path& path) {
  create_folders(path.parent_path());
  return export_image(resize_image(load_logo_image(root), 256, 256), path);
}

void remove_pictures(const fs::path& grid, std::uint32_t id) {
  const std::string n = std::to_string(id);
  for (const std::string& name : {n + "p.png", n + ".png", n + "_hero.png", n + "_logo.png"}) remove_file(grid / name);
}

// The change then waits until Steam's process has gone.
void leave_pending(SteamSession& session, SteamChange change) {
  session.pending_change = change;
  session.pending_since = status_clock();
  post_status(steam_text::closing);
}

void discover(SteamSession& session) {
  session.discovered = true;
  session.steam_folder = find_steam_folder();
  session.users = list_steam_users(session.steam_folder);
}

}  // namespace

ShortcutTarget steam_user_target(const SteamSession& session) {
  ShortcutTarget target;
  target.config_folder = session.steam_folder / "userdata" / session.users.front().account_id / "config";
  target.shortcuts_path = target.config_folder / "shortcuts.vdf";
  return target;
}

ShortcutRecord game_shortcut_record(const fs::path& launcher_folder, const fs::path& config_folder) {
  const fs::path program = launcher_folder / std::string(launcher_program_name);
  ShortcutRecord record{game_name, quoted(program), quoted(launcher_folder), "", "--play"};
  record.icon = path_to_utf8(shortcut_icon_path(config_folder, shortcut_id(record.Exe, record.AppName)));
  return record;
}

fs::path shortcut_icon_path(const fs::path& config_folder, std::uint32_t id) {
  return grid_folder(config_folder) / (std::to_string(id) + "_icon.png");
}

bool apply_steam_change(const SteamSession& session, ShortcutTarget& target, SteamChange change, bool* file_written) {
  const fs::path backups = backups_folder(session.game_root);
  std::string error;
  if (change == SteamChange::remove) {
    remove_shortcuts(target.tree, game_name);
    const bool saved = save_shortcuts(target.shortcuts_path, target.tree, backups, error);
    post_status(saved ? "Removed from Steam." : "Not removed: " + error + ".");
    if (file_written) *file_written = saved;
    return true;
  }

  const ShortcutRecord record = game_shortcut_record(session.launcher_folder, target.config_folder);
  const fs::path grid = grid_folder(target.config_folder);
  if (remove_shortcuts(target.tree, old_game_name)) remove_pictures(grid, shortcut_id(record.Exe, old_game_name));
  const std::uint32_t id = upsert_shortcut(target.tree, record);
  const bool saved = save_shortcuts(target.shortcuts_path, target.tree, backups, error);
  if (file_written) *file_written = saved;
  if (!saved) {
    post_status("Not added: " + error + ".");
    return false;
  }
  bool pictures = write_steam_artwork(session.game_root, grid, id, error);
  if (pictures && !write_shortcut_icon(session.game_root, shortcut_icon_path(target.config_folder, id))) {
    pictures = false;
    error = "the pictures could not be written to " + path_to_utf8(grid);
  }
  if (!pictures) post_status("Added, without artwork: " + error + ".");
  else post_status(hd_textures_present(session.game_root) ? added_hd_text : added_own_text);
  return true;
}

void request_steam_change(SteamSession& session, ShortcutTarget& target, SteamChange change) {
  if (is_steam_running()) {
    if (!ask_yes_no("Restart Steam", restart_question)) return;
    if (ask_steam_to_shut_down(session.steam_folder)) leave_pending(session, change);
    else post_status(steam_text::not_asked);
    return;
  }
  if (apply_steam_change(session, target, change) && change == SteamChange::add &&
      ask_yes_no("Open Steam", "The game is in your Steam library. Open Steam's library now?"))
    open_steam_library();
}

void refresh_steam_pictures(SteamSession& session) {
  const fs::path folder = find_steam_folder();
  const std::vector<SteamUser> users = list_steam_users(folder);
  if (folder.empty() || users.empty()) return;
  const fs::path config = folder / "userdata" / users.front().account_id / "config";
  VdfNode tree;
  if (!load_shortcuts(config / "shortcuts.vdf", tree) || !has_shortcut(tree, game_name)) return;

  if (is_steam_running()) {
    if (!ask_yes_no("Steam pictures", pictures_question)) {
      post_status("The game's Steam pictures are changed on Steam's page here (Update in Steam).");
      return;
    }
    if (!ask_steam_to_shut_down(folder)) {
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
  if (write_steam_artwork(session.game_root, grid_folder(config), shortcut_id(record.Exe, game_name), error))
    post_status("The HD pack is installed; the game's pictures in Steam now come from it.");
}

SteamView& update_steam_view(SteamSession& session, double now) {
  if (!session.discovered) discover(session);
  if (now - session.last_poll > poll_interval) {
    session.steam_running = is_steam_running();
    session.last_poll = now;
  }
  SteamView& view = session.page_view;
  view.shown = SteamView::not_installed;
  view.file_ok = view.in_library = view.waiting = false;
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
        post_status(steam_text::did_not_close);
      }
    } else {
      const SteamChange change = session.pending_change;
      session.pending_change = SteamChange::none;
      // Steam may have rewritten the file as it closed: the change is made on what is there now.
      view.file_ok = load_shortcuts(view.target.shortcuts_path, view.target.tree, &view.target.file_bytes);
      // Steam is opened again also when nothing could be changed: the launcher closed it.
      if (!view.file_ok) post_status(steam_text::damaged);
      if (!view.file_ok || apply_steam_change(session, view.target, change)) open_steam_library();
      session.steam_running = false;
    }
  }
  view.file_ok = load_shortcuts(view.target.shortcuts_path, view.target.tree, &view.target.file_bytes);
  view.in_library = view.file_ok && has_shortcut(view.target.tree, game_name);
  return view;
}
