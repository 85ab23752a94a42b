// Helpers the tests share: a temporary folder removed at the end, files written and read in one call,
// and shell commands for building fixtures with real tools (xorriso, nginx, zip...).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <cstdint>

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed (with its contents) when destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rest) const { return path_ / rest; }

 private:
  fs::path path_;
};

// Writes the bytes, creating the parent folders.
void write_text_file(const fs::path& path, std::string_view bytes);
// Sets a file's size, the bytes it grows by left as a hole. std::filesystem::resize_file does not do for
// that on Windows: the C runtime's truncate behind it refuses a size beyond the disk's free space.
void resize_sparse(const fs::path& path, std::uintmax_t size);
// The whole file, or "" when it cannot be read.
std::string read_text_file(const fs::path& path);
// Runs a shell command (fixture building only); returns its exit status. Output goes to `output` when given.
int run_shell(const std::string& command, std::string* output = nullptr);
// Quotes a text for a shell command line. On Windows the shell is the Linux one (started through Wine),
// and a path on the drive that shows the Linux root (Z:) is given in its Linux form.
std::string shell_quote(std::string_view text);
// The system's null device ("/dev/null", "NUL"), a path that is neither a file nor a folder.
fs::path null_device();
// The path as the Linux tools name it (the same text here; Z:\tmp\x is /tmp/x under Wine).
std::string linux_path(const fs::path& path);
// A maintainers' tool of the Linux build (kvpak) for shell commands: the Windows tests use the Linux build's.
std::string linux_tool(const char* name);
// How a shell command starts a program of this build: under a limit of five minutes, past which it is
// ended and the command's status is 124 (so a program that hangs fails its test instead of holding it
// to ctest's timeout); through Wine's loader under Wine.
std::string program_runner();
// A path quoted for a shell command that hands it to a program of this build, in that program's form.
std::string program_argument(const fs::path& path);
// A path the Linux side named (KORVO_BUILD_DIR), as this platform's path; the same path here.
fs::path from_linux_path(const std::string& text);
// The build folder of the running tests (KORVO_BUILD_DIR), where built programs such as KorvoLauncher are.
fs::path build_dir();

// Writes the crafted inputs of tests/reproducers/make_reproducers.py into `folder` (`names`: space-separated
// file names, empty for all). False (and a test failure) when the script fails.
bool make_reproducers(const fs::path& folder, const std::string& names = "");

// The built launcher and the stand-in game program (tests/support/standin_game.cpp).
fs::path launcher_program();
fs::path standin_game_program();
// Makes `root` look like an installed game: game/SYSTEM.CNF booting SLES_509.18, the boot file, and the
// stand-in program at bin/ps2EntryRunner. Returns the program's path.
fs::path install_fake_game(const fs::path& root);

// A tmpfs mounted for one test (the tests run as root), so that a full or read-only disk is real;
// unmounted when destroyed. `options` as for mount -o ("size=16k", "size=64k,ro").
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, const std::string& options);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // What mount said when it refused.
  const std::string& refusal() const { return refusal_; }
  bool remount(const std::string& options);

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

// Calls `done` every `interval` (20 ms) until it holds or `limit` has passed; whether it held. Every wait
// on another process or thread goes through this, so a regression fails at the limit instead of hanging.
[[nodiscard]] bool wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(10),
                              std::chrono::milliseconds interval = std::chrono::milliseconds(20));
// `size` bytes of noise that does not compress (a fixed `seed` gives the same bytes every run).
std::string random_bytes(std::size_t size, std::uint64_t seed = 0);

// Sets an environment variable for the rest of the test program.
void set_environment(const char* name, const std::string& value);

// Sets an environment variable for the lifetime of the object, restoring the old state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr: unset
  ScopedEnv(const char* name, const fs::path& value);  // a path, in UTF-8 on Windows
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};
