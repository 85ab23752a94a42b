// One way of showing a long transfer (a download or an install): what it is, how much of how much in a
// unit that fits, the speed, the time left and Cancel. The texts and the speed meter are plain code; the
// widget and the header's line draw them with Dear ImGui. Every page with a download or an install and
// the window's header use these, so the four jobs read alike.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

// A running transfer as the window shows it.
struct TransferView {
  std::string id;            // stable for the job ("update", "hdtextures"), so its speed is measured across frames
  std::string what;          // the step: "Downloading hdtextures-2.zip (2 of 2)..."
  std::uint64_t done = 0;    // bytes so far, including `kept`
  std::uint64_t total = 0;   // 0 while not known
  std::uint64_t kept = 0;    // bytes already on disk when the job started: counted as done, not as speed
};

// "1.4 MB of 2.5 GB"; "1.4 MB" while the total is not known.
std::string transfer_amount_text(std::uint64_t done, std::uint64_t total);
// "3.2 MB/s".
std::string transfer_speed_text(double bytes_per_second);
// "about 40 s left", "about 3 min left", "about 1 h 5 min left"; "" when it cannot be told.
std::string time_left_text(std::uint64_t bytes_left, double bytes_per_second);
// The line under the bar and in the header: "1.4 MB of 2.5 GB, 3.2 MB/s, about 40 s left" (speed and
// time left once the meter has measured something).
std::string transfer_line(const TransferView& view, double bytes_per_second);

// The speed over the last few seconds, from samples of the bytes moved so far (done minus kept).
class TransferMeter {
 public:
  // Adds a sample at `now` (seconds). A count that went down (a new run) starts the meter afresh.
  void sample(std::uint64_t moved, double now);
  // Bytes a second over the samples kept; 0 until they span a quarter of a second.
  double bytes_per_second() const;

 private:
  std::deque<std::pair<double, std::uint64_t>> samples_;
};

// The meter of the job `id`, kept for the run (window thread only).
TransferMeter& transfer_meter(std::string_view id);

// The progress of `view` in the content region: its step, a bar with the amount, Cancel beside it and
// the speed and time left under it. Returns true in the frame Cancel was clicked.
bool draw_transfer_progress(const TransferView& view, double now);
// The header's small line for `view`: the step and its amount, with a thin bar under it, `width` wide,
// at the cursor.
void draw_transfer_line(const TransferView& view, double now, float width);
