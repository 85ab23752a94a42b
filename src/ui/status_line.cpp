/*
 * Keeps a single message in g_status, which each post overwrites. No timer clears it: whether it
 * still shows is worked out from its post time when asked. Nothing here locks, so all calls belong
 * on one thread.
 */
#include "ui/status_line.h"

#include <chrono>

namespace {

StatusLine g_status;
// A steady clock, so setting the system time does not shorten or prolong a message.
const auto g_start = std::chrono::steady_clock::now();

void post(std::string text, bool failure) {
  g_status.text = std::move(text);
  g_status.posted_at = status_clock();
  g_status.failure = failure;
  g_status.log.clear();
}

}  // namespace

double status_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

void post_status(std::string text) { post(std::move(text), false); }

void post_failure(std::string text) { post(std::move(text), true); }

void post_failure(std::string text, std::filesystem::path log) {
  post(std::move(text), true);
  // Must come after post(), which clears the log.
  g_status.log = std::move(log);
}

void dismiss_status() {
  g_status.text.clear();
  g_status.failure = false;
  g_status.log.clear();
}

const StatusLine& status_line() { return g_status; }

// A message posted at 10.0 expires at 18.0.
double status_expires_at() { return g_status.failure ? -1.0 : g_status.posted_at + status_shown_seconds; }

bool status_is_fresh(double now) {
  return !g_status.text.empty() && (g_status.failure || now < status_expires_at());
}
