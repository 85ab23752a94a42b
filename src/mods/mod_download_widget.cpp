/*
 * Draws one download job of the Mods page: progress with a way to cancel while it runs, otherwise
 * the start button with the last result beside it. The worker reports through the job's atomics
 * and its guarded status, which are read afresh on each draw.
 */
#include "mods/mod_download.h"
#include "mods/mods_pages.h"

#include "ui/status_line.h"
#include "ui/transfer_progress.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

// Cancel of a download that has come some way asks first, and says that nothing is lost.
void cancel_job(ModDownload& job, const AskYesNo& ask) {
  // At or below 8 MiB, or without an `ask` callback, the cancel goes through with no question.
  if (job.bytes_done.load() > mod_cancel_question_bytes && ask &&
      !ask("Stop the download",
           "Stop downloading " + job.display_name + "? The " + format_size(job.bytes_done.load()) +
               " downloaded so far are kept, and the next Download goes on from there."))
    return;
  job.cancel.store(true);
}

}  // namespace

TransferView mod_transfer_view(const ModDownload& job) {
  return {job.asset_prefix, job.status_text(), job.bytes_done.load(), job.bytes_total.load(), job.bytes_kept.load()};
}

void draw_mod_download(ModDownload& job, const char* button_label, bool any_running, const AskYesNo& ask,
                       bool installed) {
  ImGui::PushID(button_label);
  // Read once, so that a worker finishing during this draw cannot mix the running view with the
  // finished one.
  const std::int32_t state = job.state.load();
  if (state == mod_running) {
    if (draw_transfer_progress(mod_transfer_view(job), status_clock())) cancel_job(job, ask);
  } else {
    ImGui::BeginDisabled(any_running);
    const std::string label = installed ? std::string(button_label) + " again" : std::string(button_label);
    if (ImGui::Button(label.c_str())) start_mod_download(job);
    ImGui::EndDisabled();
    if (state == mod_done || state == mod_failed) {
      ImGui::SameLine(0.0f, 16.0f);
      ImGui::AlignTextToFramePadding();
      coloured_text(state == mod_failed ? accent_colour : muted_colour, job.status_text());
    }
  }
  ImGui::PopID();
}
