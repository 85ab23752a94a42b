// KorvoLauncher --install IMAGE, run as a program the way a terminal or a script runs it.
#include "iso_fixtures.h"
#include "platform/text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this for the program to declare. Passing it to posix_spawn hands the child the
// test's own environment, including BRNX_ROOT, which the fixture sets before any launcher starts.
extern char** environ;

namespace {

// status keeps the raw word from waitpid, not an exit code, so it has to go through the W macros
// as wait_for does.
struct LauncherRun {
  pid_t pid = -1;
  int status = -1;
};

// Starts the launcher with stdout and stderr going to files; stdin is /dev/null.
LauncherRun start_launcher(const fs::path& image, const fs::path& out, const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC empties what an earlier run in the same test left, so out() and err() show the latest
  // launcher's text alone.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv holds bare pointers into program and image_text, so both strings are named variables that
  // live until the spawn has returned.
  const std::string program = (build_dir() / "KorvoLauncher").string();
  const std::string image_text = image.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--install"),
                  const_cast<char*>(image_text.c_str()), nullptr};
  LauncherRun run;
  // EXPECT and not ASSERT, because ASSERT returns nothing and this function has a value to return.
  EXPECT_EQ(posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Gives the exit code, or -1 when a signal ended the launcher. A test that expects 1 after SIGINT
// therefore also proves that the launcher caught the signal and exited by itself.
int wait_for(LauncherRun& run) {
  waitpid(run.pid, &run.status, 0);
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

// Gives each test a game root of its own. The tests look for the launcher's settings.ini and game
// folder directly below it, next to the captured out.txt and err.txt.
class InstallWay : public ::testing::Test {
 protected:
  InstallWay() : root_env_("BRNX_ROOT", temp_.path().c_str()), settings_env_("BRNX_SETTINGS", nullptr) {}

  // The name serves for both the source tree and the image. The tree stays on disk, so a test can
  // compare installed files with what went into the image.
  fs::path disc(const std::string& name, const std::function<void(const fs::path&)>& fill) {
    const fs::path tree = temp_ / "trees" / name;
    fs::create_directories(tree);
    fill(tree);
    const fs::path image = temp_ / "images" / name;
    fs::create_directories(image.parent_path());
    make_iso(tree, image);
    return image;
  }
  // Runs to the end; the exit code, with stdout and stderr kept.
  int install(const fs::path& image) {
    LauncherRun run = start_launcher(image, temp_ / "out.txt", temp_ / "err.txt");
    return wait_for(run);
  }
  std::string out() { return read_text_file(temp_ / "out.txt"); }
  std::string err() { return read_text_file(temp_ / "err.txt"); }
  // "(none)" means there is no iso line; an empty string means the line is there without a value.
  // The search starts with a line feed so that it matches a whole key, and 7 is the length of the
  // searched text. In "[game]\niso = /a.iso\n" at is 6, the value starts at 13, the next line feed
  // is at 19, and 19 - 6 - 7 gives the 6 characters of the path.
  std::string recorded_image() {
    const std::string settings = read_text_file(temp_ / "settings.ini");
    const std::size_t at = settings.find("\niso = ");
    return at == std::string::npos ? "(none)" : settings.substr(at + 7, settings.find('\n', at + 1) - at - 7);
  }

  // Declared before the two ScopedEnv members because root_env_ takes its path while being built.
  // They are also destroyed first, while the folder still exists.
  TempFolder temp_;
  ScopedEnv root_env_;
  ScopedEnv settings_env_;
};

TEST_F(InstallWay, a_good_image_is_installed_and_recorded) {
  const fs::path image = disc("good.iso", write_supported_disc);
  EXPECT_EQ(install(image), 0) << err();
  EXPECT_EQ(out(), "The game is installed.\n");
  EXPECT_EQ(err(), "");  // not a terminal: no progress
  EXPECT_EQ(recorded_image(), image.string());
  EXPECT_EQ(read_text_file(temp_ / "game" / "SLES_509.18"), read_text_file(temp_ / "trees" / "good.iso" / "SLES_509.18"));
}

TEST_F(InstallWay, a_relative_image_path_is_recorded_in_full) {
  const fs::path image = disc("good.iso", write_supported_disc);
  const fs::path before = fs::current_path();
  // The child inherits the working directory at the spawn, so the bare name resolves inside
  // images. The directory is put back before the checks, since the whole test process shares it
  // and this one is temporary.
  fs::current_path(image.parent_path());
  const int code = install("good.iso");
  fs::current_path(before);
  EXPECT_EQ(code, 0) << out() << err();
  EXPECT_EQ(recorded_image(), image.string());
}

TEST_F(InstallWay, an_image_whose_path_cannot_be_recorded_is_not_a_plain_success) {
  const fs::path image = disc("line\nfeed.iso", write_supported_disc);
  // The files are in place, yet the exit code is 1, so a script can tell that the game will not
  // find its image.
  EXPECT_EQ(install(image), 1);
  EXPECT_EQ(out(),
            "The game is installed. The image's path holds a line feed, which settings.ini cannot hold, so the game "
            "will not find the image: rename it and install again.\n");
  EXPECT_TRUE(fs::exists(temp_ / "game" / "SLES_509.18"));
  EXPECT_EQ(recorded_image(), "");
}

TEST_F(InstallWay, a_refused_image_prints_the_reason_and_writes_nothing) {
  // The boot file name SLUS_203.12 appears in the message as SLUS-20312: the underscore becomes a
  // hyphen and the dot goes.
  const fs::path image = disc("other.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLUS_203.12"));
  });
  EXPECT_EQ(install(image), 1);
  EXPECT_EQ(out(), "This is a disc of another game or region: SLUS-20312. The port needs the PAL disc, SLES-50918.\n");
  EXPECT_FALSE(fs::exists(temp_ / "game"));
  // Empty and not "(none)": settings.ini has an iso line without a value even after a refusal.
  EXPECT_EQ(recorded_image(), "");
}

