// Starting other programs: with an argument vector, never through a shell (posix_spawn here,
// CreateProcessW with each argument quoted on Windows).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Libraries the program loads from now on (delay-loaded imports, LoadLibrary by name) come from the
// system folder only, never from the program's own folder or the working folder. Called first thing in
// main; nothing to do on Linux, whose loader does not look beside the program.
void keep_library_search_in_system_folder();

// The named program in the first PATH folder that holds it as an executable file, or empty.
std::filesystem::path find_on_path(const char* name);

// Runs the program with the launcher's environment and working folder and waits for it without limit.
// Returns its exit code, or -1 when it cannot be started (or did not exit normally).
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts the program in its own folder without waiting; the child is reaped by nobody's wait, so it
// is started through a short-lived intermediate and never becomes a zombie. True when it was started.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// What start_process needs beyond the program and its arguments.
struct ProcessOptions {
  std::filesystem::path working_folder;  // empty: the launcher's own
  std::filesystem::path output_file;     // not empty: made anew for the child's stdout and stderr; stdin is then
                                         // the null device (a file that cannot be made leaves the output as it is)
  std::vector<std::string> environment;  // "NAME=value" entries set for the child on top of the launcher's
};

// Starts the program; on success `pid` is set and true is returned. On failure `error` holds the system's
// error number (errno here, GetLastError on Windows), which system_error_text describes.
bool start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options, int& pid, int& error);
// Waits for a started process; returns its exit code, or -1 when it ended by a signal.
int wait_for_process(int pid);

// The programs of running processes that lie inside `folder` (links resolved), relative to the folder, and
// `also` as given when a process runs it wherever it lies; the launcher's own program never, each once.
// Processes the system does not let us see are left out.
std::vector<std::filesystem::path> programs_running_in(const std::filesystem::path& folder,
                                                       const std::filesystem::path& also = {});

// How a waited-for process ended: its exit code, or the signal that ended it (then exit_code is -1).
struct ProcessEnd {
  int exit_code = -1;
  int signal = 0;
};
ProcessEnd wait_for_process_end(int pid);
// The same, calling `before_release` once the process has ended but while its id is still held (not yet
// reaped here, its handle still open on Windows), so an end_process racing the end never meets another
// process that was given the id.
ProcessEnd wait_for_process_end(int pid, const std::function<void()>& before_release);
// Asks a started process to end (SIGTERM here; TerminateProcess on Windows, which has no such request).
// False when it could not be asked (it has ended already).
bool end_process(int pid);
