// Power cuts and kills: the launcher (or the writer of settings.ini and the save file) is ended by
// SIGKILL at moments spread over its run. Every file under its real name must then be its old or its
// new content, never a part of one, and running again must end in a correct result.
#include "iso9660/iso_fixtures.h"
#include "saves/save_file.h"
#include "saves/save_fixtures.h"
#include "settings/settings_store.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
using Files = std::map<std::string, std::string>;  // relative path -> bytes

constexpr int kill_moments = 12;

// How a run ended: killed before it was done, or its exit code.
struct RunEnd {
  bool killed = false;
  int code = -1;
  Clock::duration took{};  // from the start to the end, when it ended by itself
};

// Runs the launcher with `arguments` and extra environment, output to /dev/null; SIGKILL after `kill_after`
// unless it has ended by then (a zero duration lets it run to its end).
RunEnd run_launcher(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    Clock::duration kill_after = Clock::duration::zero()) {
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
  const auto started = Clock::now();
  RunEnd end;
  int status = 0;
  if (kill_after == Clock::duration::zero()) {
    waitpid(pid, &status, 0);
    end.took = Clock::now() - started;
  } else {
    // Looks every 200 us, so a run that ends early tells how long it took.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() - started >= kill_after) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        end.killed = true;
        return end;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    end.took = Clock::now() - started;
  }
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// The i-th of the moments to kill at, spread evenly over a run that takes `whole`.
Clock::duration moment_over(Clock::duration whole, int i) { return whole * (2 * i + 1) / (2 * kill_moments); }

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

using Run = std::function<RunEnd(const fs::path& root, Clock::duration kill_after)>;

// The shortest of three whole runs, each on a fresh root (`base` with 0, 1, 2 appended) holding `old_files`,
// as the killed runs start: the first run also warms the caches, and would spread the kills too late.
Clock::duration shortest_run(const fs::path& base, const Files& old_files, const Run& run) {
  Clock::duration shortest = Clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const fs::path root = base.string() + std::to_string(i);
    write_files(root, old_files);
    const auto start = Clock::now();
    EXPECT_EQ(run(root, {}).code, 0) << "a whole run failed";
    shortest = std::min(shortest, Clock::now() - start);
  }
  return shortest;
}

// For each moment over a run that took `whole`: a fresh root holding `old_files`, a run killed then,
// every file checked, and a second run that must end in `new_files`. Runs that end before their moment
// (the disk got faster: every file is flushed) shorten `whole`, so the later kills still land in a run.
void kill_and_run_again(const fs::path& temp, const Files& old_files, const Files& new_files, const Run& run,
                        Clock::duration whole) {
  int killed = 0;
  for (int i = 0; i < kill_moments; ++i) {
    const Clock::duration moment = moment_over(whole, i);
    const fs::path root = temp / ("root" + std::to_string(i));
    write_files(root, old_files);
    const RunEnd end = run(root, moment);
    killed += end.killed;
    if (!end.killed) whole = std::min(whole, end.took);
    const std::string when = "after a kill at " + std::to_string(moment.count() / 1000) + " us";
    expect_old_or_new(root, old_files, new_files, when);
    ASSERT_EQ(run(root, {}).code, 0) << when;
    expect_files(root, new_files, "after the second run");
  }
  EXPECT_GT(killed, kill_moments / 2) << "most kills must land while the run goes on";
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

  auto run = [&](const fs::path& root, Clock::duration kill_after) {
    return run_launcher({"--install", image.string()}, {"BRNX_ROOT=" + root.string()}, kill_after);
  };
  const Clock::duration whole = shortest_run(temp / "timing", old_files, run);

  kill_and_run_again(temp.path(), old_files, new_files, run, whole);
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

  auto run = [&](const fs::path& root, Clock::duration kill_after) {
    return run_launcher({"--update-now"}, {"BRNX_ROOT=" + root.string(), "KORVO_UPDATE_SERVER=" + server.http_base()},
                        kill_after);
  };
  const Clock::duration whole = shortest_run(temp / "timing", old_files, run);
  const std::string record = read_text_file(temp / "timing0" / "bin" / "release.txt");
  ASSERT_FALSE(record.empty());
  new_files["bin/release.txt"] = record;

  kill_and_run_again(temp.path(), old_files, new_files, run, whole);
}

// A child rewrites settings.ini and the save file in turn, alternating two contents of each, until it
// is killed; each file must be one of the two whole.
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

  for (int trial = 0; trial < 30; ++trial) {
    write_text_file(settings_path, settings_versions[trial % 2]);
    write_text_file(save, save_versions[trial % 2]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store;
      store.load(settings_path);
      std::string error;
      for (unsigned i = 0;; ++i) {
        store.set("game.language", i % 2 ? "de" : "fr");
        store.save();
        write_sound_settings(save, sounds[i % 2], {}, error);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 500 * trial));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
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
}

}  // namespace
