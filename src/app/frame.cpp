#include "app/frame.h"

#include "app/job_changes.h"
#include "app/page_table.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/setup_steps.h"
#include "platform/text.h"
#include "steam/steam_session.h"
#include "ui/gamepad.h"
#include "ui/keyboard.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <utility>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Pages stop growing at this width, so tables and notes stay readable in a large window; a wider
// window centres them.
constexpr float max_page_width = 1100.0f;
constexpr float side_margin = 20.0f;
// Below this the frame keeps its layout and the window scrolls to the rest (a large interface size on
// a small screen).
const ImVec2 smallest_layout(900.0f, 600.0f);

ImVec4 to_vec4(const UiColour& c) { return {c.r, c.g, c.b, c.a}; }

bool tab_requested(const FrameState& state, const PageContext& context, const PageEntry& page) {
  const std::string_view name = page.name;
  if (state.first_frame) {
    if (!state.start_page.empty() && state.start_page == name) return true;
    if (state.start_page.empty() && !context.install.installed && name == "Game files") return true;
  }
  // A change that waits for Steam to close is carried out by the Steam page, so it stays selected.
  if (context.steam && context.steam->pending_change != SteamChange::none && name == "Steam") return true;
  if (state.show_updates_page && name == "Updates") return true;
  if (state.show_game_files_page && name == "Game files") return true;
  return false;
}

// The page LB or RB steps to from the one shown (round the ends), or nullptr. Not while a pop-up is open:
// the buttons belong to it then.
const char* stepped_page(const FrameState& state) {
  const int step = gamepad_frame().tab_step;
  if (step == 0 || !state.shown_page || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return nullptr;
  const int count = int(std::size(pages));
  for (int i = 0; i < count; ++i)
    if (std::string_view(pages[i].name) == state.shown_page) return pages[(i + step + count) % count].name;
  return nullptr;
}

void draw_tabs(FrameState& state, PageContext& context) {
  if (!ImGui::BeginTabBar("tabs")) return;
  const char* stepped = stepped_page(state);
  for (const PageEntry& page : pages) {
    const bool requested = tab_requested(state, context, page) || page.name == stepped;
    if (requested && std::string_view(page.name) == "Updates") state.show_updates_page = false;
    if (requested && std::string_view(page.name) == "Game files") state.show_game_files_page = false;
    if (!ImGui::BeginTabItem(page.name, nullptr, requested ? ImGuiTabItemFlags_SetSelected : 0)) continue;
    state.shown_page = page.name;
    ImGui::BeginChild("page", ImVec2(0, 0), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Indent(8);
    page.draw(context);
    ImGui::Unindent(8);
    ImGui::EndChild();
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void draw_status(const PageContext& context, double now) {
  const StatusLine& status = status_line();
  if (status_is_fresh(now) && status.failure) {
    // A failure stays until the player has seen it: its close button comes first, so a long text
    // cannot push it out of the window.
    if (ImGui::SmallButton("x##dismiss status")) dismiss_status();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close this message");
    ImGui::SameLine();
    if (!status.log.empty()) {
      const std::filesystem::path log = status.log;  // the click may replace the message
      if (ImGui::SmallButton("Open the log") && !(context.desktop.open_file && context.desktop.open_file(log)))
        post_failure("No program to open " + path_to_utf8(log) + " was found; open it from the logs folder.");
      ImGui::SameLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(error_colour));
    ImGui::TextUnformatted(status.text.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status.text.c_str());  // a long one runs out of the window
  } else if (status_is_fresh(now)) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(accent_colour));
    ImGui::TextUnformatted(status.text.c_str());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(muted_colour));
    ImGui::Text("Settings: %s", path_to_utf8(context.paths.settings_path).c_str());
  }
  ImGui::PopStyleColor();
}

}  // namespace

bool draw_frame(FrameState& state, PageContext& context, const HeaderLook& look, double now) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = std::max(viewport->Size.x, smallest_layout.x), height = std::max(viewport->Size.y, smallest_layout.y);
  const bool scrolls = width > viewport->Size.x || height > viewport->Size.y;
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  if (scrolls) ImGui::SetNextWindowContentSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("launcher", nullptr,
               flags | (scrolls ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_NoScrollbar));
  ImGui::PopStyleVar();
  keyboard_in_frame();

  context.game_running = context.watch.running();
  const bool runner_found = !context.paths.runner_path.empty();
  const PlayState play{context.install.installed, runner_found, install_running(context), context.game_running,
                       next_setup_step(context.install.installed, runner_found)};
  HeaderClicks clicks = draw_header(width, look, play);
  // Start plays, as the button would, unless a pop-up has the controller.
  if (gamepad_frame().start && play.enabled() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
    clicks.play = true;
  if (std::exchange(state.play_requested, false) && play.enabled()) clicks.play = true;
  if (const std::optional<TransferView> transfer = running_transfer(context)) draw_header_progress(width, *transfer, now);
  if (clicks.stop && context.desktop.ask_yes_no("Stop the game",
                                                "End the game now? What it has not saved is lost.")) {
    if (!context.watch.stop()) post_failure("The game could not be stopped (it may have closed meanwhile).");
  }

  const float pages_width = std::min(width - 2 * side_margin, max_page_width);
  const float left = std::floor((width - pages_width) / 2);
  ImGui::SetCursorPos(ImVec2(left, ImGui::GetCursorPosY() + 8));
  ImGui::BeginGroup();
  ImGui::BeginChild("pages", ImVec2(pages_width, height - ImGui::GetCursorPosY() - 30), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
  draw_tabs(state, context);
  state.first_frame = false;
  state.steam_change_waiting = context.steam && context.steam->pending_change != SteamChange::none;
  ImGui::EndChild();
  ImGui::EndGroup();

  ImGui::SetCursorPos(ImVec2(left, height - 24));
  draw_status(context, now);
  draw_game_found_prompt(state.prompt, context, now);
  draw_update_reminder(context, state.reminder, state.show_updates_page);
  keyboard_after_frame();
  ImGui::End();
  return clicks.play && play.enabled();
}

double next_frame_due(const FrameState& state, double last_frame) {
  double due = -1.0;
  const StatusLine& status = status_line();
  if (const double expires = status_expires_at(); !status.text.empty() && expires > status_clock()) due = expires;
  // These pages show the save file, which the game or the player may change while nothing else happens,
  // and whether Steam runs.
  const std::string_view page = state.shown_page ? state.shown_page : "";
  if (page == "Saves" || page == "Sound" || page == "Steam") {
    const double reread = last_frame + 2.0;
    if (due < 0 || reread < due) due = reread;
  }
  // A change waiting for Steam to close is made by the Steam page as soon as Steam has gone.
  if (state.steam_change_waiting) {
    const double soon = last_frame + 0.1;
    if (due < 0 || soon < due) due = soon;
  }
  return due;
}
