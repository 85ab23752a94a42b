// The one-line status message at the bottom of the window. Every action reports its outcome here; the
// frame shows a message for a few seconds, then the settings file again. A failure stays until the player
// closes it or the next message takes its place, so it cannot pass unseen. Used from the window's thread only.
#pragma once

#include <filesystem>
#include <string>

struct StatusLine {
  std::string text;
  double posted_at = -1000.0;  // seconds of status_clock()
  bool failure = false;        // kept until dismissed or replaced
  std::filesystem::path log;   // a log the failure's text points to: the line offers "Open the log"
};

// How long a message that is no failure stays on the line, in seconds.
inline constexpr double status_shown_seconds = 8.0;

// Seconds since the program started, the clock the status line and the frame's timers use.
double status_clock();
// Sets the text and its time: a message that goes after status_shown_seconds.
void post_status(std::string text);
// Sets the text of a failure, which stays until dismiss_status() or the next post.
void post_failure(std::string text);
// The same for a failure whose details are in `log`.
void post_failure(std::string text, std::filesystem::path log);
// The player closed the message: the line shows the settings file again.
void dismiss_status();
// The launcher's status line (read by the frame and by tests).
const StatusLine& status_line();
// When the latest message leaves the line (status_clock() seconds); a negative number for a failure,
// which has no such time.
double status_expires_at();
// True while the latest message is still shown (a failure not dismissed, or a message younger than
// status_shown_seconds).
bool status_is_fresh(double now);
