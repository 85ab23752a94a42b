#include "app/steam_way.h"

#include "app/interrupt_watch.h"
#include "platform/files.h"
#include "ui/status_line.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

int fail(const char* text) {
  std::puts(text);
  return 1;
}

// Polls Steam's process ten times a second; a dot a second on a terminal shows the wait goes on.
bool wait_for_steam_to_close(double limit_seconds) {
  const bool terminal = stderr_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  for (int turn = 1; is_steam_running(); ++turn) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit_seconds) {
      if (terminal) std::fputc('\n', stderr);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (terminal && turn % 10 == 0) std::fputc('.', stderr);
  }
  if (terminal) std::fputc('\n', stderr);
  return true;
}

}  // namespace

int run_steam_way(SteamChange change, const std::filesystem::path& game_root, double close_limit_seconds,
                  const std::string& account, bool must_exist) {
  SteamSession session;
  session.launcher_folder = exe_folder();
  session.game_root = game_root;
  session.on_lock_wait = [] {
    std::fputs(steam_text::waiting_for_lock, stderr);
    std::fputc('\n', stderr);
  };
  session.steam_folder = find_steam_folder();
  if (session.steam_folder.empty()) return fail(steam_text::not_installed);
  session.users = list_steam_users(session.steam_folder, &session.login_users_too_large);
  if (session.users.empty()) return fail(steam_text::no_user);
  session.chosen_account = account;
  if (must_exist && chosen_steam_user(session.users, account).account_id != account) {
    std::string known;
    for (const SteamUser& user : session.users)
      known += (known.empty() ? "" : ", ") + user.account_id + (user.persona_name.empty() ? "" : " (" + user.persona_name + ")");
    return fail(("There is no Steam account " + account + " here; the accounts: " + known + ".").c_str());
  }
  if (session.login_users_too_large) {
    std::fputs(steam_text::login_users_too_large, stderr);
    std::fputc('\n', stderr);
  }

  ShortcutTarget target = steam_user_target(session);
  bool too_large = false;
  if (!load_shortcuts(target.shortcuts_path, target.tree, nullptr, &too_large))
    return fail(too_large ? steam_text::too_large : steam_text::damaged);

  // The pictures are drawn first, while Steam may still run: it is closed only for the writes.
  std::optional<DrawnArtwork> drawn;
  if (change == SteamChange::add) drawn = draw_game_artwork(session, target.config_folder);

  const bool was_running = is_steam_running();
  if (was_running) {
    if (!ask_steam_to_shut_down(session.steam_folder)) return fail(steam_text::not_asked);
    std::fputs(steam_text::closing, stderr);
    std::fputc('\n', stderr);
    if (!wait_for_steam_to_close(close_limit_seconds)) return fail(steam_text::did_not_close);
  }

  // The change reads the file again under its lock: Steam may have rewritten it as it closed, and another
  // launcher may have changed it meanwhile.
  bool written = false;
  apply_steam_change(session, target, change, &written, drawn ? &*drawn : nullptr);
  std::puts(status_line().text.c_str());
  if (was_running) open_steam_library();
  return written ? 0 : 1;
}
