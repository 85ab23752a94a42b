#include "app/interrupt_watch.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

// The console's control handler runs on a thread of its own: it signals the event that the waiting loop
// watches, and tells the console the interrupt is handled. Closing the console, logging off and shutting
// down end the process as soon as the handler returns, so for those the handler also waits (within the
// few seconds Windows gives) until the way has wound its job down and left every file whole.
namespace {
HANDLE interrupt_event = nullptr;
HANDLE wound_down_event = nullptr;  // made once and never closed: a late handler may still wait on it

constexpr DWORD ending_grace_ms = 4500;

BOOL WINAPI on_console_control(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (interrupt_event) SetEvent(interrupt_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (interrupt_event) SetEvent(interrupt_event);
      if (wound_down_event) WaitForSingleObject(wound_down_event, ending_grace_ms);
      return TRUE;
    default:
      return FALSE;
  }
}

bool missing(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}
}  // namespace

struct InterruptWatch::State {};

InterruptWatch::InterruptWatch() : state_(new State) {
  interrupt_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wound_down_event) wound_down_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(wound_down_event);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

InterruptWatch::~InterruptWatch() {
  // The job is over (its owner is gone before the watch): a waiting close handler may let the process end.
  std::fflush(stdout);
  std::fflush(stderr);
  if (wound_down_event) SetEvent(wound_down_event);
  SetConsoleCtrlHandler(on_console_control, FALSE);
  if (interrupt_event) CloseHandle(interrupt_event);
  interrupt_event = nullptr;
}

bool InterruptWatch::wait(long milliseconds) {
  if (!interrupt_event) {
    Sleep(DWORD(milliseconds));
    return false;
  }
  return WaitForSingleObject(interrupt_event, DWORD(milliseconds)) == WAIT_OBJECT_0;
}

int console_control_event(unsigned long type) { return on_console_control(type); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

void use_parent_terminal() {
  // Joined whenever the parent has a console, so that its Ctrl+C and close reach the ways that print;
  // output the parent redirected (a pipe, a file) stays where it goes, and only streams with nowhere to
  // go are pointed at the console.
  const bool out = missing(STD_OUTPUT_HANDLE), err = missing(STD_ERROR_HANDLE);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void leave_parent_terminal() {
  std::fflush(stdout);
  std::fflush(stderr);
  FreeConsole();
}
