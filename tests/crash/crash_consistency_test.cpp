// Power cuts and kills: the launcher (or the writer of settings.ini and the save file) is ended by
// SIGKILL at points spread over its progress. Every file under its real name must then be its old or its
// new content, never a part of one, and running again must end in a correct result.
#include "iso9660/iso_fixtures.h"
#include "saves/save_file.h"
#include "saves/save_fixtures.h"
#include "settings/settings_store.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;  // relative path -> bytes

constexpr int kill_points = 12;

// How a run ended: killed before it was done, or its exit code.
struct RunEnd {
  bool killed = false;
  int code = -1;
};

// Runs the launcher with `arguments` and extra environment, output to /dev/null; SIGKILL as soon as
// `kill_when` holds, unless it has ended first (without one it runs to its end). A run that neither ends
// nor is killed within two minutes is a failure.
RunEnd run_launcher(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const std::function<bool()>& kill_when = {}) {
  const std::string program = (build_dir() / "KorvoLauncher").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text(environment);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start the launcher: " << spawned;
    return {};
  }
  RunEnd end;
  int status = 0;
  bool ended = false, kill_now = false;
  // Looked at every millisecond, so that the kill lands close to the point it waits for.
  const bool settled = wait_until(
      [&] {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        kill_now = !ended && kill_when && kill_when();
        return ended || kill_now;
      },
      120s, 1ms);
  if (!ended) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (!settled) ADD_FAILURE() << "the launcher neither ended nor reached its kill point within two minutes";
    end.killed = true;
    return end;
  }
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// How far a run has come, from what its root holds: every byte written under it, plus once more each file
// of `new_files` that stands under its real name at its new size, so that renames count as well. A run
// that is done has come to progress_total(new_files).
std::uint64_t progress_in(const fs::path& root, const Files& new_files) {
  std::uint64_t progress = 0;
  std::error_code ec;
  // The run renames and removes files meanwhile: whatever vanishes is skipped.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::uint64_t size = it->is_regular_file(ec) ? it->file_size(ec) : 0;
    if (!ec) progress += size;
    ec.clear();
  }
  for (const auto& [path, bytes] : new_files) {
    const std::uintmax_t size = fs::file_size(root / path, ec);
    if (!ec && size == bytes.size()) progress += size;
  }
  return progress;
}

std::uint64_t progress_total(const Files& new_files) {
  std::uint64_t total = 0;
  for (const auto& [path, bytes] : new_files) total += 2 * bytes.size();
  return total;
}

void write_files(const fs::path& folder, const Files& files) {
  for (const auto& [path, bytes] : files) write_text_file(folder / path, bytes);
}

// Each file of `old_files` / `new_files` is one or the other under its real name (missing only where it
// had no old content).
void expect_old_or_new(const fs::path& folder, const Files& old_files, const Files& new_files, const std::string& when) {
  for (const auto& [path, fresh] : new_files) {
    const auto old = old_files.find(path);
    if (!fs::exists(folder / path)) {
      EXPECT_EQ(old, old_files.end()) << path << " went missing " << when;
      continue;
    }
    const std::string now = read_text_file(folder / path);
    EXPECT_TRUE(now == fresh || (old != old_files.end() && now == old->second))
        << path << " is neither old nor new " << when << " (" << now.size() << " bytes)";
  }
}

void expect_files(const fs::path& folder, const Files& files, const std::string& when) {
  for (const auto& [path, bytes] : files) EXPECT_EQ(read_text_file(folder / path), bytes) << path << " " << when;
}

// Runs on a root, killed when the function given holds (run to the end without one).
using Run = std::function<RunEnd(const fs::path& root, const std::function<bool()>& kill_when)>;

// For each of the kill points, spread from the start to near the end of a run's progress: a fresh root
// holding `old_files`, a run killed once it has come that far, every file checked, and a second run that
// must end in `new_files`.
void kill_and_run_again(const fs::path& temp, const Files& old_files, const Files& new_files, const Run& run) {
  const std::uint64_t total = progress_total(new_files);
  int killed = 0;
  for (int point = 0; point < kill_points; ++point) {
    const std::uint64_t kill_at = total * std::uint64_t(point) / kill_points;
    const fs::path root = temp / ("root" + std::to_string(point));
    write_files(root, old_files);
    killed += run(root, [&] { return progress_in(root, new_files) >= kill_at; }).killed;
    const std::string when = "after a kill at " + std::to_string(kill_at) + " of " + std::to_string(total) + " bytes of progress";
    expect_old_or_new(root, old_files, new_files, when);
    ASSERT_EQ(run(root, {}).code, 0) << when;
    expect_files(root, new_files, "after the second run");
  }
  EXPECT_GT(killed, kill_points / 2) << "most kills must land while the run goes on";
}

// settings.ini as the launcher writes it over `old_text` with `key` set to `value`.
std::string settings_after(const fs::path& scratch, const std::string& old_text, const char* key, const std::string& value) {
  write_text_file(scratch, old_text);
  SettingsStore store;
  store.load(scratch);
  store.set(key, value);
  return render_settings_text(store);
}

