/*
 * Draws one frame of the Steam tab from the view that update_steam_view returns, and turns button
 * presses into change requests on the shared session. A request is either carried out at once or
 * left pending in the session, where the update at the start of a later frame finishes or drops
 * it. A pending change therefore moves on only while this page keeps being drawn. The buttons act
 * on the target inside the session's own view, so the next frame's update sees what they changed.
 */
#include "steam/steam_page.h"

#include "platform/dialogs.h"
#include "settings/settings_store.h"
#include "steam/steam_session.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

void draw_buttons(SteamSession& session, SteamView& view) {
  // A refused file also leaves in_library false, so the only button then is a greyed-out "Add to
  // Steam".
  ImGui::BeginDisabled(!view.file_ok);
  if (ImGui::Button(view.in_library ? "Update in Steam" : "Add to Steam", ImVec2(180, 0)))
    request_steam_change(session, view.target, SteamChange::add);
  if (view.in_library) {
    ImGui::SameLine();
    if (ImGui::Button("Remove from Steam") &&
        ask_yes_no("Remove from Steam", "Remove the game from your Steam library?"))
      request_steam_change(session, view.target, SteamChange::remove);
    ImGui::SameLine();
    if (ImGui::Button("Redraw the Steam pictures") &&
        ask_yes_no("Redraw the Steam pictures",
                   "Put the launcher's pictures of the game in Steam, over any of your own (grid, hero, logo)?")) {
      // Set before the request, because a change applied at once reads the flag while writing the
      // pictures.
      session.redraw_pictures = true;
      request_steam_change(session, view.target, SteamChange::add);
      // Still none means the change was already made, declined or not started; only a pending one
      // keeps the flag for a later frame.
      if (session.pending_change == SteamChange::none) session.redraw_pictures = false;
    }
  }
  ImGui::EndDisabled();
}

std::string account_label(const SteamUser& user) {
  return user.persona_name.empty() ? user.account_id : user.persona_name + " (" + user.account_id + ")";
}

// With several accounts: which one the change goes to, and the list to choose another (the most recent first).
void draw_accounts(PageContext& context, SteamSession& session) {
  // Needs at least one user; the caller draws this only with two or more.
  const SteamUser& user = chosen_steam_user(session.users, session.chosen_account);
  muted_note("Changes go to the Steam account " + (user.persona_name.empty() ? user.account_id : user.persona_name) +
             ".");
  ImGui::SetNextItemWidth(360.0f);
  if (!ImGui::BeginCombo("Steam account", account_label(user).c_str())) return;
  for (const SteamUser& other : session.users) {
    if (ImGui::Selectable(account_label(other).c_str(), other.account_id == user.account_id, 0, ImVec2(0.0f, 26.0f)) &&
        other.account_id != user.account_id) {
      // Shows from the next frame: the new account gives another shortcuts.vdf path, which makes
      // update_steam_view load that file.
      session.chosen_account = other.account_id;
      context.settings.set(steam_account_key, other.account_id);
      save_settings_and_report(context.settings);
    }
  }
  ImGui::EndCombo();
}

}  // namespace

void draw_steam_page(PageContext& context) {
  heading_text("Steam");
  if (!context.steam) return;
  SteamSession& session = *context.steam;
  SteamView& view = update_steam_view(session, status_clock());

  muted_note(
      "Adds the game to your Steam library with its name, icon, banner and logo. Steam starts it through this "
      "launcher, so the overlay, the controller settings and Big Picture work as with any game.");
  ImGui::Spacing();
  if (view.shown == SteamView::not_installed) {
    ImGui::TextUnformatted(steam_text::not_installed);
    return;
  }
  if (view.shown == SteamView::no_user) {
    ImGui::TextUnformatted(steam_text::no_user);
    return;
  }
  if (!view.file_ok) coloured_text(accent_colour, view.too_large ? steam_text::too_large : steam_text::damaged);
  else if (view.in_library) ImGui::TextUnformatted("The game is in your Steam library.");
  if (session.login_users_too_large) muted_note(steam_text::login_users_too_large);
  if (session.users.size() > 1) draw_accounts(context, session);
  // Returning before the buttons keeps a second request from replacing the pending one.
  if (view.waiting) {
    coloured_text(accent_colour, "Waiting for Steam to close...");
    return;
  }
  ImGui::Spacing();
  draw_buttons(session, view);
  // This is the last poll's answer, up to about 2 seconds old; request_steam_change checks the
  // process again itself.
  if (session.steam_running) muted_note("Steam is open: it is closed and opened again for the change.");
  if (is_flatpak_steam_folder(session.steam_folder))
    muted_note("This Steam runs in a sandbox. To let it start the game, allow it this launcher's folder: " +
               flatpak_override_command(session.launcher_folder));
}
