// Processes and names as Windows provides them, run under Wine. The programs started are the stand-in
// game (a Windows program that records its arguments, folder and environment).
#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/text.h"

#include "support/private_registry_win32.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A folder with the stand-in in it; names with spaces and letters beyond ASCII.
fs::path standin_in(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path program = folder / path_from_utf8("stand in é.exe");
  fs::copy_file(standin_game_program(), program);
  return program;
}

TEST(Processes, arguments_arrive_unchanged_and_the_exit_code_comes_back) {
  TempFolder dir;
  const fs::path program = standin_in(dir / path_from_utf8("日本 🎮"));
  ScopedEnv code("STANDIN_EXIT", "7");
  // Spaces, quotes and trailing backslashes each survive the command line.
  ProcessOptions options;
  options.working_folder = program.parent_path();
  int pid = 0, error = 0;
  ASSERT_TRUE(start_process(program, {"plain", "two words", "a \"quote\"", "ends in \\", ""}, options, pid, error));
  EXPECT_EQ(wait_for_process(pid), 7);
  EXPECT_EQ(read_text_file(program.parent_path() / "standin-record.txt"),
            "arg=" + path_to_utf8(program) + "\narg=plain\narg=two words\narg=a \"quote\"\narg=ends in \\\narg=\n"
            "cwd=" + path_to_utf8(program.parent_path()) + "\nBRNX_SETTINGS=(unset)\n");
  EXPECT_EQ(run_and_wait(program, {}), 7);
  EXPECT_EQ(run_and_wait(dir / "missing.exe", {}), -1);
}

