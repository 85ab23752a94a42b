#include "game/game_files_page.h"

#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "game/setup_steps.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "platform/text.h"
#include "resources/embedded.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/transfer_progress.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

void draw_install_progress(Installer& installer) {
  if (draw_transfer_progress(install_transfer_view(installer), status_clock())) installer.cancel();
}

// An install over an installed game asks first.
bool install_again_confirmed(PageContext& context) {
  return context.desktop.ask_yes_no("Install again",
                                    "Copy the game files again from this disc image? Your saved games are kept.");
}

// An image anywhere, installed from where it lies: a 4 GB file need not be moved into games. What is
// wrong with the pick (a folder, a FIFO, a file that cannot be read or is gone) is the reader's message.
void choose_disc_image(PageContext& context) {
  if (refused_while_game_runs(context, "Installing the game files") || !context.desktop.pick_disc_image) return;
  const std::filesystem::path image = context.desktop.pick_disc_image(context.paths.root / "games");
  if (image.empty()) return;
  if (context.install.installed && !install_again_confirmed(context)) return;
  context.installer->begin_install_from(image);
}

void draw_disc_images(PageContext& context) {
  Installer* installer = context.installer;
  const auto images = installer ? installer->find_disc_images() : find_disc_images(context.paths.root);
  if (images.empty()) ImGui::TextUnformatted("No disc image in the games folder yet.");
  for (const std::filesystem::path& other : find_unreadable_disc_files(context.paths.root))
    coloured_text(accent_colour, "found " + path_to_utf8(other.filename()) + ": only .iso disc images can be read");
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
      if (ImGui::SmallButton("Install again") && !refused_while_game_runs(context, "Installing the game files") &&
          install_again_confirmed(context))
        installer->begin_install_from(images[i]);
    } else if (ImGui::SmallButton("Install") && !refused_while_game_runs(context, "Installing the game files")) {
      installer->begin_install_from(images[i]);
    }
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

// What is still missing before PLAY, in order; a done step is checked, the others numbered.
void draw_setup_steps(const PageContext& context) {
  const std::vector<SetupStep> steps = setup_steps(context.install.installed, !context.paths.runner_path.empty());
  const float mark = ImGui::GetFontSize();
  int number = 0;
  for (const SetupStep& step : steps) {
    ++number;
    const float left = ImGui::GetCursorPosX();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (step.done) {
      ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + mark * 0.1f),
                             ImGui::GetColorU32(to_imvec4(installed_colour)), mark * 0.8f);
      ImGui::Dummy(ImVec2(mark, mark));
    } else {
      coloured_text(accent_colour, std::to_string(number) + ".");
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + mark * 1.5f);
    coloured_text(step.done ? muted_colour : accent_colour, step.text);
  }
}

// The latest game that ended with an error: how, the last lines of its log, and the log a click away.
void draw_game_failure(PageContext& context) {
  const GameFailure failure = context.watch.failure();
  if (failure.message.empty()) return;
  ImGui::Separator();
  wrapped_text(error_colour, failure.message);
  if (ImGui::Button("Open the log") && !(context.desktop.open_file && context.desktop.open_file(failure.log)))
    post_failure("No program to open " + path_to_utf8(failure.log) + " was found; open it from the logs folder.");
  if (!failure.log_lines.empty()) {
    muted_note("Its last lines:");
    ImGui::Indent(12);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(muted_colour));
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - 16);
    ImGui::TextUnformatted(failure.log_lines.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Unindent(12);
  }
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

TransferView install_transfer_view(const Installer& installer) {
  return {"install", installer.status_text(), std::uint64_t(std::max<std::int64_t>(installer.done_bytes(), 0)),
          std::uint64_t(std::max<std::int64_t>(installer.total_bytes(), 0)), 0};
}

void draw_game_files_page(PageContext& context) {
  Installer* installer = context.installer;
  const InstallState state = installer ? installer->state() : InstallState::Idle;

  heading_text("Game files");
  draw_setup_steps(context);
  ImGui::Spacing();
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
  ImGui::SameLine();
  ImGui::BeginDisabled(installer == nullptr || state == InstallState::Running);
  if (ImGui::Button("Choose a disc image...")) choose_disc_image(context);
  ImGui::EndDisabled();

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
  draw_game_failure(context);
}
