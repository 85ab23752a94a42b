// Starting the game's program with the boot file, its output into logs/game.log, and the watch that
// waits for it on a thread of its own while the window is hidden. Also what the PLAY button decides.
#pragma once

#include "game/game_paths.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class SettingsStore;

struct ProcessEnd;

// Starts the game; with `wait`, returns after its process has ended, with `message` empty after a clean
// exit and saying how it ended otherwise (a crash must not look like a normal close). On false `message`
// says why it did not start.
bool start_game(const GamePaths& paths, std::string& message, bool wait);
// "" for exit code 0, else "The game ended with an error (exit code 3). Its output is in logs/game.log."
// or the same with "signal 11: Segmentation fault".
std::string game_end_message(const ProcessEnd& end);

// Runs one watched game at a time on its own thread. Owned by the window for the whole run.
class GameWatch {
 public:
  ~GameWatch();
  // Starts the game on the watch thread (joining an earlier, finished one first).
  void start_watch(const GamePaths& paths);
  // True from start_watch until the game's process has ended or its start failed.
  bool running() const { return running_.load(); }
  // The error of a watched start that failed or of a game that ended with an error, emptied by the reading.
  std::string take_message();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::string message_;
};

// What the PLAY button did, for the window to act on.
enum class PlayOutcome {
  Watching,  // the game runs on the watch: hide the window until it ends
  Started,   // started without a watch; the window stays ("The game is starting..." posted)
  Quit,      // started, and the launcher is to close
  Failed,    // not started; the reason is on the status line
};

PlayOutcome play_from_window(const SettingsStore& settings, const GamePaths& paths, GameWatch& watch);
