// Processes, dialogs and the desktop shell as Linux provides them.
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/spawn_actions_posix.h"
#include "platform/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Processes, run_and_wait_returns_the_exit_code_or_minus_one_at_once) {
  EXPECT_EQ(run_and_wait("/bin/sh", {"-c", "exit 7"}), 7);
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(run_and_wait("/nonexistent/program", {}), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // Arguments are passed as they are: nothing in them reaches a shell.
  TempFolder dir;
  EXPECT_EQ(run_and_wait("/bin/touch", {(dir / "a; touch b").string()}), 0);
  EXPECT_TRUE(fs::exists(dir / "a; touch b"));
  EXPECT_FALSE(fs::exists(dir / "b"));
}

// A started program gets no descriptor of the launcher's beyond its standard three, even one opened
// without close-on-exec (a download's file, a network socket of a library).
TEST(Processes, a_started_program_inherits_no_descriptors) {
  const int open_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open_fd, 3);
  const std::string check = "test ! -e /proc/self/fd/" + std::to_string(open_fd);
  EXPECT_EQ(run_and_wait("/bin/sh", {"-c", check}), 0);
  TempFolder dir;
  ProcessOptions options;
  options.output_file = dir / "out";
  int pid = 0, error = 0;
  ASSERT_TRUE(start_process("/bin/sh", {"-c", check + " && echo clean"}, options, pid, error));
  EXPECT_EQ(wait_for_process(pid), 0);
  EXPECT_EQ(read_text_file(dir / "out"), "clean\n") << "the output still reaches the file";
  ::close(open_fd);
}

// The same on a glibc older than 2.34, where each open descriptor gets a close action of its own.
TEST(Processes, the_older_glibcs_close_actions_leave_only_the_standard_three) {
  const int open_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open_fd, 3);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  add_close_open_descriptors(&actions);
  const std::string check = "test ! -e /proc/self/fd/" + std::to_string(open_fd) +
                            " && test -e /proc/self/fd/0 && test -e /proc/self/fd/1 && test -e /proc/self/fd/2";
  const char* argv[] = {"/bin/sh", "-c", check.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept descriptor " << open_fd;
  ::close(open_fd);
}

TEST(Processes, start_detached_runs_in_the_programs_folder_and_does_not_wait) {
  TempFolder dir;
  // The program goes on only once "go" exists, which the test makes after the start has returned: a start
  // that waited for it would return only after its 10 s, and nothing would be written.
  write_text_file(dir / "prog", "#!/bin/sh\nfor i in $(seq 100); do [ -e go ] && break; sleep 0.1; done\n"
                                "[ -e go ] && pwd > where\n");
  fs::permissions(dir / "prog", fs::perms::owner_all);
  EXPECT_TRUE(start_detached(dir / "prog", {}));
  write_text_file(dir / "go", "");
  EXPECT_TRUE(wait_until([&] { return !read_text_file(dir / "where").empty(); }, std::chrono::seconds(15)));
  EXPECT_EQ(read_text_file(dir / "where"), dir.path().string() + "\n");
  EXPECT_FALSE(start_detached(dir / "missing", {}));

  // A program named relative to the launcher's working folder is still found from its own folder.
  fs::remove(dir / "where");
  fs::remove(dir / "go");
  const fs::path launched_in = fs::current_path();
  fs::current_path(dir.path().parent_path());
  const bool started = start_detached(dir.path().filename() / "prog", {});
  fs::current_path(launched_in);
  EXPECT_TRUE(started);
  write_text_file(dir / "go", "");
  EXPECT_TRUE(wait_until([&] { return !read_text_file(dir / "where").empty(); }, std::chrono::seconds(15)));
  EXPECT_EQ(read_text_file(dir / "where"), dir.path().string() + "\n");
}

TEST(Dialogs, use_zenity_from_path_and_answer_no_without_it) {
  TempFolder dir;
  write_text_file(dir / "card.ps2", "x");
  // A stand-in zenity: records its arguments; says Yes, and picks card.ps2.
  write_text_file(dir / "bin" / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (dir / "args").string() +
                                              "\ncase \"$1\" in --question) exit 0;; esac\necho " +
                                              (dir / "card.ps2").string() + "\n");
  fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
  {
    ScopedEnv path("PATH", (dir / "bin").c_str());
    EXPECT_TRUE(ask_yes_no("Delete", "Empty slot 3?"));
    EXPECT_EQ(read_text_file(dir / "args"), "--question\n--title=Delete\n--text=Empty slot 3?\n--no-markup\n");
    EXPECT_EQ(pick_memory_card_file(), dir / "card.ps2");
    EXPECT_NE(read_text_file(dir / "args").find("--title=Choose a PCSX2 memory card"), std::string::npos);
  }
  ScopedEnv path("PATH", (dir / "empty").c_str());
  EXPECT_FALSE(ask_yes_no("Delete", "Empty slot 3?"));
  EXPECT_EQ(pick_mod_file(), fs::path());
}

TEST(Shell, open_in_shell_creates_the_folder_and_hands_it_to_xdg_open_as_one_argument) {
  TempFolder dir;
  write_text_file(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " + (dir / "opened.tmp").string() +
                                                "\nmv " + (dir / "opened.tmp").string() + " " + (dir / "opened").string() + "\n");
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str());
  const fs::path folder = dir / "saves; rm -rf x" / "backups";
  EXPECT_TRUE(open_in_shell(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(wait_until([&] { return fs::exists(dir / "opened"); }));
  EXPECT_EQ(read_text_file(dir / "opened"), "1|" + folder.string() + "|");
}

}  // namespace