TEST(CrashConsistency, an_install_killed_at_any_moment_leaves_old_or_new_files_and_runs_again) {
  TempFolder temp;
  const fs::path tree = temp / "tree";
  write_supported_disc(tree);
  for (int i = 0; i < 4; ++i) write_text_file(tree / "DATA" / ("PART" + std::to_string(i) + ".BIN"), random_bytes(6 << 20));
  Files new_files, old_files;
  for (auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file()) {
      const std::string path = e.path().lexically_relative(tree).string();
      new_files["game/" + path] = read_text_file(e.path());
      old_files["game/" + path] = "old " + path;
    }
  const fs::path image = temp / "disc.iso";
  ASSERT_TRUE(make_iso(tree, image));
  const std::string old_settings = "[game]\nlanguage = fr\n";
  old_files["settings.ini"] = old_settings;
  new_files["settings.ini"] = settings_after(temp / "scratch.ini", old_settings, "game.iso", image.string());

  auto run = [&](const fs::path& root, const std::function<bool()>& kill_when) {
    return run_launcher({"--install", image.string()}, {"BRNX_ROOT=" + root.string()}, kill_when);
  };
  kill_and_run_again(temp.path(), old_files, new_files, run);
}

TEST(CrashConsistency, an_update_killed_at_any_moment_leaves_old_or_new_files_and_runs_again) {
  NginxServer& server = NginxServer::shared();
  TempFolder release, temp;
  Files new_files, old_files;
  for (int i = 0; i < 4; ++i) {
    const std::string path = "bin/part" + std::to_string(i) + ".bin";
    new_files[path] = random_bytes(4 << 20);
    old_files[path] = "old " + path;
  }
  new_files["data/notes.txt"] = "version two\n";
  old_files["data/notes.txt"] = "version one\n";
  write_files(release.path(), new_files);
  publish_folder(server, release.path(), "v2.0");

  auto run = [&](const fs::path& root, const std::function<bool()>& kill_when) {
    return run_launcher({"--update-now"}, {"BRNX_ROOT=" + root.string(), "KORVO_UPDATE_SERVER=" + server.http_base()},
                        kill_when);
  };
  // One whole run first, for the record of the installed release that every run must end with.
  write_files(temp / "whole", old_files);
  ASSERT_EQ(run(temp / "whole", {}).code, 0) << "a whole run failed";
  const std::string record = read_text_file(temp / "whole" / "bin" / "release.txt");
  ASSERT_FALSE(record.empty());
  new_files["bin/release.txt"] = record;

  kill_and_run_again(temp.path(), old_files, new_files, run);
}

// A child rewrites settings.ini and the save file in turn, alternating two contents of each, until it
// is killed after a number of writes that grows with each trial; each file must be one of the two whole.
TEST(CrashConsistency, settings_and_save_writes_killed_at_any_moment_leave_one_whole_version) {
  TempFolder temp;
  const fs::path settings_path = temp / "settings.ini", save = temp / "save";
  const std::string base_settings = "[game]\nlanguage = en\n";
  const std::string settings_versions[2] = {settings_after(temp / "a.ini", base_settings, "game.language", "fr"),
                                            settings_after(temp / "b.ini", base_settings, "game.language", "de")};
  std::string save_versions[2];
  const SoundSettings sounds[2] = {{0.25f, 0.5f, 0.75f, 1}, {0.75f, 0.5f, 0.25f, 2}};
  for (int v = 0; v < 2; ++v) {
    std::string error;
    write_text_file(temp / "scratch", fixtures::make_save(7));
    ASSERT_TRUE(write_sound_settings(temp / "scratch", sounds[v], {}, error)) << error;
    save_versions[v] = read_text_file(temp / "scratch");
  }
  auto one_of = [](const std::string& now, const std::string (&versions)[2]) {
    return now == versions[0] || now == versions[1];
  };

  // The child's count of finished writes, in memory it shares with the test.
  void* shared = mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* writes = new (shared) std::atomic<unsigned>(0);
  for (int trial = 0; trial < 30; ++trial) {
    write_text_file(settings_path, settings_versions[trial % 2]);
    write_text_file(save, save_versions[trial % 2]);
    writes->store(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store;
      store.load(settings_path);
      std::string error;
      for (unsigned i = 0;; ++i) {
        store.set("game.language", i % 2 ? "de" : "fr");
        store.save();
        writes->fetch_add(1);
        write_sound_settings(save, sounds[i % 2], {}, error);
        writes->fetch_add(1);
      }
    }
    // Killed as the write after the trial's number begins: each trial ends at another place in the cycle.
    const bool reached = wait_until([&] { return writes->load() >= unsigned(trial); }, 30s, 0ms);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(reached) << "the writer did not get to " << trial << " writes";
    EXPECT_TRUE(one_of(read_text_file(settings_path), settings_versions)) << "trial " << trial;
    EXPECT_TRUE(one_of(read_text_file(save), save_versions)) << "trial " << trial;

    // The next writer gets past what the kill left (a ".tmp" file) and writes whole.
    SettingsStore store;
    store.load(settings_path);
    store.set("game.language", "fr");
    EXPECT_TRUE(store.save());
    EXPECT_EQ(read_text_file(settings_path), settings_versions[0]);
    std::string error;
    EXPECT_TRUE(write_sound_settings(save, sounds[1], {}, error)) << error;
    EXPECT_EQ(read_text_file(save), save_versions[1]);
  }
  munmap(shared, sizeof(std::atomic<unsigned>));
}

}  // namespace
