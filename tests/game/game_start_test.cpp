#include "game/game_start.h"
#include "platform/names.h"
#include "platform/text.h"

#include "settings/settings_store.h"
#include "support/test_support.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

GamePaths installed_game(const TempFolder& root) {
  GamePaths paths;
  paths.root = root.path();
  paths.game_dir = root / "game";
  paths.settings_path = root / "settings.ini";
  paths.runner_path = install_fake_game(root.path());
  return paths;
}

TEST(StartGame, starts_the_program_with_the_boot_file_and_logs_its_output) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  write_text_file(root / "logs" / "game.log", "an older run's log that must go\n");
  ScopedEnv unset("BRNX_SETTINGS", nullptr);
  std::string message;
  // The record and the log are read right after this call, so with true as the last argument it
  // must not return before the program has ended.
  ASSERT_TRUE(start_game(paths, message, true)) << message;
  const std::string record = read_text_file(root / "bin" / "standin-record.txt");
  EXPECT_EQ(record, "arg=" + path_to_utf8(paths.runner_path) + "\narg=" + path_to_utf8(root / "game" / "SLES_509.18") +
                        "\ncwd=" + path_to_utf8(root / "bin") + "\nBRNX_SETTINGS=(unset)\n");
  std::string log = read_text_file(root / "logs" / "game.log");
  std::erase(log, '\r');  // the stand-in writes text lines as its platform does
  // Comparing the whole text also proves that the older run's line is gone: the log is replaced,
  // not appended to.
  EXPECT_EQ(log, "standin: to stdout\nstandin: to stderr\n");
}

TEST(StartGame, passes_a_settings_file_other_than_the_default) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  // This file is never created; only its path has to reach the game.
  paths.settings_path = root / "elsewhere" / "my.ini";
  std::string message;
  ASSERT_TRUE(start_game(paths, message, true)) << message;
  EXPECT_NE(read_text_file(root / "bin" / "standin-record.txt").find("BRNX_SETTINGS=" + paths.settings_path.string()),
            std::string::npos);
  EXPECT_EQ(getenv("BRNX_SETTINGS"), nullptr) << "the launcher's own environment stays as it was";
}

// BRNX_ROOT and BRNX_SETTINGS may be relative to where the launcher was started; the game runs in
// its own folder, so it must get paths that still hold from there.
TEST(StartGame, a_relative_game_root_still_reaches_the_game_whole) {
  TempFolder root;
  GamePaths absolute = installed_game(root);
  const fs::path before = fs::current_path();
  fs::current_path(root.path().parent_path());
  // With the root at /tmp/abc, the current folder is now /tmp and the root is just "abc". Passed
  // on unchanged, "abc/game" would be looked up from the game's own folder as
  // /tmp/abc/bin/abc/game, which doesn't exist.
  const fs::path relative_root = root.path().filename();
  GamePaths paths;
  paths.root = relative_root;
  paths.game_dir = relative_root / "game";
  paths.settings_path = relative_root / "my.ini";
  paths.runner_path = relative_root / "bin" / absolute.runner_path.filename();
  std::string message;
  const bool started = start_game(paths, message, true);
  // The current folder is restored before the assertion, because a failing ASSERT leaves the
  // function at once and later tests would run from the wrong folder.
  fs::current_path(before);
  ASSERT_TRUE(started) << message;
  EXPECT_EQ(read_text_file(root / "bin" / "standin-record.txt"),
            "arg=" + absolute.runner_path.string() + "\narg=" + (root / "game" / "SLES_509.18").string() +
                "\ncwd=" + (root / "bin").string() + "\nBRNX_SETTINGS=" + (root / "my.ini").string() + "\n");
}

TEST(StartGame, refuses_with_the_reason) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  std::string message;

  // Each refusal changes one field of a fresh copy, so the message can only come from that field.
  GamePaths no_program = paths;
  no_program.runner_path.clear();
  EXPECT_FALSE(start_game(no_program, message, true));
  EXPECT_EQ(message, "The game's program (" + std::string(game_program_name) + ") was not found beside the launcher.");

  GamePaths not_installed = paths;
  not_installed.game_dir = root / "nothing";
  EXPECT_FALSE(start_game(not_installed, message, true));
  EXPECT_EQ(message, "The game files are not installed yet.");

  // The path is still set but its file is gone, so this failure comes from the system when the
  // program is launched. It goes last because it breaks the install the cases above share.
  fs::remove(paths.runner_path);
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(start_game(paths, message, true));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "no hang";
  // 2 is "no such file" both as errno and as a Windows error.
  EXPECT_EQ(message, "The game could not be started (" + std::string(system_error_word) + " 2: " + system_error_text(2) + ").");
}

