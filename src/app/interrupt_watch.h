// Ctrl+C on the terminal while a way without a window runs: turned into a cancel request instead of
// ending the launcher half-way through a copy. interrupt_watch_posix.cpp / interrupt_watch_win32.cpp.
#pragma once

#include <memory>

class InterruptWatch {
 public:
  InterruptWatch();  // create it before any worker starts
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  // Waits up to `milliseconds`; true when an interrupt arrived meanwhile.
  bool wait(long milliseconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#ifdef _WIN32
// The console's control routine, called as the console calls it with an event (CTRL_C_EVENT,
// CTRL_CLOSE_EVENT...); for the tests, since no console can be made to send close, logoff or shutdown.
int console_control_event(unsigned long type);
#endif

// Whether standard error is a terminal (progress lines are redrawn only there).
bool stderr_is_terminal();

// A program without a console of its own (the Windows program is a window program) writes to the
// terminal it was started from: it joins the parent's console, when there is one, so that Ctrl+C and the
// console's close reach it, and points standard output and error that lead nowhere at it. The window
// leaves it again once open (leave_parent_terminal), so that closing that terminal does not end the
// window. Nothing to do on Linux.
void use_parent_terminal();
void leave_parent_terminal();
