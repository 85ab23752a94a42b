#include "game/game_files_page.h"

#include "game/game_paths.h"
#include "game/installer.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "platform/text.h"
#include "resources/embedded.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <cstdio>
#include <string>

namespace {

constexpr float progress_margin = 130.0f;  // room beside the bar for Cancel

void draw_install_progress(Installer& installer) {
  const float fraction = static_cast<float>(installer.progress_fraction());
  char overlay[32];
  std::snprintf(overlay, sizeof overlay, "%.0f %%", fraction * 100.0f);
  ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x - progress_margin, 0.0f), overlay);
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) installer.cancel();
  muted_note(installer.status_text() + " " + installer.progress_text() + ".");
}

void draw_disc_images(PageContext& context) {
  Installer* installer = context.installer;
  const auto images = installer ? installer->find_disc_images() : find_disc_images(context.paths.root);
  if (images.empty()) ImGui::TextUnformatted("No disc image in the games folder yet.");
  ImGui::BeginDisabled(installer == nullptr);
  for (size_t i = 0; i < images.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(path_to_utf8(images[i].filename()).c_str());
    ImGui::SameLine();
    const ImageCondition condition =
        installer ? installer->image_watch().look(images[i], status_clock()) : ImageCondition::Ready;
    if (condition == ImageCondition::BeingCopied) {
      // No button yet: an install now would meet half an image. The button comes once the file is quiet.
      coloured_text(muted_colour, "still being copied");
      ImGui::PopID();
      continue;
    }
    if (condition == ImageCondition::Incomplete) {
      coloured_text(accent_colour, "incomplete (still being copied, or a cut download)");
      ImGui::SameLine();
    }
    if (context.install.installed) {
      if (ImGui::SmallButton("Install again") &&
          context.desktop.ask_yes_no("Install again",
                                     "Copy the game files again from this disc image? Your saved games are kept."))
        installer->begin_install_from(images[i]);
    } else if (ImGui::SmallButton("Install")) {
      installer->begin_install_from(images[i]);
    }
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

// One button that adds the launcher, where it stands, to the desktop's menu, or takes it out again.
void draw_applications_menu_button() {
  if (!applications_menu_offered()) return;
  const bool present = applications_menu_has_entry();
  ImGui::SameLine();
  if (!ImGui::Button(present ? "Remove from the applications menu" : "Add to the applications menu")) return;
  const std::string failure = present ? remove_from_applications_menu()
                                      : add_to_applications_menu(exe_path(), logo_small_resource());
  if (!failure.empty()) post_failure(failure);
  else post_status(present ? "The launcher is no longer in the applications menu." : "The launcher is in the applications menu.");
}

}  // namespace

void draw_game_files_page(PageContext& context) {
  Installer* installer = context.installer;
  const InstallState state = installer ? installer->state() : InstallState::Idle;

  heading_text("Game files");
  if (context.install.installed)
    coloured_text(installed_colour, "Installed: the PAL disc (SLES-50918).");
  else
    wrapped_text(accent_colour, context.install.message);
  muted_note(
      "Put your own disc image (an ISO of the PAL disc, SLES-50918) in the games folder; the launcher finds it "
      "and copies the game's files from it. Nothing of the game comes with the port. Your saved games are kept.");
  const std::filesystem::path games = context.paths.root / "games";
  muted_note("The games folder: " + shown_folder(games));
  open_folder_button("Open the games folder", games, context.desktop.open_in_shell);

  if (state == InstallState::Running) {
    draw_install_progress(*installer);
    return;  // nothing else while the copy runs
  }
  draw_disc_images(context);
  // The last attempt's outcome stays here until the next one, so a failure is still read after the
  // status line has moved on.
  if (installer && !installer->refusal().empty()) wrapped_text(error_colour, installer->refusal());
  else if (state == InstallState::Failed) wrapped_text(error_colour, installer->status_text());
  else if (state == InstallState::Done) muted_note(installer->status_text());
  ImGui::Separator();
  open_folder_button("Open the logs folder", context.paths.root / "logs", context.desktop.open_in_shell);
  draw_applications_menu_button();
}
