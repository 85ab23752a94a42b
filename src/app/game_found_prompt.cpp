#include "app/game_found_prompt.h"

#include "app/job_changes.h"
#include "game/game_paths.h"
#include "game/installer.h"
#include "platform/files.h"
#include "platform/text.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>

namespace {

constexpr double scan_interval = 3.0;
constexpr const char* popup_name = "Game found";

// An image still waiting for the pop-up to open is not replaced by a later one before it was shown.
bool scanning(const GameFoundPrompt& prompt, const PageContext& context) {
  return !context.install.installed && !install_running(context) && !prompt.open_requested;
}

// The game's program may arrive from outside (an update unpacked by hand); PLAY waits for it.
bool looking_for_runner(const PageContext& context) { return context.paths.runner_path.empty(); }

// A refused image is looked at again only once its file has changed (a copy that went on, a new file
// under the old name).
RefusedImage stamp_of(const std::filesystem::path& image) {
  std::error_code ec;
  RefusedImage stamp{image, std::filesystem::file_size(image, ec), {}};
  stamp.written = std::filesystem::last_write_time(image, ec);
  return stamp;
}

bool refused_before(const GameFoundPrompt& prompt, const RefusedImage& stamp) {
  return std::any_of(prompt.refused.begin(), prompt.refused.end(), [&](const RefusedImage& r) {
    return r.path == stamp.path && r.size == stamp.size && r.written == stamp.written;
  });
}

}  // namespace

double next_game_scan(const GameFoundPrompt& prompt, const PageContext& context) {
  return scanning(prompt, context) || looking_for_runner(context) ? prompt.last_scan + scan_interval : -1.0;
}

bool scan_for_disc_images(GameFoundPrompt& prompt, PageContext& context, double now) {
  const bool images = scanning(prompt, context);
  if ((!images && !looking_for_runner(context)) || now - prompt.last_scan <= scan_interval) return false;
  prompt.last_scan = now;
  bool found = false;
  if (looking_for_runner(context)) {
    context.paths.runner_path = find_game_runner(context.paths.root, exe_folder());
    found = !context.paths.runner_path.empty();
  }
  if (!images) return found;
  // At most one new image a scan; a second one waits for the next scan. An image is checked as the
  // install checks it first, so one the install would refuse (another game's or region's disc) is never
  // offered: the refusal is said on the status line and the Game files page instead.
  for (const std::filesystem::path& image : list_disc_images(context)) {
    if (std::find(prompt.offered.begin(), prompt.offered.end(), image) != prompt.offered.end()) continue;
    // An image still growing is offered at a scan that finds it quiet.
    if (context.installer && context.installer->image_watch().look(image, now) == ImageCondition::BeingCopied)
      continue;
    RefusedImage stamp = stamp_of(image);
    if (refused_before(prompt, stamp)) continue;
    std::string error;
    if (!open_supported_disc(image, error)) {
      std::erase_if(prompt.refused, [&](const RefusedImage& r) { return r.path == image; });
      prompt.refused.push_back(std::move(stamp));
      const std::string text = path_to_utf8(image.filename()) + " is not offered. " + error;
      post_failure(text);
      if (context.installer) context.installer->note_refused(text);
      found = true;  // a new message to draw
      continue;
    }
    prompt.offered.push_back(image);
    prompt.on_offer = image;
    prompt.open_requested = true;
    return true;
  }
  return found;
}

void draw_game_found_prompt(GameFoundPrompt& prompt, PageContext& context, double now) {
  scan_for_disc_images(prompt, context, now);
  // Opening a modal closes any other pop-up open beside it (the update reminder, a page's question)
  // without its answer, so a new image waits until that one is closed; the prompt itself is reopened
  // at once to show the newer image.
  const bool other_popup_open =
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && !ImGui::IsPopupOpen(popup_name);
  if (prompt.open_requested && !other_popup_open) {
    prompt.open_requested = false;
    prompt.last_scan = now;  // a prompt that waited is shown a whole scan interval, as one opened at once
    ImGui::OpenPopup(popup_name);
  }

  if (!ImGui::BeginPopupModal(popup_name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const bool cancelled = modal_popup_cancelled();
  ImGui::Text("The disc image %s was found in the games folder.", path_to_utf8(prompt.on_offer.filename()).c_str());
  ImGui::TextUnformatted("Install the game from it now?");
  ImGui::Dummy(ImVec2(0, 4));
  if (ImGui::Button("Install", ImVec2(120, 0))) {
    install_from_image(context, prompt.on_offer);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Not now", ImVec2(120, 0)) || cancelled) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