TEST(Processes, output_goes_to_the_file_and_the_environment_is_extended) {
  TempFolder dir;
  const fs::path program = standin_in(dir / "bin");
  ProcessOptions options;
  options.working_folder = dir / "bin";
  options.output_file = dir / path_from_utf8("game é.log");
  options.environment = {"BRNX_SETTINGS=" + path_to_utf8(dir / path_from_utf8("réglages.ini"))};
  int pid = 0, error = 0;
  ASSERT_TRUE(start_process(program, {}, options, pid, error));
  EXPECT_EQ(wait_for_process(pid), 0);
  EXPECT_EQ(read_text_file(options.output_file), "standin: to stdout\r\nstandin: to stderr\r\n");
  EXPECT_NE(read_text_file(dir / "bin" / "standin-record.txt")
                .find("BRNX_SETTINGS=" + path_to_utf8(dir / path_from_utf8("réglages.ini"))),
            std::string::npos);

  EXPECT_FALSE(start_process(dir / "missing.exe", {}, options, pid, error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(std::string(system_error_word) + " " + std::to_string(error) + ": " + system_error_text(error),
            "Windows error 2: File not found");
}

TEST(Processes, start_detached_runs_in_the_programs_folder_and_does_not_wait) {
  TempFolder dir;
  const fs::path program = standin_in(dir / "prog");
  write_text_file(dir / "hold", "");
  ScopedEnv hold("STANDIN_HOLD", (dir / "hold").c_str());
  EXPECT_TRUE(start_detached(program, {"--x"}));
  const fs::path record = dir / "prog" / "standin-record.txt";
  for (int i = 0; i < 500 && read_text_file(record).find("BRNX_SETTINGS") == std::string::npos; ++i) Sleep(10);
  EXPECT_NE(read_text_file(record).find("cwd=" + path_to_utf8(dir / "prog") + "\n"), std::string::npos);
  fs::remove(dir / "hold");
  EXPECT_FALSE(start_detached(dir / "missing.exe", {}));
}

// The updater asks before it swaps files: file names compare without case here, and a folder whose name
// merely begins with the game folder's is another folder.
TEST(Processes, programs_running_in_a_folder_are_found_ignoring_case_and_never_the_tests_own) {
  TempFolder dir;
  const fs::path game = dir / path_from_utf8("Jeu é 日本 🎮");
  const fs::path inside = standin_in(game / "bin"), sibling = standin_in(dir / path_from_utf8("Jeu é 日本 🎮 2"));
  const fs::path outside = standin_in(dir / "elsewhere");
  write_text_file(dir / "hold", "");
  ProcessOptions options;
  options.working_folder = dir.path();
  options.environment = {"STANDIN_HOLD=" + path_to_utf8(dir / "hold")};
  std::vector<int> pids;
  for (const fs::path& program : {inside, sibling, outside}) {
    int pid = 0, error = 0;
    ASSERT_TRUE(start_process(program, {}, options, pid, error)) << error;
    pids.push_back(pid);
  }
  const fs::path found = fs::path(L"bin") / inside.filename();
  EXPECT_EQ(programs_running_in(game), std::vector<fs::path>{found});
  // The folder named in other case, with forward slashes and a trailing one.
  std::wstring other_case = path_from_utf8(path_to_utf8(game) + "/").native();
  CharUpperW(other_case.data());
  for (wchar_t& c : other_case)
    if (c == L'\\') c = L'/';
  EXPECT_EQ(programs_running_in(fs::path(other_case)), std::vector<fs::path>{found});
  // A program outside counts when it is the one named, and then as named.
  std::vector<fs::path> with_outside = programs_running_in(game, outside);
  std::sort(with_outside.begin(), with_outside.end());
  std::vector<fs::path> expected{found, outside};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(with_outside, expected);
  // Other tests may run beside this one in its folder, but never as the test's own program.
  const std::vector<fs::path> beside_the_test = programs_running_in(exe_path().parent_path(), exe_path());
  EXPECT_EQ(std::count(beside_the_test.begin(), beside_the_test.end(), exe_path().filename()), 0);
  EXPECT_EQ(std::count(beside_the_test.begin(), beside_the_test.end(), exe_path()), 0);

  fs::remove(dir / "hold");
  for (int pid : pids) EXPECT_EQ(wait_for_process(pid), 0);
  EXPECT_TRUE(programs_running_in(game, outside).empty());
}

TEST(Files, names_beyond_ascii_work_for_every_file_function) {
  TempFolder dir;
  const fs::path folder = dir / path_from_utf8("Sauvegardes é 日本 🎮");
  create_folders(folder / "sub");
  ASSERT_TRUE(exists_as_folder(folder / "sub"));
  ASSERT_TRUE(write_file_replacing(folder / "f.ini", "one"));
  std::string bytes;
  ASSERT_TRUE(read_whole_file(folder / "f.ini", bytes));
  EXPECT_EQ(bytes, "one");
  ASSERT_TRUE(move_file_replacing(folder / "f.ini", folder / "sub" / path_from_utf8("ü.ini")));
  EXPECT_EQ(file_kind(folder / "f.ini"), FileKind::NotFound);
  EXPECT_EQ(file_kind(folder / "sub" / path_from_utf8("ü.ini")), FileKind::Regular);
  std::uint64_t free_bytes = 0;
  EXPECT_TRUE(free_disk_space(folder / "sub" / path_from_utf8("ü.ini"), free_bytes));
  EXPECT_GT(free_bytes, 0u);
  std::FILE* file = open_file(folder / "sub" / path_from_utf8("ü.ini"), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(path_to_utf8(exe_path().filename()), "platform_test.exe");
}

TEST(Names, windows_program_names) {
  EXPECT_EQ(launcher_program_name, "KorvoLauncher.exe");
  EXPECT_EQ(game_program_name, "ps2EntryRunner.exe");
  EXPECT_EQ(system_chooses_text, "Windows");
  // The name the releases have always carried: older Windows launchers look for it.
  EXPECT_EQ(package_asset_name, "KorvoRecomp-files.kvpak");
  std::string value;
  ScopedEnv set("KORVO_TEST_VALUE", path_from_utf8("é").c_str());
  ASSERT_TRUE(get_environment("KORVO_TEST_VALUE", value));
  EXPECT_EQ(value, "é");
}

// The shell's classes for this process only (HKEY_CLASSES_ROOT a private key), with a scheme and folders
// handed to the stand-in, which records what it was given in the folder it runs in.
class ShellClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(classes_.ok());
    launched_in_ = fs::current_path();
    fs::current_path(dir_.path());
    program_ = standin_in(dir_ / "handler");
  }
  void TearDown() override { fs::current_path(launched_in_); }
  // `class_name`'s open command runs the stand-in with the target as its one argument.
  void hand_to_standin(const std::wstring& class_name) {
    ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, class_name + L"\\shell\\open\\command", nullptr,
                                  L"\"" + program_.native() + L"\" \"%1\""));
  }
  void mark_as_scheme(const std::wstring& scheme) {
    ASSERT_TRUE(set_registry_text(HKEY_CLASSES_ROOT, scheme, L"URL Protocol", L""));
  }
  // What the stand-in was started with (its first line is its own program), once it ran (`waits` of 10 ms
  // at most: a start that should not happen is given a second).
  std::string handed(int waits = 1000) {
    const fs::path record = dir_ / "standin-record.txt";
    for (int i = 0; i < waits && read_text_file(record).find("BRNX_SETTINGS") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = read_text_file(record);
    fs::remove(record);
    const std::size_t first = text.find('\n'), cwd = text.find("cwd=");
    return first == std::string::npos || cwd == std::string::npos ? text : text.substr(first + 1, cwd - first - 1);
  }

  PrivateRegistryKey classes_{HKEY_CLASSES_ROOT, L"classes"};
  TempFolder dir_;
  fs::path program_;

 private:
  fs::path launched_in_;
};

