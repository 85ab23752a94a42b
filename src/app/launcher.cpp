#include "app/launcher.h"

#include "app/install_mod_way.h"
#include "app/install_way.h"
#include "app/main_window.h"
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
#include "resources/embedded.h"
#include "settings/settings_store.h"
#include "steam/steam_artwork.h"
#include "ui/status_line.h"

#include <cstdio>

namespace {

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

  if (!options.update_now && !options.play && options.steam_art_folder.empty() && options.install_image.empty() &&
      !options.steam_add && !options.steam_remove &&
      options.install_mod.empty() &&
      paths.root == launcher_folder && move_into_own_folder(launcher_folder))
    return 0;

  // A launcher moved since its menu entry was made puts the entry right, so the menu still starts it.
  refresh_moved_applications_menu_entry(exe_path(), logo_small_resource());
  for (const char* folder : {"games", "Packs", "saves", "logs"}) create_folders(paths.root / folder);
  remove_file(launcher_folder / (std::string(launcher_program_name) + ".old"));
  clean_up_flat_layout(launcher_folder);

  if (options.update_now) return run_update_now(paths.root);
  if (options.steam_add || options.steam_remove)
    return run_steam_way(options.steam_add ? SteamChange::add : SteamChange::remove, paths.root);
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
    if (start_game(paths, message, true)) {
      if (settings.get("launcher.reopen_after_game") == "0") return 0;
      if (!message.empty()) post_failure(message);  // the game ended with an error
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
  // No install or download runs yet: what a killed run left in Packs can go.
  clear_install_leftovers(paths.root);
  clear_download_leftovers(paths.root);
  return run_main_window(WindowStart{settings, paths, install, text_packs, options.start_page});
}
