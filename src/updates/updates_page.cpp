#include "updates/updates_page.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "settings/settings_store.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"
#include "updates/launcher_version.h"
#include "updates/package_format.h"
#include "updates/update_texts.h"
#include "updates/updater.h"

#include <imgui.h>

#include <algorithm>

namespace {

const RowLabels row_labels{"Ask when a new version is out"};

constexpr const char* reminder_popup = "Update available";

const std::vector<SettingOption> reminder_options{{"0", "Off"}, {"1", "On"}};

void text_line(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

void tooltip_on_last_item(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

void draw_installed_record(const InstalledRelease& installed) {
  if (installed.checksum.empty()) {
    text_line("Installed game files: none from a release yet");
    return;
  }
  text_line("Installed game files: " + installed.tag + ", checksum " + short_checksum(installed.checksum));
  tooltip_on_last_item(installed.checksum);
}

void restart_launcher(PageContext& context) {
  start_detached(exe_folder() / launcher_program_name, {});
  context.quit_requested = true;
}

void draw_available(PageContext& context, Updater& updater, const InstalledRelease& installed) {
  const std::string checksum = updater.list_checksum();
  const std::size_t count = updater.changed_entries().size();
  const ReleaseInfo release = updater.release();
  coloured_text(accent_colour, release.tag + " (checksum " + short_checksum(checksum) + ") is available: " +
                                   files_to_download_text(count, updater.download_size()));
  tooltip_on_last_item(checksum);
  const char* label = installed.checksum.empty() ? "Download the game files" : "Update";
  if (ImGui::Button(label)) updater.start_install(context.paths.root, context.paths.runner_path);
  const std::string notes = release_notes_to_show(release.notes);
  if (!notes.empty()) {
    ImGui::Spacing();
    wrapped_text(muted_colour, notes);
  }
}

void draw_engine_state(PageContext& context, Updater& updater, UpdateState state, const InstalledRelease& installed) {
  switch (state) {
    case UpdateState::Idle: break;
    case UpdateState::Checking: text_line("Checking..."); break;
    case UpdateState::UpToDate:
      text_line("Up to date (" + updater.release().tag + ", checksum " + short_checksum(updater.list_checksum()) + ").");
      break;
    case UpdateState::Available: draw_available(context, updater, installed); break;
    case UpdateState::NoRelease: text_line("No release has been published yet."); break;
    case UpdateState::Downloading: {
      const float fraction = float(updater.progress());
      char overlay[32];
      std::snprintf(overlay, sizeof overlay, "%.0f %%", fraction * 100.0);
      ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x - 20.0f, 0.0f), overlay);
      break;
    }
    case UpdateState::Installed:
      text_line("The update is installed.");
      if (updater.restart_needed() && ImGui::Button("Restart the launcher")) restart_launcher(context);
      break;
    case UpdateState::Failed:
      coloured_text(error_colour, "The update stopped: " + updater.error_message() + ".");
      break;
  }
}

}  // namespace

void draw_updates_page(PageContext& context) {
  heading_text("Updates");
  text_line(std::string("This launcher: version ") + launcher_version);
  const InstalledRelease installed = read_installed_release(context.paths.root);
  draw_installed_record(installed);

  if (context.updater) {
    Updater& updater = *context.updater;
    const UpdateState state = updater.state();
    ImGui::BeginDisabled(state == UpdateState::Checking || state == UpdateState::Downloading);
    if (ImGui::Button("Check for updates")) updater.start_check(context.paths.root);
    ImGui::EndDisabled();
    ImGui::Spacing();
    draw_engine_state(context, updater, state, installed);
  }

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
  if (!reminder.decided && updater.state() == UpdateState::Available &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    reminder.decided = true;
    if (context.settings.get("launcher.update_reminders") != "0") ImGui::OpenPopup(reminder_popup);
  }
  if (!ImGui::BeginPopupModal(reminder_popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

  const ReleaseInfo release = updater.release();
  const std::size_t count = updater.changed_entries().size();
  const InstalledRelease installed = read_installed_release(context.paths.root);
  const bool has_game = !installed.checksum.empty() || !context.paths.runner_path.empty();
  if (has_game) text_line("A new version is out: " + release.tag + " (this launcher is " + launcher_version + ").");
  else text_line("The game's files are not downloaded yet (" + release.tag + ").");
  text_line(files_to_download_text(count, updater.download_size()));
  ImGui::Spacing();

  // Three buttons of one width, 150 or as wide as the longest label needs at the current font.
  float widest = 0.0f;
  for (const char* label : {"Download", "Remind me later", "Never remind me"})
    widest = std::max(widest, ImGui::CalcTextSize(label).x);
  const ImVec2 button(std::max(150.0f, widest + 2.0f * ImGui::GetStyle().FramePadding.x), 0.0f);
  if (ImGui::Button(has_game ? "Update" : "Download", button)) {
    updater.start_install(context.paths.root, context.paths.runner_path);
    show_updates_page = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Remind me later", button)) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button("Never remind me", button)) {
    context.settings.set("launcher.update_reminders", "0");
    save_settings_and_report(context.settings);
    post_status("The launcher no longer asks about new versions; the Updates page can turn it on again.");
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
