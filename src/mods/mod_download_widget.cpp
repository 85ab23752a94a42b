/*
 * Draws one download job's controls each frame from its atomics and a copy of its status text. A
 * click only starts the job or raises its cancel flag, and the bar stays until the worker's state
 * leaves mod_running.
 */
#include "mods/mod_download.h"
#include "mods/mods_pages.h"

#include "platform/text.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

void draw_progress(ModDownload& job) {
  ImGui::TextUnformatted(job.status_text().c_str());
  // A total still at 0 leaves the bar empty instead of dividing by zero; 300 of 1200 bytes gives
  // 0.25.
  const std::uint64_t done = job.bytes_done.load(), total = job.bytes_total.load();
  const float fraction = total == 0 ? 0.0f : float(double(done) / double(total));
  const std::string overlay = format_megabytes(done) + " of " + format_megabytes(total);
  ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x - 110.0f, 0.0f), overlay.c_str());
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(90.0f, 0.0f))) job.cancel.store(true);
}

}  // namespace

void draw_mod_download(ModDownload& job, const char* button_label, bool any_running) {
  ImGui::PushID(button_label);
  // Read once, so a state the worker changes mid-frame cannot mix the two layouts.
  const std::int32_t state = job.state.load();
  if (state == mod_running) {
    draw_progress(job);
  } else {
    ImGui::BeginDisabled(any_running);
    if (ImGui::Button(button_label)) start_mod_download(job);
    ImGui::EndDisabled();
    if (state == mod_done || state == mod_failed) {
      ImGui::SameLine(0.0f, 16.0f);
      ImGui::AlignTextToFramePadding();
      coloured_text(state == mod_failed ? accent_colour : muted_colour, job.status_text());
    }
  }
  ImGui::PopID();
}
