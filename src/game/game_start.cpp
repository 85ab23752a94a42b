#include "game/game_start.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/status_line.h"

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

std::string game_end_message(const ProcessEnd& end) {
  if (end.exit_code == 0) return {};
  const std::string how = end.signal != 0
                              ? "signal " + std::to_string(end.signal) + ": " + system_signal_text(end.signal)
                              : "exit code " + std::to_string(end.exit_code);
  return "The game ended with an error (" + how + "). Its output is in logs/game.log.";
}

bool start_game(const GamePaths& paths, std::string& message, bool wait) {
  if (paths.runner_path.empty()) {
    message = "The game's program (" + std::string(game_program_name) + ") was not found beside the launcher.";
    return false;
  }
  if (!check_install(paths.game_dir, &message)) return false;

  fs::path logs = paths.root / "logs";
  create_folders(logs);

  ProcessOptions options;
  options.working_folder = paths.runner_path.parent_path();
  options.output_file = logs / "game.log";
  // The game finds a settings file other than the default only through this variable.
  // The game runs in its own folder, so paths relative to the launcher's are made absolute for it.
  auto for_the_game = [](const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).string();
  };
  if (paths.settings_path != paths.root / "settings.ini")
    options.environment.push_back("BRNX_SETTINGS=" + for_the_game(paths.settings_path));
  int pid = 0, error = 0;
  bool started =
      start_process(paths.runner_path, {for_the_game(paths.game_dir / boot_file_name)}, options, pid, error);
  if (!started) {
    message = "The game could not be started (" + system_error_reason(error) + ").";
    return false;
  }
  if (wait) message = game_end_message(wait_for_process_end(pid));
  else {
    // Reap the child when it ends, so a game started without a watch never lingers as a zombie. Without
    // a thread for that the game still runs; it is only collected when the launcher ends.
    try {
      std::thread([pid] { wait_for_process(pid); }).detach();
    } catch (const std::system_error&) {
    }
  }
  return true;
}

GameWatch::~GameWatch() {
  if (thread_.joinable()) thread_.join();
}

void GameWatch::start_watch(const GamePaths& paths) {
  if (thread_.joinable()) thread_.join();
  running_ = true;
  try {
    thread_ = std::thread([this, copy = paths] {
      std::string message;
      start_game(copy, message, true);
      if (!message.empty()) {  // a failed start, or a game that ended with an error
        std::lock_guard lock(mutex_);
        message_ = message;
      }
      running_ = false;
    });
  } catch (const std::system_error& e) {
    // No thread for the watch: nothing was started, and the window comes back with the reason.
    std::lock_guard lock(mutex_);
    message_ = std::string("The game could not be started (") + e.what() + ").";
    running_ = false;
  }
}

std::string GameWatch::take_message() {
  std::lock_guard lock(mutex_);
  return std::exchange(message_, {});
}

PlayOutcome play_from_window(const SettingsStore& settings, const GamePaths& paths, GameWatch& watch) {
  const bool close = settings.get("launcher.close_on_play") == "1";
  const bool reopen = close && settings.get("launcher.reopen_after_game") != "0";
  if (reopen) {
    watch.start_watch(paths);
    return PlayOutcome::Watching;
  }
  std::string message;
  if (!start_game(paths, message, false)) {
    post_failure(message);
    return PlayOutcome::Failed;
  }
  post_status("The game is starting...");
  return close ? PlayOutcome::Quit : PlayOutcome::Started;
}
