#include "ui/status_line.h"

#include <chrono>

namespace {

StatusLine g_status;
const auto g_start = std::chrono::steady_clock::now();

}  // namespace

double status_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

void post_status(std::string text) {
  g_status.text = std::move(text);
  g_status.posted_at = status_clock();
}

const StatusLine& status_line() { return g_status; }

double status_expires_at() { return g_status.posted_at + status_shown_seconds; }

bool status_is_fresh(double now) { return !g_status.text.empty() && now < status_expires_at(); }
