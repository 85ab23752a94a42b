/*
 * Starts, waits for, signals and lists processes through posix_spawn, the wait calls and /proc.
 * Launches go through start_process, which hands back a pid that the caller must later pass to a
 * wait function, or the ended child stays a zombie. The waits meet in the one-argument
 * wait_for_process_end, where waitpid releases the id. start_detached instead spawns from a forked
 * child, so the launcher reaps only that child.
 */
#include "platform/processes.h"

#include "platform/spawn_actions_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

extern char** environ;

void keep_library_search_in_system_folder() {}

namespace {

// The pointers borrow from `program` and `arguments`, so both must outlive the vector; the closing
// null marks its end for posix_spawn.
std::vector<char*> argv_of(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The launcher's environment with the given "NAME=value" entries replacing or joining its own.
std::vector<char*> environment_with(const std::vector<std::string>& extra) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    bool replaced = false;
    // The comparison includes the '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATHEXT=a" alone.
    for (const std::string& x : extra)
      if (entry.substr(0, entry.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& x : extra) env.push_back(const_cast<char*>(x.c_str()));
  env.push_back(nullptr);
  return env;
}

}  // namespace

bool start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options, int& pid, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int output = -1;
  if (!options.output_file.empty())
    output = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output >= 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 lose the close-on-exec flag that `output` carries, so they survive
    // into the program. They must be made before the inherited descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  // Only the standard three reach the child, also descriptors opened without close-on-exec.
  add_close_inherited_descriptors(&actions);
  if (!options.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  // The child changes folder before it loads the program: a relative name must hold from where we are.
  std::error_code ec;
  std::filesystem::path resolved = options.working_folder.empty() ? program : std::filesystem::absolute(program, ec);
  if (ec) resolved = program;
  std::vector<char*> argv = argv_of(resolved, arguments);
  std::vector<char*> env = environment_with(options.environment);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  error = posix_spawn(&child, resolved.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output >= 0) ::close(output);
  if (error != 0) return false;
  pid = child;
  return true;
}

std::filesystem::path find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    // Folders can pass the X_OK test too, hence the check for a regular file.
    if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
  }
  return {};
}

ProcessEnd wait_for_process_end(int pid, const std::function<void()>& before_release) {
  // Waits without reaping first: the id stays the ended child's until waitpid below.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    // A signal handler only interrupts the wait. Other errors, such as a pid that is not our
    // child, end it, and the callback still runs.
    if (errno != EINTR) break;
  }
  if (before_release) before_release();
  return wait_for_process_end(pid);
}

// kill treats zero and negative ids as process groups, so these are refused.
bool end_process(int pid) { return pid > 0 && kill(pid, SIGTERM) == 0; }

ProcessEnd wait_for_process_end(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  // Exit code 3 gives {3, 0}; an end by SIGTERM gives {-1, 15}.
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// /proc/<pid>/exe names each process's program; one replaced since it started reads "<path> (deleted)".
std::vector<std::filesystem::path> programs_running_in(const std::filesystem::path& folder,
                                                       const std::filesystem::path& also) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path inside = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  const fs::path other = also.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(also, ec), ec);
  const fs::path own = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> found;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    std::string program = fs::read_symlink(it->path() / "exe", link_error).string();
    if (link_error || program.empty()) continue;
    // The suffix is 10 characters long, counting its leading space.
    if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
    if (program == own.string()) continue;
    // With the folder /games/k, /games/k/bin/x becomes bin/x, while /games/other/x becomes
    // ../other/x and so counts as outside.
    fs::path relative = fs::path(program).lexically_relative(inside);
    if (relative.empty() || *relative.begin() == "..") {
      if (other.empty() || fs::path(program) != other) continue;
      relative = also;
    }
    if (std::find(found.begin(), found.end(), relative) == found.end()) found.push_back(relative);
  }
  return found;
}

int wait_for_process(int pid) { return wait_for_process_end(pid).exit_code; }

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  int pid = 0, error = 0;
  if (!start_process(program, arguments, {}, pid, error)) return -1;
  return wait_for_process(pid);
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // A double fork: the intermediate child spawns the program and exits at once, so the program is
  // adopted by init and the launcher never has to reap it. The pipe reports whether the spawn worked.
  int report[2];
  // Close-on-exec keeps the spawned program from holding the write end open, which would leave the
  // read below waiting if no report came.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (middle == 0) {
    close(report[0]);
    ProcessOptions options;
    options.working_folder = program.parent_path();
    int pid = 0, error = 0;
    char ok = start_process(program, arguments, options, pid, error) ? 1 : 0;
    (void)!write(report[1], &ok, 1);
    // _exit skips the exit handlers and stdio buffers copied from the launcher, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // With the launcher's own write end closed, the read returns 0 if the intermediate dies before
  // reporting, and the result is false.
  close(report[1]);
  char ok = 0;
  ssize_t n;
  do n = read(report[0], &ok, 1);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  // Reaps the intermediate, which exits right after its report, so this wait is short.
  wait_for_process(middle);
  return n == 1 && ok == 1;
}
