// The counters an extraction shares with whoever watches it: bytes done and in all, and the cancel
// request. Written by the copying thread, read by the window each frame, so every field is atomic.
#pragma once

#include <atomic>
#include <cstdint>

struct InstallProgress {
  std::atomic<std::int64_t> done{0};   // bytes copied so far; grows after each chunk
  std::atomic<std::int64_t> total{0};  // bytes of all files of the disc, set when the copy starts
  std::atomic<std::int64_t> files_done{0};   // files copied and in place
  std::atomic<std::int64_t> files_total{0};  // files of the disc, set with `total`
  std::atomic<bool> cancel{false};     // seen by the copy before every chunk
};
