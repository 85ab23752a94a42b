// "--install-mod" killed by SIGKILL at moments chosen by its progress (how much of the archive has
// reached Packs/.incoming, then how many files have been moved into Packs): every file in Packs must
// then be its old or its new content, whole, and the next start must leave no staging behind.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;  // path below Packs -> bytes

// Large textures, whose arrival the kills are timed by, among many small ones that make moving them
// into Packs take long enough to be caught.
constexpr int large_count = 64;
constexpr int texture_count = large_count + 1000;

std::string texture_name(int i) {
  char name[40];
  std::snprintf(name, sizeof name, "%016x-1.png", 0x7a03b91e0f470000u + unsigned(i));
  return name;
}

// The bytes of regular files below `folder` (0 while it is missing).
std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_error;
    const std::uint64_t size = it->is_regular_file(size_error) ? it->file_size(size_error) : 0;
    if (!size_error) total += size;
  }
  return total;
}

pid_t start_install(const fs::path& archive) {
  const std::string program = launcher_program().string(), option = "--install-mod", file = archive.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()), const_cast<char*>(file.c_str()),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start the launcher";
  return spawned == 0 ? pid : -1;
}

class InstallModKill : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored, of noise: the unpack writes as many bytes as the archive holds, and takes long enough to
    // be caught at each moment.
    for (int i = 0; i < texture_count; ++i) {
      const std::string name = texture_name(i);
      old_["replacements/" + name] = random_bytes(i < large_count ? 4096 : 32, 10000 + i);
      new_["replacements/" + name] = random_bytes(i < large_count ? 1 << 20 : 64, i);
      write_text_file(work_ / "tree/textures" / std::to_string(i % 8) / name, new_["replacements/" + name]);
    }
    old_["lang/fr.txt"] = "ancien";
    new_["lang/fr.txt"] = "nouveau";
    write_text_file(work_ / "tree/fr.txt", new_["lang/fr.txt"]);
    ASSERT_EQ(run_shell("cd " + shell_quote((work_ / "tree").string()) + " && zip -q -r -0 ../new.zip ."), 0);
    write_text_file(work_ / "notes.7z", "7z");
  }

  void put_old_packs() {
    fs::remove_all(root_ / "Packs");
    for (const auto& [path, bytes] : old_) write_text_file(root_ / "Packs" / path, bytes);
  }

  // Every file in Packs is one of the fixture's, old or new and whole; staging and ".tmp" files only
  // where `staging_allowed`.
  void expect_consistent(bool staging_allowed, const std::string& when) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_ / "Packs", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = fs::relative(it->path(), root_ / "Packs").generic_string();
      if (path.starts_with(".incoming")) {
        EXPECT_TRUE(staging_allowed) << path << " left " << when;
        continue;
      }
      if (it->is_directory()) continue;
      if (path.ends_with(".tmp")) {
        EXPECT_TRUE(staging_allowed) << path << " left " << when;
        continue;
      }
      const auto old = old_.find(path);
      ASSERT_NE(old, old_.end()) << "unexpected " << path << " " << when;
      const std::string now = read_text_file(it->path());
      EXPECT_TRUE(now == old->second || now == new_.at(path)) << path << " is neither old nor new " << when << " ("
                                                              << now.size() << " bytes)";
    }
    for (const auto& [path, bytes] : old_) EXPECT_TRUE(fs::exists(root_ / "Packs" / path)) << path << " gone " << when;
  }

  // How many of the large textures have their new size in Packs.
  int large_replaced() {
    int count = 0;
    for (int i = 0; i < large_count; ++i) {
      std::error_code ec;
      if (fs::file_size(root_ / "Packs/replacements" / texture_name(i), ec) == 1u << 20 && !ec) ++count;
    }
    return count;
  }

  TempFolder work_, root_;
  ScopedEnv game_root_{"BRNX_ROOT", root_.path().c_str()};
  Files old_, new_;
};

TEST_F(InstallModKill, packs_hold_old_or_new_files_after_a_kill_at_any_moment_and_the_next_start_clears_staging) {
  const std::uint64_t archive_bytes = std::uint64_t(large_count) << 20;
  struct Moment {
    const char* name;
    std::function<bool(std::uint64_t unpacked, int replaced)> reached;
    bool during_unpack;  // the kill must land while the archive is being unpacked
  } moments[] = {
      {"the first bytes unpacked", [](std::uint64_t unpacked, int) { return unpacked > 0; }, true},
      {"a quarter unpacked", [&](std::uint64_t unpacked, int) { return unpacked >= archive_bytes / 4; }, true},
      {"half unpacked", [&](std::uint64_t unpacked, int) { return unpacked >= archive_bytes / 2; }, true},
      {"three quarters unpacked", [&](std::uint64_t unpacked, int) { return unpacked >= archive_bytes * 3 / 4; }, true},
      {"the first file moved", [](std::uint64_t, int replaced) { return replaced >= 1; }, false},
      {"half the files moved", [](std::uint64_t, int replaced) { return replaced >= large_count / 2; }, false},
  };
  int killed_while_moving = 0;
  for (const Moment& moment : moments) {
    put_old_packs();
    const pid_t pid = start_install(work_ / "new.zip");
    ASSERT_GT(pid, 0);
    // Polled without pause, as the moments lie milliseconds apart; bounded by a deadline all the same.
    int status = 0;
    bool ended = false, reached = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!reached && Clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      reached = moment.reached(bytes_below(root_ / "Packs/.incoming"), large_replaced());
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    const bool killed = !ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(reached || ended) << moment.name << ": not reached within 60 s";
    if (moment.during_unpack) EXPECT_TRUE(killed) << moment.name << ": the install ended before the kill";
    if (!moment.during_unpack && killed) ++killed_while_moving;
    expect_consistent(true, "after a kill at " + std::string(moment.name));

    // The next start, here a script installing nothing, clears what the killed one left.
    EXPECT_EQ(run_shell(shell_quote(launcher_program().string()) + " --install-mod " +
                        shell_quote((work_ / "notes.7z").string()) + " >/dev/null"),
              1);
    expect_consistent(false, "after the next start, killed at " + std::string(moment.name));
  }
  // Moving is quick next to unpacking; a kill that came too late there only weakens the run, but one
  // of the two must land.
  EXPECT_GE(killed_while_moving, 1) << "no kill landed while files were moved";

  // And an install run to its end then puts every new file in place.
  EXPECT_EQ(run_shell(shell_quote(launcher_program().string()) + " --install-mod " +
                      shell_quote((work_ / "new.zip").string()) + " >/dev/null"),
            0);
  for (const auto& [path, bytes] : new_) EXPECT_TRUE(read_text_file(root_ / "Packs" / path) == bytes) << path;
  EXPECT_FALSE(fs::exists(root_ / "Packs/.incoming"));
}

}  // namespace
