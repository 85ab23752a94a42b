/*
 * Draws the Updates page and the start-up reminder in ImGui's immediate mode. On each call the
 * text is built again from the Updater's readers, the install record in the game root and the
 * settings, and clicks become calls to the Updater's starters or cancel(). The update work runs on
 * the Updater's worker, so a result shows up as a changed state in a later frame. The page and the
 * reminder share the "launcher.update_reminders" setting, while the kept-set view and the
 * reminder's decision live with the caller between frames.
 */
#include "updates/updates_page.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "settings/settings_store.h"
#include "ui/markdown_view.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/transfer_progress.h"
#include "ui/widgets.h"
#include "platform/text.h"
#include "updates/launcher_version.h"
#include "updates/file_swap.h"
#include "updates/package_format.h"
#include "updates/update_texts.h"
#include "updates/updater.h"

#include <imgui.h>

#include <algorithm>

namespace {

const RowLabels row_labels{"Ask when a new version is out"};

// Both the pop-up's title and its ImGui id: OpenPopup and BeginPopupModal must be given the same
// string, or the opened pop-up is never drawn.
constexpr const char* reminder_popup = "Update available";

// Stored value first, shown label second. draw_update_reminder compares the stored "0", so
// changing it here alone would leave the reminder on.
const std::vector<SettingOption> reminder_options{{"0", "Off"}, {"1", "On"}};

// Prints the text unformatted, so a '%' in a release tag appears as it is instead of being read as
// a format.
void text_line(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

// An empty checksum is how this page recognises that no release has been installed; the tag is
// shown only when there is one.
void draw_installed_record(const InstalledRelease& installed) {
  if (installed.checksum.empty()) {
    text_line("Installed game files: none from a release yet");
    return;
  }
  text_line("Installed game files: " + installed.tag);
}

// The checksums a player does not need, for the one who asks.
void draw_details(Updater* updater, const InstalledRelease& installed) {
  // The page can be drawn without an updater; the release's checksum then stays empty and only the
  // installed one can be listed.
  const std::string release_sum = updater ? updater->list_checksum() : std::string();
  if (installed.checksum.empty() && release_sum.empty()) return;
  // TreeNode returns true only while the node is open, and TreePop may be called only then; hence
  // the early return.
  if (!ImGui::TreeNode("Details")) return;
  if (!installed.checksum.empty()) wrapped_text(muted_colour, "Installed files' checksum: " + installed.checksum);
  if (!release_sum.empty())
    wrapped_text(muted_colour, "Checksum of " + updater->release().tag + "'s file list: " + release_sum);
  ImGui::TreePop();
}

// Shows the part of the notes that release_notes_to_show keeps, and nothing, not even the spacing,
// when that is empty. A clicked link goes to the desktop's open_address; without such a function
// the click does nothing.
void draw_notes(PageContext& context, const ReleaseInfo& release) {
  const std::string notes = release_notes_to_show(release.notes);
  if (notes.empty()) return;
  ImGui::Spacing();
  draw_markdown(parse_markdown(notes), muted_colour, [&](const std::string& address) {
    if (!context.desktop.open_address) return;
    if (context.desktop.open_address(address)) post_status("Opening " + address + " in the browser...");
    else post_failure("No program was found to open " + address + ".");
  });
}

// Starts the new launcher process first and then only requests the quit, so the current frame is
// still drawn to its end and the two processes may overlap for a moment.
void restart_launcher(PageContext& context) {
  start_detached(exe_folder() / launcher_program_name, {});
  context.quit_requested = true;
}

void draw_available(PageContext& context, Updater& updater, const InstalledRelease& installed) {
  // changed_entries() returns the whole list by value, so it is called once here and only its
  // length is kept.
  const std::size_t count = updater.changed_entries().size();
  const ReleaseInfo release = updater.release();
  // The checksum, not the tag, decides whether an earlier version is named: without a recorded
  // release an empty tag is passed.
  coloured_text(accent_colour, new_version_text(release.tag, installed.checksum.empty() ? "" : installed.tag) + ".");
  text_line(files_to_download_text(count, updater.download_size()));
  const char* label = installed.checksum.empty() ? "Download the game files" : "Update";
  // The button must come first in the condition: the game check reports its refusal on the status
  // line, so it may run only on a click, not on every frame.
  if (ImGui::Button(label) && !refused_while_game_runs(context, "Updating the game files"))
    updater.start_install(context.paths.root, context.paths.runner_path);
  draw_notes(context, release);
}

// Tells the cases apart by comparing the error with the constants of updater.h, so the worker must
// store those exact texts. The quiet offline line also needs check_failed(): the same text from an
// install is shown as a stopped update.
void draw_failure(Updater& updater) {
  const std::string error = updater.error_message();
  // Being offline is no fault of the update: said quietly, and only that.
  if (updater.check_failed() && error == update_no_connection_text)
    coloured_text(muted_colour, "Could not check for updates (no connection).");
  else if (error == update_cancelled_text)
    coloured_text(muted_colour, "The update was cancelled; the installed files were not changed.");
  else
    coloured_text(error_colour, "The update stopped: " + error + ".");
}

void draw_engine_state(PageContext& context, Updater& updater, UpdateState state, const InstalledRelease& installed) {
  switch (state) {
    case UpdateState::Idle: break;
    case UpdateState::Checking: text_line("Checking..."); break;
    case UpdateState::UpToDate:
      text_line("Up to date (" + updater.release().tag + ").");
      break;
    case UpdateState::Available: draw_available(context, updater, installed); break;
    case UpdateState::NoRelease: text_line("No release has been published yet."); break;
    case UpdateState::Downloading:
      // A true result is the request to cancel. cancel() only sets a flag, so this progress view
      // stays until the worker notices it and changes the state.
      if (draw_transfer_progress(update_transfer_view(updater), status_clock())) updater.cancel();
      draw_notes(context, updater.release());  // still there to read while the files come in
      break;
    case UpdateState::Installed:
      text_line("The update is installed.");
      // restart_needed() is tested first, so the button is not even drawn when the launcher's own
      // program was not replaced.
      if (updater.restart_needed() && ImGui::Button("Restart the launcher")) restart_launcher(context);
      break;
    case UpdateState::Failed: draw_failure(updater); break;
    case UpdateState::GoingBack: text_line("Putting back the files of the earlier version..."); break;
    case UpdateState::WentBack:
      text_line("The earlier version's files are back.");
      if (updater.restart_needed() && ImGui::Button("Restart the launcher")) restart_launcher(context);
      break;
  }
}

// Reads the kept set again when forced, when the state differs from the one last read in, or when
// 2 seconds have passed. After a read at 10.0 in an unchanged state, a call at 11.9 returns at
// once and one at 12.0 reads. A new view holds state -1, which matches no UpdateState, so its
// first call reads.
void refresh_kept_set(KeptSetView& view, const fs::path& root, UpdateState state, bool force) {
  const double now = status_clock();
  if (!force && view.state == int(state) && now - view.read_at < 2.0) return;
  view.read_at = now;
  view.state = int(state);
  // Emptied before reading, so nothing of an earlier set or its problem survives when no kept set
  // is found.
  view.set = {};
  view.problem.clear();
  view.kept = read_kept_set(root, view.set);
  if (view.kept) view.problem = kept_set_problem(root, view.set);
}

void draw_way_back(PageContext& context, Updater& updater, UpdateState state) {
  const bool busy = state == UpdateState::Checking || state == UpdateState::Downloading || state == UpdateState::GoingBack;
  KeptSetView each_frame;
  KeptSetView& way = context.kept_set ? *context.kept_set : each_frame;
  refresh_kept_set(way, context.paths.root, state, !context.kept_set);
  if (!way.kept) return;
  ImGui::Spacing();
  const std::string kept = "Kept from the last update: " + std::to_string(way.set.replaced.size()) + " file" +
                           plural_s(way.set.replaced.size()) + ", " + format_size(kept_set_bytes(way.set)) + ".";
  // With a problem the reason replaces the button, but the number and size of the kept files are
  // still told.
  if (!way.problem.empty()) {
    wrapped_text(muted_colour, "Going back to " + way.set.before.tag + " is not offered, because " + way.problem + ". " + kept);
    return;
  }
  // Greyed out rather than hidden while the worker is busy; start_rollback would ignore the click
  // then anyway.
  ImGui::BeginDisabled(busy);
  if (ImGui::Button(("Go back to " + way.set.before.tag).c_str()))
    updater.start_rollback(context.paths.root, context.paths.runner_path);
  ImGui::EndDisabled();
  wrapped_text(muted_colour, "Puts back the files " + way.set.after.tag + " replaced and removes those it added. " + kept);
}

}  // namespace

TransferView update_transfer_view(const Updater& updater) {
  return {"update", "Downloading the update " + updater.release().tag + "...", updater.bytes_done(),
          updater.bytes_total(), 0};
}

void draw_updates_page(PageContext& context) {
  heading_text("Updates");
  text_line(std::string("This launcher: version ") + launcher_version);
  const InstalledRelease installed = read_installed_release(context.paths.root);
  draw_installed_record(installed);

  if (context.updater) {
    Updater& updater = *context.updater;
    // Read once per frame, because the worker can change it at any moment: the button, the
    // engine's lines and the way back then agree. A check started by the click below therefore
    // shows from the next frame on.
    const UpdateState state = updater.state();
    ImGui::BeginDisabled(state == UpdateState::Checking || state == UpdateState::Downloading ||
                         state == UpdateState::GoingBack);
    if (ImGui::Button("Check for updates")) updater.start_check(context.paths.root);
    ImGui::EndDisabled();
    ImGui::Spacing();
    draw_engine_state(context, updater, state, installed);
    draw_way_back(context, updater, state);
  }
  draw_details(context.updater, installed);

  ImGui::Spacing();
  setting_row(context.settings, "Ask when a new version is out", "launcher.update_reminders", reminder_options,
              "When the launcher starts, it checks for a new version of the launcher and the game and asks to update.");
  wrapped_text(muted_colour,
               "Only the files that changed are downloaded, from the port's releases on GitHub. Nothing about you or "
               "your computer is sent.");
}

void draw_update_reminder(PageContext& context, UpdateReminder& reminder, bool& show_updates_page) {
  if (!context.updater) return;
  Updater& updater = *context.updater;
  // While another pop-up is open the decision is left untaken and tried again next frame, so the
  // reminder waits its turn instead of being lost.
  if (!reminder.decided && updater.state() == UpdateState::Available &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    // Set even when reminders are off: turning them on later in the same run does not open the
    // pop-up. Any stored value other than "0" counts as on.
    reminder.decided = true;
    if (context.settings.get("launcher.update_reminders") != "0") ImGui::OpenPopup(reminder_popup);
  }
  // Returns false while the pop-up is closed, and EndPopup may be called only after a true result.
  if (!ImGui::BeginPopupModal(reminder_popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const bool cancelled = modal_popup_cancelled();  // as "Remind me later"

  const ReleaseInfo release = updater.release();
  const std::size_t count = updater.changed_entries().size();
  const InstalledRelease installed = read_installed_release(context.paths.root);
  // Three cases: a recorded release names both tags; a game program without a record names the
  // launcher's version instead; with neither, this is a first download and the button reads
  // "Download".
  const bool has_game = !installed.checksum.empty() || !context.paths.runner_path.empty();
  if (!installed.checksum.empty()) text_line(new_version_text(release.tag, installed.tag) + ".");
  else if (has_game) text_line("A new version is out: " + release.tag + " (this launcher is " + launcher_version + ").");
  else text_line("The game's files are not downloaded yet (" + release.tag + ").");
  text_line(files_to_download_text(count, updater.download_size()));
  ImGui::Spacing();

  // Three buttons of one width, 150 or as wide as the longest label needs at the current font.
  float widest = 0.0f;
  for (const char* label : {"Download", "Remind me later", "Never remind me"})
    widest = std::max(widest, ImGui::CalcTextSize(label).x);
  // With a padding of 8, a widest label of 120 needs 136 and gets the minimum of 150, while one of
  // 140 gets 156. Height 0 lets ImGui choose it.
  const ImVec2 button(std::max(150.0f, widest + 2.0f * ImGui::GetStyle().FramePadding.x), 0.0f);
  if (ImGui::Button(has_game ? "Update" : "Download", button)) {
    updater.start_install(context.paths.root, context.paths.runner_path);
    // Asks the caller to switch to the Updates page, where the progress and its cancel button are.
    show_updates_page = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // The button stands before `cancelled` so that it is still drawn in the frame that cancels.
  // Closing this way saves nothing, so the next run may ask again.
  if (ImGui::Button("Remind me later", button) || cancelled) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button("Never remind me", button)) {
    // Writes the same key as the page's setting row, which is how the page can turn the reminder
    // back on.
    context.settings.set("launcher.update_reminders", "0");
    save_settings_and_report(context.settings);
    post_status("The launcher no longer asks about new versions; the Updates page can turn it on again.");
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
