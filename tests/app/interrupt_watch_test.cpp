// The console's events as the Windows program takes them: Ctrl+C and Ctrl+Break ask the way to cancel;
// closing the console, logging off and shutting down ask the same and hold the process (which Windows
// ends as soon as the routine returns) until the way has wound down, within the few seconds given.
#include "app/interrupt_watch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(InterruptWatch, ctrl_c_and_break_ask_to_cancel_and_return_at_once) {
  for (DWORD event : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT)}) {
    InterruptWatch watch;
    EXPECT_FALSE(watch.wait(10)) << "nothing asked yet";
    EXPECT_TRUE(console_control_event(event)) << event;
    EXPECT_TRUE(watch.wait(0)) << event;
    EXPECT_FALSE(watch.wait(10)) << "one event, one cancel";
  }
}

TEST(InterruptWatch, close_logoff_and_shutdown_hold_the_process_until_the_way_wound_down) {
  for (DWORD event : {DWORD(CTRL_CLOSE_EVENT), DWORD(CTRL_LOGOFF_EVENT), DWORD(CTRL_SHUTDOWN_EVENT)}) {
    std::atomic<bool> returned{false};
    std::thread console;
    {
      std::optional<InterruptWatch> watch(std::in_place);
      console = std::thread([&] {
        console_control_event(event);
        returned = true;
      });
      EXPECT_TRUE(watch->wait(5000)) << "the way is asked to cancel, " << event;
      std::this_thread::sleep_for(300ms);  // the way winding its job down
      EXPECT_FALSE(returned) << "the process is held while the job winds down, " << event;
      watch.reset();  // the way is done
    }
    const auto start = std::chrono::steady_clock::now();
    console.join();
    EXPECT_TRUE(returned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "let go once the way is done, " << event;
  }
}

TEST(InterruptWatch, a_way_that_does_not_end_is_held_no_longer_than_the_grace) {
  InterruptWatch watch;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(console_control_event(CTRL_CLOSE_EVENT));
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_GT(held, 4s);
  EXPECT_LT(held, 6s) << "Windows ends the process after about 5 seconds whatever the routine does";
  EXPECT_TRUE(watch.wait(0));
}

}  // namespace
