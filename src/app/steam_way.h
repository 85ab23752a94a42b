// "--steam-add" and "--steam-remove": the Steam page's change without a window. A running Steam is asked
// to close first and opened again afterwards.
#pragma once

#include "steam/steam_session.h"

#include <filesystem>

// Makes the change for the Steam user, waiting at most `close_limit_seconds` for Steam to close, and prints
// the outcome on stdout. Returns 0 when shortcuts.vdf was changed, else 1 (no Steam, no user, a damaged
// file, Steam did not close, the file could not be written).
// `account` names the Steam user (its folder under userdata): one that is not among the accounts fails
// when `must_exist` (--steam-user), else the most recent is taken (a choice of the window's since gone).
int run_steam_way(SteamChange change, const std::filesystem::path& game_root,
                  double close_limit_seconds = steam_close_limit_seconds, const std::string& account = {},
                  bool must_exist = false);
