/*
 * Settles which launcher owns a root with a file lock, and uses a small request file as the
 * message between two of them. The asker writes the file and polls; the holder's watch thread
 * notices it and calls on_request, and take() deletes it. That deletion is the answer the asker
 * waits for.
 */
#include "app/single_launcher.h"

#include "platform/files.h"

#include <chrono>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto retry_interval = std::chrono::milliseconds(50);

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

constexpr std::string_view play_request_text = "come to the front and play\n";

LauncherTurn take_window_turn(FileLock& lock, const fs::path& root, double wait_seconds, FrontRequest asked) {
  const fs::path request = root / front_request_name;
  LockStatus status = lock.try_lock(root / launcher_lock_name);
  if (status == LockStatus::failed) return LauncherTurn::unlocked;
  if (status == LockStatus::busy) {
    write_file_replacing(request, asked == FrontRequest::play ? play_request_text : "come to the front\n");
    const auto deadline = after(wait_seconds);
    while (status == LockStatus::busy) {
      // Looked at before the deadline, so a request taken during the last sleep still counts as
      // answered.
      if (!exists_as_file(request)) return LauncherTurn::brought_forward;
      if (Clock::now() >= deadline) {
        // Withdrawn, or the holder could still act on it after this asker has given up.
        remove_file(request);
        return LauncherTurn::no_answer;
      }
      std::this_thread::sleep_for(retry_interval);
      status = lock.try_lock(root / launcher_lock_name);
    }
    if (status == LockStatus::failed) return LauncherTurn::unlocked;
  }
  remove_file(request);  // one left by an asker that ended, or ours once the other had gone
  return LauncherTurn::ours;
}

bool take_way_turn(FileLock& lock, const fs::path& root, double wait_seconds, const std::function<void()>& on_wait) {
  const auto deadline = after(wait_seconds);
  for (bool told = false;; told = true) {
    const LockStatus status = lock.try_lock(root / launcher_lock_name);
    // A lock that failed counts as a turn as well; only busy waits. The lock is tried before the
    // clock is read, so a limit of 0 still gets one try.
    if (status != LockStatus::busy) return true;
    if (Clock::now() >= deadline) return false;
    if (!told && on_wait) on_wait();
    std::this_thread::sleep_for(retry_interval);
  }
}

FrontRequestWatch::FrontRequestWatch(fs::path root, std::function<void()> on_request)
    : request_(std::move(root) / front_request_name), on_request_(std::move(on_request)) {
  try {
    thread_ = std::thread([this] {
      std::unique_lock guard(mutex_);
      // The wait lets go of the mutex and ends early once stopping_ is set; a timeout gives false
      // and runs one poll.
      while (!stop_signal_.wait_for(guard, std::chrono::duration<double>(poll_seconds), [this] { return stopping_; })) {
        // While seen_ is set the file is left alone, so one request wakes the window once.
        if (seen_.load() || !exists_as_file(request_)) continue;
        seen_ = true;
        if (on_request_) on_request_();
      }
    });
  } catch (const std::system_error&) {
    // Without a thread a second launcher gets no answer: it says so and ends, and this one goes on.
  }
}

FrontRequestWatch::~FrontRequestWatch() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (thread_.joinable()) thread_.join();
}

FrontRequest FrontRequestWatch::take() {
  if (!seen_.load()) return FrontRequest::none;
  std::string text;
  read_whole_file(request_, text, 256);
  // Removed before seen_ is cleared; the other way round, the thread could report the same file
  // twice.
  remove_file(request_);
  seen_ = false;
  return text == play_request_text ? FrontRequest::play : FrontRequest::front;
}
