#include "app/launcher.h"

#include "app/install_mod_way.h"
#include "app/install_way.h"
#include "app/main_window.h"
#include "app/native_window.h"
#include "app/single_launcher.h"
#include "app/startup.h"
#include "app/steam_way.h"
#include "app/update_way.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "mods/mod_download.h"
#include "mods/mod_install.h"
#include "mods/packs.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"
#include "saves/card_export.h"
#include "saves/saves_view.h"
#include "resources/embedded.h"
#include "settings/settings_store.h"
#include "steam/steam_artwork.h"
#include "ui/status_line.h"

#include <cstdio>

namespace {

// How long a way that changes files waits for another launcher on the same game root to close, and how
// long a second window waits for the first to answer its request to come forward.
constexpr double way_wait_seconds = 5.0;
constexpr double window_wait_seconds = 3.0;

// The lock for a way that changes files; false (said on the terminal) while another launcher keeps it.
bool take_turn_for_way(FileLock& lock, const fs::path& root) {
  if (take_way_turn(lock, root, way_wait_seconds, [] {
        std::fprintf(stderr, "Another launcher runs on this game root: waiting for it to close...\n");
      }))
    return true;
  std::fprintf(stderr,
               "Another launcher still runs on this game root (%s): close it, then run this again. Nothing was "
               "changed.\n",
               path_to_utf8(root).c_str());
  return false;
}

// The window's turn: 0 to go on, else the exit code of a launcher that leaves the window to another one.
int window_turn(FileLock& lock, const fs::path& root, bool play) {
  let_another_window_come_forward();
  switch (take_window_turn(lock, root, window_wait_seconds, play ? FrontRequest::play : FrontRequest::front)) {
    case LauncherTurn::ours:
    case LauncherTurn::unlocked:
      return 0;
    case LauncherTurn::brought_forward:
      std::printf(play ? "The launcher is open already: its window was brought to the front to start the game.\n"
                       : "The launcher is open already: its window was brought to the front.\n");
      return -1;
    case LauncherTurn::no_answer:
      std::fprintf(stderr, "Another launcher runs on this game root (%s) and did not answer: close it first.\n",
                   path_to_utf8(root).c_str());
      return 1;
  }
  return 1;
}

int run_desktop_entry_way(bool add) {
  const std::string message =
      add ? add_to_applications_menu(exe_path(), logo_small_resource()) : remove_from_applications_menu();
  if (!message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::printf(add ? "The launcher is in the applications menu.\n" : "The launcher is no longer in the applications menu.\n");
  return 0;
}

}  // namespace

int run_launcher(const CommandLineOptions& options) {
  if (options.desktop_entry || options.remove_desktop_entry) return run_desktop_entry_way(options.desktop_entry);
  const fs::path launcher_folder = exe_folder();
  GamePaths paths = locate_game_paths(launcher_folder);

  if (!options.update_now && !options.rollback && !options.play && options.steam_art_folder.empty() && options.install_image.empty() &&
      !options.steam_add && !options.steam_remove &&
      options.install_mod.empty() && options.export_card.empty() &&
      paths.root == launcher_folder && move_into_own_folder(launcher_folder))
    return 0;

  // A launcher moved since its menu entry was made puts the entry right, so the menu still starts it.
  refresh_moved_applications_menu_entry(exe_path(), logo_small_resource());
  for (const char* folder : {"games", "Packs", "saves", "logs"}) create_folders(paths.root / folder);
  // Every way but the drawing of pictures into a folder of the player's changes the game root's files.
  FileLock turn;
  const bool changes_files = options.update_now || options.rollback || options.steam_add || options.steam_remove ||
                             !options.install_mod.empty() || !options.install_image.empty();
  const bool opens_window = !changes_files && options.steam_art_folder.empty() && options.export_card.empty();
  if (changes_files && !take_turn_for_way(turn, paths.root)) return 1;
  if (opens_window) {
    if (const int code = window_turn(turn, paths.root, options.play); code != 0) return code < 0 ? 0 : code;
  }

  remove_file(launcher_folder / (std::string(launcher_program_name) + ".old"));
  clean_up_flat_layout(launcher_folder);

  if (options.update_now) return run_update_now(paths.root);
  if (options.rollback) return run_rollback(paths.root);
  if (!options.export_card.empty()) {
    bool ok = false;
    const std::string message = export_card_action(paths, options.export_card, ok);
    std::fprintf(ok ? stdout : stderr, "%s\n", message.c_str());
    return ok ? 0 : 1;
  }
  if (options.steam_add || options.steam_remove) {
    SettingsStore remembered;
    remembered.load(paths.settings_path);
    const bool named = !options.steam_user.empty();
    return run_steam_way(options.steam_add ? SteamChange::add : SteamChange::remove, paths.root,
                         steam_close_limit_seconds, named ? options.steam_user : remembered.get(steam_account_key), named);
  }
  if (!options.install_mod.empty()) {
    clear_install_leftovers(paths.root);
    return run_install_mod_way(options.install_mod, paths.root);
  }

  SettingsStore settings;
  settings.load(paths.settings_path);
  if (FileKind kind = file_kind(paths.settings_path); kind == FileKind::None || kind == FileKind::NotFound)
    settings.save();

  InstallStatus install;
  install.installed = check_install(paths.game_dir, &install.message);
  std::vector<std::string> text_packs = rebuild_text_pack_list(paths.root);

  if (!options.install_image.empty()) return run_install_way(options.install_image, paths, settings, install);

  if (options.play) {
    std::string message;
    if (const std::string no_backup = back_up_before_game_action(paths); !no_backup.empty())
      std::fprintf(stderr, "%s\n", no_backup.c_str());
    if (start_game(paths, message, true)) {
      if (settings.get("launcher.reopen_after_game") == "0") return 0;
      if (!message.empty()) post_failure(message, game_log_path(paths));  // the game ended with an error
    } else {
      post_failure(message);
    }
  }
  if (!options.steam_art_folder.empty()) {
    // Drawn in memory without a window, so this way also works where there is no display.
    std::string error;
    if (!write_steam_artwork(paths.root, options.steam_art_folder, 1, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("written\n");
    return 0;
  }
  if (std::string note = take_move_note(launcher_folder); !note.empty()) {
    std::printf("%s\n", note.c_str());
    post_status(std::move(note));
  }
  // No install or download runs yet: what a killed run left in Packs can go.
  clear_install_leftovers(paths.root);
  clear_download_leftovers(paths.root);
  return run_main_window(WindowStart{settings, paths, install, text_packs, options.start_page});
}
