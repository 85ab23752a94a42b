#include "app/steam_way.h"

#include "app/interrupt_watch.h"
#include "platform/files.h"
#include "ui/status_line.h"

#include <chrono>
#include <cstdio>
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

int run_steam_way(SteamChange change, const std::filesystem::path& game_root, double close_limit_seconds) {
  SteamSession session;
  session.launcher_folder = exe_folder();
  session.game_root = game_root;
  session.steam_folder = find_steam_folder();
  if (session.steam_folder.empty()) return fail(steam_text::not_installed);
  session.users = list_steam_users(session.steam_folder);
  if (session.users.empty()) return fail(steam_text::no_user);

  ShortcutTarget target = steam_user_target(session);
  if (!load_shortcuts(target.shortcuts_path, target.tree)) return fail(steam_text::damaged);

  const bool was_running = is_steam_running();
  if (was_running) {
    if (!ask_steam_to_shut_down(session.steam_folder)) return fail(steam_text::not_asked);
    std::fputs(steam_text::closing, stderr);
    std::fputc('\n', stderr);
    if (!wait_for_steam_to_close(close_limit_seconds)) return fail(steam_text::did_not_close);
  }

  // Steam may have rewritten the file as it closed.
  bool written = false;
  if (!was_running || load_shortcuts(target.shortcuts_path, target.tree)) {
    apply_steam_change(session, target, change, &written);
    std::puts(status_line().text.c_str());
  } else {
    std::puts(steam_text::damaged);
  }
  if (was_running) open_steam_library();
  return written ? 0 : 1;
}