TEST(GameWatch, running_spans_the_game_and_a_failed_start_leaves_its_message) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  const fs::path hold = root / "hold";
  write_text_file(hold, "");
  ScopedEnv held("STANDIN_HOLD", hold.c_str());
  GameWatch watch;
  watch.start_watch(paths);
  // Checked without waiting: the watch must count as running by the time start_watch returns, or a
  // caller polling it could take the game for ended before it began.
  EXPECT_TRUE(watch.running());
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "standin-record.txt"); })) << "the game did not start";
  EXPECT_TRUE(watch.running()) << "the game is still held";
  fs::remove(hold);
  EXPECT_TRUE(wait_until([&] { return !watch.running(); })) << "the game ended, the watch did not";
  EXPECT_EQ(watch.take_message(), "");

  fs::remove(paths.runner_path);  // deleted after the launcher started
  watch.start_watch(paths);
  EXPECT_TRUE(wait_until([&] { return !watch.running(); })) << "a failed start still counts as running";
  // start_watch reports no result to its caller, so a failed start has to arrive through the same
  // message as a bad ending.
  EXPECT_EQ(watch.take_message(),
            "The game could not be started (" + std::string(system_error_word) + " 2: " + system_error_text(2) + ").");
  EXPECT_EQ(watch.take_message(), "") << "reading empties it";
}

// A crash must not come back as "The game has closed.": the watch leaves how the game ended, the log's
// path whole and its last lines.
TEST(GameWatch, a_game_that_ends_with_an_error_leaves_how_it_ended_and_its_log) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  const fs::path log = fs::absolute(root / "logs" / "game.log").lexically_normal();
  EXPECT_EQ(game_log_path(paths), log);
  const std::string in_log = ". Its output is in " + path_to_utf8(log) + ".";
  struct Case {
    const char* variable;
    const char* value;
    std::string message;
  };
  const Case cases[] = {
      {"STANDIN_EXIT", "0", ""},
      {"STANDIN_EXIT", "3", "The game ended with an error (exit code 3)" + in_log},
#ifndef _WIN32  // Windows programs end by exit codes alone
      {"STANDIN_SIGNAL", "11", "The game ended with an error (signal 11: Segmentation fault)" + in_log},
#endif
  };
  for (const Case& c : cases) {
    // Scoped to one pass of the loop, so an exit code set for one case is gone before the next
    // case sets a signal.
    ScopedEnv how(c.variable, c.value);
    GameWatch watch;
    watch.start_watch(paths);
    ASSERT_TRUE(wait_until([&] { return !watch.running(); })) << c.value;
    EXPECT_EQ(watch.take_message(), c.message) << c.variable << "=" << c.value;
    const GameFailure failure = watch.failure();
    EXPECT_EQ(failure.message, c.message);
    // A clean end leaves an empty message, and the log fields are checked only for failures.
    if (c.message.empty()) continue;
    EXPECT_EQ(failure.log, log);
    EXPECT_EQ(failure.log_lines, "standin: to stdout\nstandin: to stderr") << "the log read after the game ended";
  }
}

