// Starting the game's program with the boot file, its output into logs/game.log, and the watch that
// waits for it on a thread of its own while the window is hidden. Also what the PLAY button decides.
#pragma once

#include "game/game_paths.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

class SettingsStore;

struct ProcessEnd;

// Starts the game; with `wait`, returns after its process has ended, with `message` empty after a clean
// exit and saying how it ended otherwise (a crash must not look like a normal close). On false `message`
// says why it did not start.
bool start_game(const GamePaths& paths, std::string& message, bool wait);
// Starts the game's process without waiting for it; on false `message` says why it did not start.
bool start_game_process(const GamePaths& paths, std::string& message, int& pid);
// Where the game's output goes: logs/game.log of the game root, made absolute (the path is shown whole).
std::filesystem::path game_log_path(const GamePaths& paths);
// "" for exit code 0, else "The game ended with an error (exit code 3). Its output is in LOG." or the
// same with "signal 11: Segmentation fault".
std::string game_end_message(const ProcessEnd& end, const std::filesystem::path& log);
// The last `lines` lines of a log (at most its last 16 KiB are read), without a final line break; empty
// when it cannot be read.
std::string log_tail(const std::filesystem::path& log, int lines);

// How the latest watched game ended with an error: its log and the log's last lines, kept until the
// next start so a page can show them.
struct GameFailure {
  std::string message;
  std::filesystem::path log;
  std::string log_lines;
};

// Runs one watched game at a time: started on the window's thread, waited for on a thread of its own.
// Owned by the window for the whole run.
class GameWatch {
 public:
  // Lines of the log kept after a game that ended with an error.
  static constexpr int failure_log_lines = 8;

  ~GameWatch();
  // Starts the game and its watch (joining an earlier, finished one first); on false `message` says why
  // it did not start. Never while running().
  bool start(const GamePaths& paths, std::string& message);
  // start() whose failure is left for take_message().
  void start_watch(const GamePaths& paths);
  // True from a start until the game's process has ended.
  bool running() const { return running_.load(); }
  // Ends the running game (the player asked); its end then reads "The game was stopped." False when no
  // game runs or it could not be ended.
  bool stop();
  // The error of a watched start that failed or of a game that ended with an error, emptied by the reading.
  std::string take_message();
  // True (once) when the game ended because stop() ended it.
  bool take_stopped();
  // The latest game's error end, empty after a clean one; reset by the next start.
  GameFailure failure() const;

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  int pid_ = 0;  // the running game's, 0 once it has ended (under mutex_)
  bool stop_asked_ = false;
  bool stopped_ = false;
  std::string message_;
  GameFailure failure_;
};

// What the PLAY button did, for the window to act on.
enum class PlayOutcome {
  Watching,  // the game runs on the watch: hide the window until it ends
  Started,   // the game runs on the watch and the window stays ("The game is starting..." posted)
  Quit,      // started, and the launcher is to close
  Failed,    // not started; the reason is on the status line
};

PlayOutcome play_from_window(const SettingsStore& settings, const GamePaths& paths, GameWatch& watch);
