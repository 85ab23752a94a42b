// One launcher at a time on a game root: the lock's turns, the request to come forward and its answer,
// each side played by a FileLock of this process (two of them exclude each other as two processes do).
#include "app/single_launcher.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SingleLauncher, a_second_window_is_answered_by_the_first_and_a_first_that_ends_leaves_the_turn) {
  TempFolder root;
  const fs::path request = root / front_request_name;
  FileLock first;
  ASSERT_EQ(take_window_turn(first, root.path(), 1.0), LauncherTurn::ours);
  EXPECT_TRUE(first.held());

  // A second window asks to come forward; a second started to play (Steam's shortcut) asks for that too.
  for (const FrontRequest asked : {FrontRequest::front, FrontRequest::play}) {
    std::atomic<int> woken{0};
    FrontRequestWatch watch(root.path(), [&] { ++woken; });
    std::atomic<FrontRequest> taken{FrontRequest::none};
    std::thread window([&] {  // the first launcher's window turns, as its loop would
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (taken == FrontRequest::none && std::chrono::steady_clock::now() < end) {
        taken = watch.take();
        std::this_thread::sleep_for(10ms);
      }
    });
    FileLock second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(take_window_turn(second, root.path(), 5.0, asked), LauncherTurn::brought_forward);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "answered within a few polls";
    window.join();
    EXPECT_EQ(taken.load(), asked);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(fs::exists(request)) << "taken by the first";
    EXPECT_EQ(watch.take(), FrontRequest::none) << "once per request";
  }

  // Nobody looks for requests: the second says so after its wait and leaves no request behind.
  FileLock second;
  EXPECT_EQ(take_window_turn(second, root.path(), 0.3), LauncherTurn::no_answer);
  EXPECT_FALSE(fs::exists(request));

  // The first ends while the second waits (a restart after an update): the second takes the turn.
  std::thread ending([&] {
    std::this_thread::sleep_for(200ms);
    first.unlock();
  });
  EXPECT_EQ(take_window_turn(second, root.path(), 5.0), LauncherTurn::ours);
  ending.join();
  EXPECT_TRUE(second.held());
  EXPECT_FALSE(fs::exists(request)) << "its own request is not left for itself";
}

TEST(SingleLauncher, a_way_waits_for_the_first_to_close_and_gives_up_after_its_wait) {
  TempFolder root;
  FileLock first;
  ASSERT_EQ(first.try_lock(root / launcher_lock_name), LockStatus::locked);
  int told = 0;
  FileLock way;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(take_way_turn(way, root.path(), 0.4, [&] { ++told; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(told, 1) << "said once";
  EXPECT_FALSE(way.held());

  std::thread closing([&] {
    std::this_thread::sleep_for(200ms);
    first.unlock();
  });
  told = 0;
  EXPECT_TRUE(take_way_turn(way, root.path(), 10.0, [&] { ++told; }));
  closing.join();
  EXPECT_TRUE(way.held());
  EXPECT_EQ(told, 1);

  // A root where no lock file can be made does not stop a way.
  FileLock unusable;
  EXPECT_TRUE(take_way_turn(unusable, root / "no such folder", 0.1, {}));
}

}  // namespace