TEST_F(InstallWay, an_image_cut_short_exits_non_zero_as_incomplete_and_keeps_the_recorded_image) {
  // A complete install comes first, so that there is a recorded image which the failed one could
  // wrongly replace.
  const fs::path good = disc("good.iso", write_supported_disc);
  ASSERT_EQ(install(good), 0) << err();
  const fs::path cut = disc("cut.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "ZZ_LAST.BIN", random_bytes(5 * 1024 * 1024));
  });
  const std::uintmax_t whole = fs::file_size(cut);
  // Takes 2 MiB off the end, while the volume size stored inside the image still tells the full
  // length that the message quotes.
  fs::resize_file(cut, whole - 2 * 1024 * 1024);
  EXPECT_EQ(install(cut), 1);
  EXPECT_EQ(out(), "The image is incomplete (still being copied, or a cut download): it holds " +
                       format_megabytes(whole - 2 * 1024 * 1024) + " of the " + format_megabytes(whole) +
                       " of its volume.\n");
  EXPECT_EQ(recorded_image(), good.string());
}

TEST_F(InstallWay, ctrl_c_during_the_copy_cancels_it) {
  const fs::path image = disc("large.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "SLES_509.18", "boot");
    write_sparse_file(tree / "ZZ_LARGE.BIN", 600ull * 1024 * 1024);
  });
  LauncherRun run = start_launcher(image, temp_ / "out.txt", temp_ / "err.txt");
  // Files are copied several at a time: interrupt once the boot file is in place and the large one has begun.
  const fs::path part = temp_ / "game" / "ZZ_LARGE.BIN.part", boot = temp_ / "game" / "SLES_509.18";
  // Polls without a pause, because the part file exists just while the large file is being copied.
  ASSERT_TRUE(wait_until([&] { return fs::exists(part) && fs::exists(boot); }, std::chrono::seconds(60),
                         std::chrono::milliseconds(0)))
      << out() << err();
  kill(run.pid, SIGINT);
  // 1 and not -1, so the launcher turned the signal into a cancel and ended normally.
  EXPECT_EQ(wait_for(run), 1);
  EXPECT_EQ(out(), "The install stopped: cancelled.\n");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(temp_ / "game" / "ZZ_LARGE.BIN"));
  EXPECT_EQ(read_text_file(boot), "boot");
  EXPECT_EQ(recorded_image(), "");
}

TEST_F(InstallWay, progress_goes_to_stderr_on_a_terminal) {
  const fs::path image = disc("good.iso", write_supported_disc);
  std::string output;
  // script gives the launcher a terminal for all three streams and copies what it shows to stdout.
  const std::string tty_command = "script -qec " +
                                  shell_quote((build_dir() / "KorvoLauncher").string() + " --install " +
                                              shell_quote(image.string())) +
                                  " /dev/null";
  // With -e, script exits with the launcher's own code. The image path is quoted twice, once for
  // the shell that script starts and once more, within the whole command, for the shell that
  // starts script.
  ASSERT_EQ(run_shell(tty_command, &output), 0) << output;
  EXPECT_NE(output.find("100 %"), std::string::npos) << output;
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_NE(output.find("The game is installed.\r\n"), std::string::npos) << output;
}

}  // namespace
