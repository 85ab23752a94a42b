#include "app/interrupt_watch.h"

#include <windows.h>

#include <io.h>

// The console's control handler runs on a thread of its own: it only signals the event that the
// waiting loop watches, and tells the console the interrupt is handled.
namespace {
HANDLE interrupt_event = nullptr;

BOOL WINAPI on_console_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_event) SetEvent(interrupt_event);
  return TRUE;
}
}  // namespace

struct InterruptWatch::State {};

InterruptWatch::InterruptWatch() : state_(new State) {
  interrupt_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

InterruptWatch::~InterruptWatch() {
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

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
