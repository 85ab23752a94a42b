/*
 * Turns byte counts and a clock into the amount, speed and time-left texts of a running transfer,
 * and draws them as a page widget or as a thin header line. Both drawing functions first pass the
 * view through measured_speed, which samples the meter kept under the view's id, so a page and the
 * header showing one job share its history. They must therefore be given the same clock, in
 * seconds. The text functions hold no state and can be called without a Dear ImGui frame.
 */
#include "ui/transfer_progress.h"

#include "platform/text.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr double meter_window_seconds = 5.0;

}  // namespace

std::string transfer_amount_text(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return format_size(done);
  return format_size(done) + " of " + format_size(total);
}

std::string transfer_speed_text(double bytes_per_second) {
  // The clamp matters because a negative speed would not survive the conversion to an unsigned
  // size.
  return format_size(std::uint64_t(std::llround(std::max(bytes_per_second, 0.0)))) + "/s";
}

// Rounds up at both steps: 59.2 s becomes 60 and reads "about 1 min left", 61 s reads 2 min, and
// 3541 s gives (3541 + 59) / 60 = 60, so "about 1 h 0 min left".
std::string time_left_text(std::uint64_t bytes_left, double bytes_per_second) {
  if (bytes_per_second <= 0.0) return {};
  const double seconds = double(bytes_left) / bytes_per_second;
  // Past 100 hours the estimate is dropped, which also keeps the conversion to long in range for
  // tiny speeds.
  if (seconds > 100.0 * 3600.0) return {};
  const long whole = long(std::ceil(seconds));
  if (whole < 60) return "about " + std::to_string(std::max(whole, 1L)) + " s left";
  const long minutes = (whole + 59) / 60;
  if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
  return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

std::string transfer_line(const TransferView& view, double bytes_per_second) {
  std::string line = transfer_amount_text(view.done, view.total);
  if (bytes_per_second > 0.0) {
    line += ", " + transfer_speed_text(bytes_per_second);
    // False for an unknown total (0) too, so the unsigned subtraction below cannot wrap.
    if (view.total > view.done) {
      const std::string left = time_left_text(view.total - view.done, bytes_per_second);
      if (!left.empty()) line += ", " + left;
    }
  }
  return line;
}

void TransferMeter::sample(std::uint64_t moved, double now) {
  if (!samples_.empty() && (moved < samples_.back().second || now < samples_.back().first)) samples_.clear();
  // With (1 s, 100) and (2 s, 100) stored, another 100 at 3 s turns the last into (3 s, 100). The
  // growing span lets the speed sink during a stall, and it reaches 0 once the older samples have
  // left the window.
  if (!samples_.empty() && samples_.back().second == moved && samples_.size() > 1 &&
      samples_[samples_.size() - 2].second == moved)
    samples_.back().first = now;  // a pause stretches one sample instead of filling the window with them
  else
    samples_.emplace_back(now, moved);
  while (samples_.size() > 2 && now - samples_[1].first > meter_window_seconds) samples_.pop_front();
}

double TransferMeter::bytes_per_second() const {
  if (samples_.size() < 2) return 0.0;
  const double span = samples_.back().first - samples_.front().first;
  // Also keeps two samples with the same time from dividing by zero.
  if (span < 0.25) return 0.0;
  return double(samples_.back().second - samples_.front().second) / span;
}

TransferMeter& transfer_meter(std::string_view id) {
  // std::less<> lets find take the string_view without building a string. Map nodes do not move,
  // so a returned reference stays valid when other ids are added.
  static std::map<std::string, TransferMeter, std::less<>> meters;
  auto found = meters.find(id);
  if (found == meters.end()) found = meters.emplace(std::string(id), TransferMeter{}).first;
  return found->second;
}

namespace {

double measured_speed(const TransferView& view, double now) {
  TransferMeter& meter = transfer_meter(view.id);
  // With 700 bytes kept and 900 done, 200 were moved; without the subtraction a resumed job would
  // open with a burst of speed.
  meter.sample(view.done >= view.kept ? view.done - view.kept : 0, now);
  return meter.bytes_per_second();
}

float fraction_of(const TransferView& view) {
  return view.total == 0 ? 0.0f : float(std::min(1.0, double(view.done) / double(view.total)));
}

}  // namespace

bool draw_transfer_progress(const TransferView& view, double now) {
  const double speed = measured_speed(view, now);
  ImGui::PushID(view.id.c_str());
  if (!view.what.empty()) ImGui::TextUnformatted(view.what.c_str());
  const std::string amount = transfer_amount_text(view.done, view.total);
  const float cancel_width = std::max(90.0f, ImGui::CalcTextSize("Cancel").x + 2.0f * ImGui::GetStyle().FramePadding.x);
  // The 20 units leave room for the gap before Cancel; the bar keeps at least 100 in a narrow
  // window.
  const float bar = std::max(ImGui::GetContentRegionAvail().x - cancel_width - 20.0f, 100.0f);
  ImGui::ProgressBar(fraction_of(view), ImVec2(bar, 0.0f), amount.c_str());
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel", ImVec2(cancel_width, 0.0f));
  std::string detail;
  if (speed > 0.0) {
    detail = transfer_speed_text(speed);
    if (view.total > view.done) {
      const std::string left = time_left_text(view.total - view.done, speed);
      if (!left.empty()) detail += ", " + left;
    }
  } else {
    detail = "Measuring the speed...";
  }
  coloured_text(muted_colour, detail);
  ImGui::PopID();
  return cancel;
}

void draw_transfer_line(const TransferView& view, double now, float width) {
  const double speed = measured_speed(view, now);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const std::string line = view.what + "  " + transfer_line(view, speed);
  ImGui::PushClipRect(at, ImVec2(at.x + width, at.y + ImGui::GetTextLineHeight() + 8.0f), true);
  // The text goes through "%s" because a file name in it may contain a percent sign.
  ImGui::TextColored(to_imvec4(muted_colour), "%s", line.c_str());
  ImGui::PopClipRect();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float y = at.y + ImGui::GetTextLineHeight() + 1.0f;
  // The track and its filled part go straight to the draw list, so they do not move the layout
  // cursor.
  draw->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + width, y + 2.0f), ImGui::GetColorU32(ImVec4(muted_colour.r, muted_colour.g, muted_colour.b, 0.35f)));
  draw->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + width * fraction_of(view), y + 2.0f),
                      ImGui::GetColorU32(to_imvec4(accent_colour)));
}
