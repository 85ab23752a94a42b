/*
 * Gives the tests their POSIX ground: throwaway folders, shell commands with captured output, and
 * environment variables put back at the end of a scope. Removing a folder goes through the shell
 * first, so the TempFolder destructor depends on run_shell and shell_quote, while the path helpers
 * hand Linux paths on unchanged.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "korvo-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the pattern must be a writable string.
  char* made = mkdtemp(pattern.data());
  if (!made) std::abort();
  path_ = made;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the removal succeeds.
  run_shell("chmod -R u+rwX " + shell_quote(path_.string()) + " 2>/dev/null");
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

int run_shell(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  // The pipe is drained even when nobody wants the output; otherwise a talkative command would
  // block on a full pipe.
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    if (output) output->append(chunk, n);
  int status = pclose(pipe);
  // A command killed by a signal has no exit code and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Tells a variable that was set but empty from one that was not set, which the destructor must
    // remove.
    had_ = true;
    old_ = old;
  }
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::ScopedEnv(const char* name, const fs::path& value) : ScopedEnv(name, value.c_str()) {}

fs::path from_linux_path(const std::string& text) { return fs::path(text); }

fs::path null_device() { return "/dev/null"; }

void resize_sparse(const fs::path& path, std::uintmax_t size) { fs::resize_file(path, size); }

std::string linux_path(const fs::path& path) { return path.string(); }

std::string linux_tool(const char* name) { return (build_dir() / name).string(); }

void set_environment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::string program_runner() { return "timeout -k 10 300 "; }

std::string program_argument(const fs::path& path) { return shell_quote(path.string()); }
