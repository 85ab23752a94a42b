/*
 * Asks questions and picks files by running zenity or kdialog as a child process and reading its
 * exit code and output. Each question or picker first offers itself to the host's in-window
 * callback, and starts a program only when that gives no answer. run_capturing does the waiting
 * for all of them and calls the host regularly so its window keeps drawing. The host is one shared
 * object without a lock, which is why it is for the window's thread only.
 */
#include "platform/dialogs.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/spawn_actions_posix.h"
#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


extern char** environ;

namespace {

constexpr int wait_slice_ms = 33;  // how often the host's window is drawn while a dialog is open

// A local static is built on first use, so the host is ready even if another file's static
// initialisation asks for it.
DialogHost& host() {
  static DialogHost h;
  return h;
}

void host_waits() {
  if (host().while_waiting) host().while_waiting();
}

// Runs a dialog program; returns its exit code (-1 when it could not run) and what it printed.
int run_capturing(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  std::string& output) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the dialog program. The copy that dup2 makes as its
  // standard output does not carry the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  add_close_inherited_descriptors(&actions);
  // The pointers borrow the strings of program and arguments, which outlive the spawn, and the
  // list must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end: while it is open, the read below would never see the
  // end of the output.
  close(pipe_fds[1]);
  // posix_spawn returns its error number directly. No child exists in this case, so only the read
  // end is left to close.
  if (error != 0) {
    close(pipe_fds[0]);
    return -1;
  }
  char chunk[4096];
  for (;;) {
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const int polled = poll(&ready, 1, wait_slice_ms);
    // Zero means a slice passed without output, so the host gets its turn and the wait starts
    // again. A signal that interrupts poll is treated the same way.
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
      host_waits();
      continue;
    }
    ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output, reached once no process holds the write end, normally when
    // the dialog has exited. A read error also ends the loop.
    if (n <= 0) break;
    output.append(chunk, std::size_t(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  // Collects the child so that it does not stay behind as a zombie, trying again when a signal
  // interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A dialog killed by a signal has no exit code and gives -1, which callers treat like a No or a
  // cancel.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string spaced_patterns(const std::string& patterns) {
  std::string out = patterns;
  for (char& c : out)
    if (c == ';') c = ' ';
  return out;
}

// Ties the dialog to the host's window, so a click on that window does not bury the dialog behind it.
void attach_zenity(std::vector<std::string>& arguments) {
  if (!host().parent_window.empty()) arguments.push_back("--attach=" + host().parent_window);
}

void attach_kdialog(std::vector<std::string>& arguments) {
  // Placed at the front, so the option and its value cannot come between another option and its
  // arguments.
  if (!host().parent_window.empty()) arguments.insert(arguments.begin(), {"--attach", host().parent_window});
}

}  // namespace

void set_dialog_host(DialogHost h) { host() = std::move(h); }

// A Linux start-up failure is read on standard error, where it is already written.
void show_error(const std::string&, const std::string&) {}

bool ask_yes_no(const std::string& caption, const std::string& text) {
  if (host().ask_in_window)
    if (const std::optional<bool> answer = host().ask_in_window(caption, text)) return *answer;
  std::string ignored;
  // The first program found decides. Only exit code 0 is a Yes, so closing the dialog, or a zenity
  // that fails to start, counts as No and kdialog is not tried after it.
  if (auto zenity = find_on_path("zenity"); !zenity.empty()) {
    std::vector<std::string> args{"--question", "--title=" + caption, "--text=" + text, "--no-markup"};
    attach_zenity(args);
    return run_capturing(zenity, args, ignored) == 0;
  }
  if (auto kdialog = find_on_path("kdialog"); !kdialog.empty()) {
    std::vector<std::string> args{"--title", caption, "--yesno", text};
    attach_kdialog(args);
    return run_capturing(kdialog, args, ignored) == 0;
  }
  return false;
}

std::filesystem::path pick_file(const std::vector<FileFilter>& filters, const std::string& title,
                                const std::filesystem::path& start_folder) {
  // An empty path from the window is still an answer, a cancel, and is returned as such. Only an
  // empty optional goes on to the desktop picker.
  if (host().pick_in_window)
    if (std::optional<std::filesystem::path> picked = host().pick_in_window(filters, title, start_folder)) return *picked;
  std::string output;
  // Stays -1 when neither program is found, so that case leaves through the same check as a
  // cancelled dialog.
  int code = -1;
  if (auto zenity = find_on_path("zenity"); !zenity.empty()) {
    std::vector<std::string> args{"--file-selection", "--title=" + title};
    // A folder given with its trailing separator opens on that folder with no file name filled in.
    if (!start_folder.empty()) args.push_back("--filename=" + path_to_utf8(start_folder / ""));
    for (const FileFilter& f : filters) args.push_back("--file-filter=" + f.label + " | " + spaced_patterns(f.patterns));
    attach_zenity(args);
    code = run_capturing(zenity, args, output);
  } else if (auto kdialog = find_on_path("kdialog"); !kdialog.empty()) {
    std::string filter;
    // kdialog takes one filter per line, patterns first: the disc image filters give "*.iso|Disc
    // images (*.iso)", then "*|All files (*.*)".
    for (const FileFilter& f : filters) {
      if (!filter.empty()) filter += '\n';
      filter += spaced_patterns(f.patterns) + "|" + f.label;
    }
    std::vector<std::string> args{"--title", title, "--getopenfilename",
                                  start_folder.empty() ? std::string(".") : path_to_utf8(start_folder), filter};
    attach_kdialog(args);
    code = run_capturing(kdialog, args, output);
  }
  if (code != 0) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // The printed path must name an existing file, so other output from the program is not taken for
  // a choice.
  if (output.empty() || !exists_as_file(path_from_utf8(output))) return {};
  return path_from_utf8(output);
}

std::vector<FileFilter> memory_card_filters() {
  return {{"PCSX2 memory card (*.ps2)", "*.ps2"}, {"All files (*.*)", "*"}};
}
std::vector<FileFilter> mod_filters() {
  return {{"Mods (*.zip;*.txt;*.elf)", "*.zip;*.txt;*.elf"}, {"All files (*.*)", "*"}};
}

std::filesystem::path pick_memory_card_file() {
  return pick_file(memory_card_filters(), "Choose a PCSX2 memory card", memory_card_start_folder());
}

std::filesystem::path pick_mod_file() { return pick_file(mod_filters(), "Choose a mod to install", mod_start_folder()); }

std::vector<FileFilter> disc_image_filters() { return {{"Disc images (*.iso)", "*.iso"}, {"All files (*.*)", "*"}}; }

std::filesystem::path pick_disc_image(const std::filesystem::path& start_folder) {
  return pick_file(disc_image_filters(), "Choose a disc image", start_folder);
}

std::filesystem::path pick_card_to_write() {
  const std::string title = "Export to a PCSX2 memory card (an existing one, or a new name)";
  // In the window (a controller, Game Mode), where no name can be typed: one of the cards there are.
  if (host().pick_in_window)
    if (std::optional<std::filesystem::path> picked = host().pick_in_window(memory_card_filters(), title,
                                                                            memory_card_start_folder()))
      return *picked;
  // The closing slash makes the dialog open inside the folder instead of proposing the folder's
  // own name as the file.
  const std::string start = path_to_utf8(memory_card_start_folder()) + "/";
  std::string output;
  int code = -1;
  if (auto zenity = find_on_path("zenity"); !zenity.empty()) {
    std::vector<std::string> args{"--file-selection", "--save", "--title=" + title, "--filename=" + start,
                                  "--file-filter=PCSX2 memory card (*.ps2) | *.ps2"};
    attach_zenity(args);
    code = run_capturing(zenity, args, output);
  } else if (auto kdialog = find_on_path("kdialog"); !kdialog.empty()) {
    std::vector<std::string> args{"--title", title, "--getsavefilename", start, "*.ps2|PCSX2 memory card (*.ps2)"};
    attach_kdialog(args);
    code = run_capturing(kdialog, args, output);
  }
  if (code != 0) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Unlike pick_file, this does not ask whether the file exists, as a new name is a valid choice
  // here.
  if (output.empty()) return {};
  std::filesystem::path chosen = path_from_utf8(output);
  // "card" becomes "card.ps2", while "card.bin" keeps its suffix. The name can therefore differ
  // from the one the dialog showed.
  if (!chosen.has_extension()) chosen += ".ps2";
  return chosen;
}