// The player's stop ends the game at once, and its end is no error; a second start while one runs is
// refused; the next start forgets the last game's failure.
TEST(GameWatch, stop_ends_the_running_game_and_one_game_runs_at_a_time) {
  TempFolder root;
  GamePaths paths = installed_game(root);
  EXPECT_FALSE(GameWatch().stop()) << "nothing to stop";
  {
    ScopedEnv crash("STANDIN_EXIT", "3");
    GameWatch watch;
    watch.start_watch(paths);
    ASSERT_TRUE(wait_until([&] { return !watch.running(); }));
    EXPECT_FALSE(watch.failure().message.empty());
    const fs::path hold = root / "hold";
    write_text_file(hold, "");
    ScopedEnv held("STANDIN_HOLD", path_to_utf8(hold).c_str());
    std::string message;
    // Unlike start_watch, start gives its result and reason directly, which lets the refusal below
    // be checked at once. STANDIN_EXIT is still 3 here, so the empty message after the stop isn't
    // owed to a clean exit code being asked for.
    ASSERT_TRUE(watch.start(paths, message)) << message;
    EXPECT_TRUE(watch.failure().message.empty()) << "a new start, a clean slate";
    EXPECT_FALSE(watch.start(paths, message));
    EXPECT_EQ(message, "The game is running already.");
    ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "standin-record.txt"); }));
    EXPECT_TRUE(watch.stop());
    ASSERT_TRUE(wait_until([&] { return !watch.running(); })) << "the stop did not end the game";
    EXPECT_TRUE(fs::exists(hold)) << "ended by the stop, not by letting go";
    // Reading the stopped mark clears it, so one stop is reported a single time.
    EXPECT_TRUE(watch.take_stopped());
    EXPECT_FALSE(watch.take_stopped()) << "once";
    EXPECT_EQ(watch.take_message(), "") << "stopped, not crashed";
    EXPECT_TRUE(watch.failure().message.empty());
    EXPECT_FALSE(watch.stop()) << "ended already";
  }
}

TEST(LogTail, the_last_lines_of_a_log_from_its_last_16_KiB) {
  TempFolder root;
  // Blank lines at the end are dropped before lines are counted, and asking for more lines than
  // there are gives them all. In the long case the last 16384 bytes end in "\nlast line\n", 11
  // bytes, which leaves 16373 of the x's: the line cut by the limit is kept in part.
  const struct Case {
    std::string log;
    int lines;
    std::string tail;
  } cases[] = {
      {"a\nb\nc\n", 2, "b\nc"},
      {"a\nb\nc", 8, "a\nb\nc"},
      {"one\r\ntwo\r\n\r\n", 1, "two"},
      {"", 3, ""},
      {std::string(40000, 'x') + "\nlast line\n", 8, std::string(16 * 1024 - 11, 'x') + "\nlast line"},
  };
  for (const Case& c : cases) {
    write_text_file(root / "game.log", c.log);
    // Only the first 20 characters are printed on failure, to keep the 40000-character log out of
    // the test output.
    EXPECT_EQ(log_tail(root / "game.log", c.lines), c.tail) << c.log.substr(0, 20);
  }
  // A missing log gives an empty tail, the same as an empty one.
  EXPECT_EQ(log_tail(root / "gone.log", 8), "");
}

TEST(PlayFromWindow, the_two_settings_decide_between_watch_start_and_quit) {
  struct Case {
    const char* close_on_play;
    const char* reopen;
    PlayOutcome outcome;
  };
  // Only the value "0" for reopening leads to quitting, and an empty one counts as on. Closing on
  // play needs exactly "1": "yes" leaves the window open and the game merely started.
  const Case cases[] = {
      {"1", "1", PlayOutcome::Watching},
      {"1", "", PlayOutcome::Watching},
      {"1", "0", PlayOutcome::Quit},
      {"0", "1", PlayOutcome::Started},
      {"yes", "1", PlayOutcome::Started},
  };
  // Started games run on the watch; each case's own watch waits for its game at its end.
  TempFolder root;
  GamePaths paths = installed_game(root);
  for (const Case& c : cases) {
    SettingsStore settings;
    settings.load(root / "none.ini");
    settings.set("launcher.close_on_play", c.close_on_play);
    settings.set("launcher.reopen_after_game", c.reopen);
    GameWatch watch;
    // Cleared each time, so the text left by an earlier case can't satisfy the check below.
    post_status("");
    EXPECT_EQ(play_from_window(settings, paths, watch), c.outcome) << c.close_on_play << "/" << c.reopen;
    if (c.outcome != PlayOutcome::Watching) {
      EXPECT_EQ(status_line().text, "The game is starting...");
    }
  }
  SettingsStore settings;
  settings.load(root / "none.ini");
  settings.set("launcher.close_on_play", "0");
  GamePaths missing = paths;
  // The same refusal as from start_game, but here it must show in the status line and give Failed,
  // not Started.
  missing.runner_path.clear();
  GameWatch watch;
  EXPECT_EQ(play_from_window(settings, missing, watch), PlayOutcome::Failed);
  EXPECT_EQ(status_line().text, "The game's program (" + std::string(game_program_name) + ") was not found beside the launcher.");
}

}  // namespace
