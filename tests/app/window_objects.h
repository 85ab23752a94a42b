// The launcher-wide objects the window hands its frame and pages, on a game root of their own: what the
// frame and main-loop tests build on.
#pragma once

#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "settings/settings_store.h"
#include "support/test_support.h"
#include "ui/page_context.h"

#include <memory>
#include <string>
#include <vector>

struct WindowObjects {
  TempFolder root;
  GamePaths paths;
  SettingsStore settings;
  InstallStatus install;
  std::vector<std::string> text_packs;
  GameWatch watch;
  std::unique_ptr<Installer> installer;
  std::unique_ptr<PageContext> context;

  // Fills the paths for the root with the given game program, loads the settings, checks the game
  // folder and creates the installer and the context, as the window does at its start.
  void open(const fs::path& runner_path) {
    paths = GamePaths{root.path(), root / "game", root / "settings.ini", runner_path};
    settings.load(paths.settings_path);
    install.installed = check_install(paths.game_dir, &install.message);
    installer = std::make_unique<Installer>(paths);
    context = std::make_unique<PageContext>(PageContext{settings, paths, install, text_packs, watch});
    context->installer = installer.get();
  }
};