TEST_F(ShellClasses, an_address_goes_to_its_schemes_handler_and_a_bare_name_nowhere) {
  hand_to_standin(L"korvo-test");
  mark_as_scheme(L"korvo-test");
  EXPECT_TRUE(open_address("korvo-test://open/games?x=é 日本"));
  EXPECT_EQ(handed(), "arg=korvo-test://open/games?x=é 日本\n");
  // Without "://" nothing reaches the shell, which would otherwise start a program of that name.
  EXPECT_FALSE(open_address(path_to_utf8(program_)));
  EXPECT_FALSE(open_address("-korvo-test://x"));
  EXPECT_EQ(handed(100), "");
  EXPECT_FALSE(open_address("korvo-none://x")) << "no handler";
}

TEST_F(ShellClasses, a_folder_is_made_and_opened_with_backslashes) {
  for (const wchar_t* name : {L"Folder", L"Directory"}) hand_to_standin(name);
  const fs::path folder = dir_ / path_from_utf8("Sauvegardes é 日本 🎮") / "backups";
  std::wstring forward = folder.native();
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  EXPECT_TRUE(open_in_shell(fs::path(forward)));
  EXPECT_TRUE(exists_as_folder(folder));
  EXPECT_EQ(handed(), "arg=" + path_to_utf8(folder) + "\n");
}

}  // namespace

// An antivirus or indexer opens a file just written and holds it for a moment, without sharing. Here the
// holder is another process (the stand-in, opening the file without sharing): a replace waits for it
// within its bounded time and succeeds once it lets go, or fails saying the file is in use.
namespace {

struct Holder {
  int pid = 0;
  fs::path hold;  // the holder lets go once this file is gone
};

Holder hold_without_sharing(const fs::path& folder, const fs::path& file, int milliseconds) {
  Holder holder;
  ProcessOptions options;
  options.working_folder = folder;
  options.environment = {"STANDIN_LOCK=" + path_to_utf8(file)};
  if (milliseconds > 0) {
    options.environment.push_back("STANDIN_SLEEP_MS=" + std::to_string(milliseconds));
  } else {
    holder.hold = folder / "hold";
    write_text_file(holder.hold, "");
    options.environment.push_back("STANDIN_HOLD=" + path_to_utf8(holder.hold));
  }
  int error = 0;
  const fs::path program = fs::exists(folder / "holder") ? folder / "holder" / path_from_utf8("stand in é.exe")
                                                         : standin_in(folder / "holder");
  if (!start_process(program, {}, options, holder.pid, error)) return holder;
  for (int i = 0; i < 500 && !fs::exists(folder / "standin-locked"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return holder;
}

}  // namespace

TEST(Files, a_replace_waits_for_a_file_held_without_sharing_then_succeeds_or_names_the_cause) {
  using std::chrono::steady_clock;
  TempFolder folder;
  write_text_file(folder / "game.dll", "old");
  write_text_file(folder / "game.dll.new", "new");

  // Held for a moment: the replace waits for it, then takes place.
  Holder brief = hold_without_sharing(folder.path(), folder / "game.dll", 500);
  ASSERT_GT(brief.pid, 0);
  ASSERT_TRUE(fs::exists(folder / "standin-locked"));
  auto start = steady_clock::now();
  EXPECT_TRUE(move_file_replacing(folder / "game.dll.new", folder / "game.dll")) << errno;
  EXPECT_GT(steady_clock::now() - start, std::chrono::milliseconds(150)) << "the file was held";
  EXPECT_EQ(read_text_file(folder / "game.dll"), "new");
  EXPECT_EQ(wait_for_process(brief.pid), 0);

  // Held for longer than the retries: the replace fails in bounded time, saying why; both files stay.
  fs::remove(folder / "standin-locked");
  write_text_file(folder / "game.dll.new", "newer");
  Holder long_hold = hold_without_sharing(folder.path(), folder / "game.dll", 0);
  ASSERT_GT(long_hold.pid, 0);
  ASSERT_TRUE(fs::exists(folder / "standin-locked"));
  start = steady_clock::now();
  EXPECT_FALSE(move_file_replacing(folder / "game.dll.new", folder / "game.dll"));
  const int error = errno;
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, replace_retry_time - std::chrono::milliseconds(250));
  EXPECT_LT(waited, replace_retry_time + std::chrono::seconds(2));
  EXPECT_EQ(file_error_text(error), "in use by another program");
  // A write that replaces it waits the same and leaves the file as it was.
  EXPECT_FALSE(write_file_replacing(folder / "game.dll", "written"));
  EXPECT_EQ(file_error_text(errno), "in use by another program");
  fs::remove(long_hold.hold);
  EXPECT_EQ(wait_for_process(long_hold.pid), 0);
  EXPECT_EQ(read_text_file(folder / "game.dll"), "new");
  EXPECT_EQ(read_text_file(folder / "game.dll.new"), "newer");
  EXPECT_FALSE(fs::exists(folder / "game.dll.tmp"));
}
