// One launcher at a time on a game root. Each holds a lock on a file in the root for its whole run (the
// system drops it when the holder ends, killed or not, so a crash never leaves it held). A second window
// launcher asks the first to come to the front (a small request file the first looks for four times a
// second, on a thread of its own) and ends; a way that changes files waits a few seconds for the first
// to close, then refuses with a message.
#pragma once

#include "platform/file_lock.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr const char* launcher_lock_name = "launcher.lock";
inline constexpr const char* front_request_name = "launcher.front";

// What a second launcher asked the first for: to come to the front, or also to start the game (the
// second was Steam's shortcut, --play).
enum class FrontRequest { none, front, play };

enum class LauncherTurn {
  ours,             // the lock is held: this launcher is the only one
  brought_forward,  // another launcher runs and took the request to come to the front
  no_answer,        // another launcher holds the lock but did not answer in time
  unlocked,         // the lock file cannot be made (a read-only root): the launcher runs without it
};

// For a window launcher. While another holds the lock, leaves it a request to come forward and waits at
// most `wait_seconds` for it to take the request (brought_forward) or to end (then ours: the one that
// restarts itself after an update ends a moment after starting its successor).
LauncherTurn take_window_turn(FileLock& lock, const std::filesystem::path& root, double wait_seconds,
                              FrontRequest asked = FrontRequest::front);

// For a way that changes files: the lock, waiting at most `wait_seconds` while another launcher holds it;
// `on_wait` is called once when it has to wait. False when the other still runs (an unusable lock file
// does not stop the way).
bool take_way_turn(FileLock& lock, const std::filesystem::path& root, double wait_seconds,
                   const std::function<void()>& on_wait);

// The first launcher's side: looks for a request to come forward; `on_request` (any thread) wakes the
// window, which then calls take().
class FrontRequestWatch {
 public:
  static constexpr double poll_seconds = 0.25;
  FrontRequestWatch(std::filesystem::path root, std::function<void()> on_request);
  ~FrontRequestWatch();
  FrontRequestWatch(const FrontRequestWatch&) = delete;
  FrontRequestWatch& operator=(const FrontRequestWatch&) = delete;
  // Each request seen, once, which it also removes (the asking launcher then knows it was heard); none
  // while there is none.
  FrontRequest take();

 private:
  std::filesystem::path request_;
  std::function<void()> on_request_;
  std::atomic<bool> seen_{false};
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::thread thread_;
};
