// The one-line status message at the bottom of the window. Every action reports its outcome here; the
// frame shows a message for a few seconds, then the settings file again. Used from the window's thread only.
#pragma once

#include <string>

struct StatusLine {
  std::string text;
  double posted_at = -1000.0;  // seconds of status_clock()
};

// How long a message stays on the line, in seconds.
inline constexpr double status_shown_seconds = 8.0;

// Seconds since the program started, the clock the status line and the frame's timers use.
double status_clock();
// Sets the text and its time.
void post_status(std::string text);
// The launcher's status line (read by the frame and by tests).
const StatusLine& status_line();
// When the latest message leaves the line (status_clock() seconds).
double status_expires_at();
// True while the latest message is still shown (it is younger than status_shown_seconds).
bool status_is_fresh(double now);
