#include "game/game_start.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/status_line.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

fs::path game_log_path(const GamePaths& paths) {
  const fs::path log = paths.root / "logs" / "game.log";
  std::error_code ec;
  fs::path absolute = fs::absolute(log, ec);
  return ec ? log : absolute.lexically_normal();
}

std::string game_end_message(const ProcessEnd& end, const fs::path& log) {
  if (end.exit_code == 0) return {};
  const std::string how = end.signal != 0
                              ? "signal " + std::to_string(end.signal) + ": " + system_signal_text(end.signal)
                              : "exit code " + std::to_string(end.exit_code);
  return "The game ended with an error (" + how + "). Its output is in " + path_to_utf8(log) + ".";
}

std::string log_tail(const fs::path& log, int lines) {
  constexpr std::uint64_t tail_bytes = 16 * 1024;
  std::FILE* file = open_file(log, "rb");
  if (!file) return {};
  std::string text;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    const long from = size > long(tail_bytes) ? size - long(tail_bytes) : 0;
    if (size >= 0 && std::fseek(file, from, SEEK_SET) == 0) {
      text.resize(std::size_t(size - from));
      text.resize(std::fread(text.data(), 1, text.size(), file));
    }
  }
  std::fclose(file);
  std::erase(text, '\r');
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The start of the last `lines` lines: just past the line break before them, or the text's start.
  std::size_t at = text.size();
  for (int n = 0; n < lines && at != 0; ++n) {
    const std::size_t line_break = text.rfind('\n', at - 1);
    at = line_break == std::string::npos ? 0 : line_break;
  }
  if (at != 0) ++at;
  return text.substr(at);
}

bool start_game_process(const GamePaths& paths, std::string& message, int& pid) {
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
  int error = 0;
  if (!start_process(paths.runner_path, {for_the_game(paths.game_dir / boot_file_name)}, options, pid, error)) {
    message = "The game could not be started (" + system_error_reason(error) + ").";
    return false;
  }
  return true;
}

bool start_game(const GamePaths& paths, std::string& message, bool wait) {
  int pid = 0;
  if (!start_game_process(paths, message, pid)) return false;
  if (wait) message = game_end_message(wait_for_process_end(pid), game_log_path(paths));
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

bool GameWatch::start(const GamePaths& paths, std::string& message) {
  if (running_) {
    message = "The game is running already.";
    return false;
  }
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    failure_ = {};
    message_.clear();
    stop_asked_ = stopped_ = false;
  }
  int pid = 0;
  if (!start_game_process(paths, message, pid)) return false;
  {
    std::lock_guard lock(mutex_);
    pid_ = pid;
  }
  running_ = true;
  const fs::path log = game_log_path(paths);
  auto wait = [this, pid, log] {
    // The id is let go of only once the watch no longer hands it to stop().
    const ProcessEnd end = wait_for_process_end(pid, [this] {
      std::lock_guard lock(mutex_);
      pid_ = 0;
    });
    std::lock_guard lock(mutex_);
    if (stop_asked_) {
      stopped_ = true;  // ended on the player's word: no error to report
    } else if (std::string message = game_end_message(end, log); !message.empty()) {
      message_ = message;
      failure_ = {message, log, log_tail(log, failure_log_lines)};
    }
    running_ = false;
  };
  try {
    thread_ = std::thread(wait);
  } catch (const std::system_error&) {
    wait();  // no thread for the watch: the window waits for the game itself
  }
  return true;
}

void GameWatch::start_watch(const GamePaths& paths) {
  std::string message;
  if (!start(paths, message)) {
    std::lock_guard lock(mutex_);
    message_ = message;
  }
}

bool GameWatch::stop() {
  std::lock_guard lock(mutex_);
  if (pid_ == 0) return false;
  stop_asked_ = true;
  return end_process(pid_);
}

std::string GameWatch::take_message() {
  std::lock_guard lock(mutex_);
  return std::exchange(message_, {});
}

bool GameWatch::take_stopped() {
  std::lock_guard lock(mutex_);
  return std::exchange(stopped_, false);
}

GameFailure GameWatch::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

PlayOutcome play_from_window(const SettingsStore& settings, const GamePaths& paths, GameWatch& watch) {
  const bool close = settings.get("launcher.close_on_play") == "1";
  const bool reopen = close && settings.get("launcher.reopen_after_game") != "0";
  std::string message;
  if (reopen) {
    // A start that fails leaves the window as it is, with the reason, rather than hiding it for nothing.
    if (!watch.start(paths, message)) {
      post_failure(message);
      return PlayOutcome::Failed;
    }
    return PlayOutcome::Watching;
  }
  // With the window staying, the watch follows the game so its end is reported as after a hidden one.
  const bool started = close ? start_game(paths, message, false) : watch.start(paths, message);
  if (!started) {
    post_failure(message);
    return PlayOutcome::Failed;
  }
  post_status("The game is starting...");
  return close ? PlayOutcome::Quit : PlayOutcome::Started;
}
