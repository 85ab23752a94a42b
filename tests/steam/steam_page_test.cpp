// The Steam page drawn headless in each of its states, the change that waits for Steam to close, and the
// frame keeping the Steam tab selected while a change waits; the main loop's redraw of the pictures
// once the HD pack is downloaded.
#include "steam/steam_page.h"

#include "app/frame.h"
#include "app/job_changes.h"
#include "app/window_objects.h"
#include "fake_steam.h"
#include "mods/mod_download.h"
#include "platform/names.h"
#include "python_vdf.h"
#include "steam/steam_session.h"
#include "support/imgui_harness.h"
#include "support/release_fixture.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::string_literals;

// The tests take this text as the sign that the page is drawn: it shows even when Steam is not
// installed, and it is absent while the frame has another tab in front.
const char* const description = "Adds the game to your Steam library with its name, icon, banner and logo.";

// Holds a fake Steam, the window's objects and a headless ImGui. The page reads the same `session`
// the tests hold, through the context's pointer, so a test can set a field between frames and see
// the page react.
struct SteamPage : ::testing::Test {
  SteamPage() {
    objects.open({});
    session.launcher_folder = steam.home() / "Korvo Recomp";
    session.game_root = steam.root();
    objects.context->steam = &session;
    // A known text in the status line: a test that finds it again later knows that nothing was
    // posted in between.
    post_status("nothing posted yet");
  }

  // Gives back a function rather than drawing, because the harness calls it once per frame, also
  // for the frames a click or a button press needs.
  std::function<void()> page() {
    return [this] { draw_steam_page(*objects.context); };
  }
  // ImGui places some items from sizes measured in the frame before, so two frames by default let
  // the layout settle before a test reads it.
  void draw(int frames = 2) { ui.run(page(), frames); }
  // False also when no item lies under the label, so a test that expects an enabled button first
  // checks that its text shows.
  bool disabled(std::string_view label) const {
    const HarnessItem* item = ui.item_under_text(label);
    return item && item->disabled;
  }
  std::string status() const { return status_line().text; }
  // Draws frames until `done`, at most for 5 seconds.
  void draw_until(const std::function<bool()>& done) {
    // The comma expression draws one frame and yields false, so the wait goes round again. When
    // `done` holds at the start no frame is drawn. The result of the wait is dropped: after a
    // timeout, the expectations that follow report what is still wrong.
    static_cast<void>(wait_until([&] { return done() || (draw(1), false); }, std::chrono::seconds(5)));
  }

  FakeSteam steam;
  WindowObjects objects;
  SteamSession session;
  ImGuiHarness ui;
};

}  // namespace

// Takes one fixture through the states in order: no Steam, no user, a user without the game, the
// game in the list, and a damaged list.
TEST_F(SteamPage, shows_each_state_of_the_installation) {
  SKIP_WITHOUT_FAKE_STEAM();
  draw();
  EXPECT_TRUE(ui.shows(description));
  EXPECT_TRUE(ui.shows("Steam is not installed.")) << ui.all_text();
  EXPECT_FALSE(ui.shows("Add to Steam"));

  steam.install();
  // The page keeps what it found about the installation, so a new folder or user needs this reset
  // to be seen. The changes to shortcuts.vdf further down need no reset.
  session.discovered = false;
  draw();
  EXPECT_TRUE(ui.shows("Sign in to Steam once first.")) << ui.all_text();
  EXPECT_FALSE(ui.shows("Add to Steam"));

  // One user without shortcuts.vdf: the add is offered, nothing else.
  const fs::path config = steam.add_user("1234");
  session.discovered = false;
  draw();
  EXPECT_TRUE(ui.shows("Add to Steam")) << ui.all_text();
  EXPECT_FALSE(disabled("Add to Steam"));
  EXPECT_FALSE(ui.shows("Remove from Steam"));
  EXPECT_FALSE(ui.shows("The game is in your Steam library."));
  // With one account there is nothing to choose between, so the page does not name it, and the
  // ordinary install folder calls for no sandbox permission.
  EXPECT_FALSE(ui.shows("Changes go to"));
  EXPECT_FALSE(ui.shows("sandbox"));

  // The key is 'appname' in small letters and the entry has no Exe: the launcher still has to know
  // the game, by its name and whatever the case of the key.
  run_python_vdf(config, "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': {'0': {'appname': 'Brennix'}}}))\n");
  draw();
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text();
  EXPECT_TRUE(ui.shows("Update in Steam"));
  EXPECT_TRUE(ui.shows("Remove from Steam"));

  // Three 0x08 bytes would close the entry, the list and the root; there are five. The key "0" is
  // written \x30 because \0 followed by 0 would be read as one octal escape, and the literal is
  // split after \x01 because the A of AppName would count as a hex digit. The s suffix keeps the
  // bytes after the first zero.
  const std::string damaged = "\0shortcuts\0\0\x30\0\x01""AppName\0Brennix\0\x08\x08\x08\x08\x08"s;  // two 0x08 too many
  write_text_file(config / "shortcuts.vdf", damaged);
  draw();
  EXPECT_TRUE(ui.shows("Steam's list of shortcuts is damaged; the launcher leaves it alone.")) << ui.all_text();
  EXPECT_TRUE(disabled("Add to Steam"));
  EXPECT_FALSE(ui.shows("Remove from Steam"));
  // A click on the disabled button has to do nothing: the status line keeps its first text and the
  // file keeps its bytes, damage included.
  ui.click_text("Add to Steam", page());
  EXPECT_EQ(status(), "nothing posted yet");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), damaged);
  EXPECT_TRUE(ui.clashing_ids().empty());
}

TEST_F(SteamPage, names_the_account_and_the_sandbox_s_permission_when_they_matter) {
  SKIP_WITHOUT_FAKE_STEAM();
  // Flatpak keeps an application's data under .var/app, so a Steam found there runs in a sandbox
  // and needs leave to reach the launcher's folder.
  steam.install(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  steam.add_user("10");
  steam.add_user("11");
  // A 64-bit Steam id is 76561197960265728 plus the account number that names the userdata folder:
  // ...265739 minus ...265728 is 11, so Ana is account 11. Account 10 has no entry here.
  steam.write_login_users("\"users\" { \"76561197960265739\" { \"PersonaName\" \"Ana\" \"MostRecent\" \"1\" } }");
  draw();
  EXPECT_TRUE(ui.shows("Changes go to the Steam account Ana.")) << ui.all_text();
  // The folder's name, "Korvo Recomp", holds a space, so the command is right only with the path
  // in quotes.
  EXPECT_TRUE(ui.shows("flatpak override --user --filesystem='" + session.launcher_folder.string() +
                       "' com.valvesoftware.Steam"))
      << ui.all_text();
}

TEST_F(SteamPage, the_player_chooses_the_account_and_the_change_goes_to_it_alone) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path ana = steam.add_user("11"), bo = steam.add_user("12"), cy = steam.add_user("13");
  // The ids stand for accounts 11, 12 and 13. Bo has the oldest timestamp (100) but is marked most
  // recent, so he comes first; Ana (300) and Cy (200) follow by time. An order by timestamp alone
  // would put Bo last.
  steam.write_login_users("\"users\" {\n"
                          " \"76561197960265739\" { \"PersonaName\" \"Ana\" \"timestamp\" \"300\" }\n"
                          " \"76561197960265740\" { \"PersonaName\" \"Bo\" \"MostRecent\" \"1\" \"timestamp\" \"100\" }\n"
                          " \"76561197960265741\" { \"PersonaName\" \"Cy\" \"timestamp\" \"200\" }\n}\n");
  draw();
  EXPECT_TRUE(ui.shows("Changes go to the Steam account Bo.")) << ui.all_text();
  ASSERT_TRUE(ui.click_text("Bo (12)", page()));
  // The list: the most recent first, then by the time each signed in last.
  std::vector<float> rows;
  // The chosen account's label is drawn twice once the list is open, in the closed box and in its
  // row, so the largest y of each label is taken as the row.
  for (const char* label : {"Bo (12)", "Ana (11)", "Cy (13)"}) {
    float lowest = 0.0f;  // the list's row lies below the box that shows the choice
    for (const HarnessText& t : ui.texts())
      if (t.text == label) lowest = std::max(lowest, t.pos.y);
    rows.push_back(lowest);
  }
  EXPECT_LT(rows[0], rows[1]) << ui.all_text();
  EXPECT_LT(rows[1], rows[2]) << ui.all_text();
  ASSERT_TRUE(ui.click_text("Cy (13)", page(), ImGuiHarness::in_popup)) << ui.all_text();
  draw();
  EXPECT_TRUE(ui.shows("Changes go to the Steam account Cy.")) << ui.all_text();
  // The choice has to reach the session, the settings in memory and the settings file; the file is
  // what a later start of the launcher can read it from.
  EXPECT_EQ(session.chosen_account, "13");
  EXPECT_EQ(objects.context->settings.get(steam_account_key), "13");
  EXPECT_NE(read_text_file(objects.context->paths.settings_path).find("steam_account = 13\n"), std::string::npos);

  // Steam is not running, so the change is made within the click itself and the files can be
  // checked without drawing again.
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  EXPECT_TRUE(fs::exists(cy / "shortcuts.vdf")) << status();
  EXPECT_TRUE(fs::exists(cy / "grid"));
  for (const fs::path& other : {ana, bo}) {
    EXPECT_FALSE(fs::exists(other / "shortcuts.vdf")) << other;
    EXPECT_FALSE(fs::exists(other / "grid")) << other;
  }
  draw();
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text();
  EXPECT_TRUE(ui.clashing_ids().empty());
}

// A plain add keeps pictures the player put in grid; the redraw replaces them, so it asks first.
// Both answers are tried on the same portrait.
TEST_F(SteamPage, redraw_asks_then_puts_the_launchers_pictures_over_the_players) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  draw();
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  draw();
  std::vector<fs::path> portraits;
  // The names begin with the shortcut's id, and of the pictures the launcher writes the portrait
  // alone has p before .png: the others end in the id's digits, _hero, _logo or _icon.
  for (const auto& e : fs::directory_iterator(config / "grid"))
    if (e.path().filename().string().find("p.png") != std::string::npos) portraits.push_back(e.path());
  ASSERT_EQ(portraits.size(), 1u);
  const std::string launchers = read_text_file(portraits[0]);
  write_text_file(portraits[0], "the player's portrait");

  // The answer is set before the click because the question is asked and answered during it.
  steam.answer(false);
  ASSERT_TRUE(ui.click_text("Redraw the Steam pictures", page())) << ui.all_text();
  EXPECT_NE(steam.questions().find("Redraw the Steam pictures"), std::string::npos) << steam.questions();
  EXPECT_EQ(read_text_file(portraits[0]), "the player's portrait");
  // The flag is for one change. If it stayed set after a No, the next plain add would overwrite
  // the player's pictures.
  EXPECT_FALSE(session.redraw_pictures);

  steam.answer(true);
  ASSERT_TRUE(ui.click_text("Redraw the Steam pictures", page()));
  EXPECT_EQ(read_text_file(portraits[0]), launchers);
  EXPECT_FALSE(session.redraw_pictures);
  EXPECT_TRUE(ui.clashing_ids().empty());
}

TEST_F(SteamPage, says_when_the_list_of_accounts_is_too_large_to_read) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  steam.add_user("10");
  // One byte past the cap is enough to have the file refused. The add is still offered, since the
  // list only helps to choose and name the account.
  steam.write_login_users(std::string(max_steam_text_file_bytes + 1, '{'));
  draw();
  EXPECT_TRUE(ui.shows("Steam's list of accounts (config/loginusers.vdf) is larger than 16 MB and is not read: the "
                       "account is chosen without it."))
      << ui.all_text();
  EXPECT_TRUE(ui.shows("Add to Steam"));
  // An empty list is small enough to read, so after a new discovery the message has to go.
  steam.write_login_users("");
  session.discovered = false;
  draw();
  EXPECT_FALSE(ui.shows("loginusers.vdf")) << ui.all_text();
}

TEST_F(SteamPage, a_change_while_steam_runs_waits_for_it_to_close_then_is_made) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  steam.start_steam();
  steam.answer(true);
  draw();
  EXPECT_TRUE(ui.shows("Steam is open: it is closed and opened again for the change.")) << ui.all_text();
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  // The click only asks Steam to close. The change is made in a later frame, when the page sees
  // that Steam has gone.
  EXPECT_EQ(status(), "Closing Steam...");
  EXPECT_TRUE(ui.shows("Waiting for Steam to close...")) << ui.all_text();
  // The button is away during the wait, so a second change cannot be started over the first.
  EXPECT_FALSE(ui.shows("Add to Steam"));

  // Drawing is what moves the change along: without further frames the page would not notice that
  // Steam has closed.
  draw_until([this] { return !ui.shows("Waiting for Steam to close..."); });
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text();
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");
  EXPECT_EQ(session.pending_change, SteamChange::none);
  EXPECT_FALSE(ui.shows("Steam is open"));
  // The page does not wait for Steam to open, so the record of it may come a moment after the
  // change.
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
  // Only the restart was asked: the launcher closed Steam, so it opens it again without a question.
  EXPECT_EQ(steam.questions().find("Open Steam"), std::string::npos) << steam.questions();

  // Removing asks first.
  ASSERT_TRUE(ui.click_text("Remove from Steam", page()));
  EXPECT_NE(steam.questions().find("--text=Remove the game from your Steam library?"), std::string::npos);
  EXPECT_EQ(status(), "Removed from Steam.");
  draw();
  EXPECT_TRUE(ui.shows("Add to Steam"));
}

TEST_F(SteamPage, a_steam_that_does_not_close_within_60_seconds_drops_the_change) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  steam.start_steam();
  // The fake Steam takes the request to close and keeps running.
  steam.close_on_request(false);
  steam.answer(true);
  draw();
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  EXPECT_TRUE(ui.shows("Waiting for Steam to close..."));
  // Moves the request back in time instead of sleeping: at 59 seconds the wait goes on, and the 2
  // more below take it past the limit of 60.
  session.pending_since -= 59;
  draw();
  EXPECT_TRUE(ui.shows("Waiting for Steam to close..."));
  session.pending_since -= 2;  // requested 61 seconds ago
  draw();
  EXPECT_EQ(status(), "Steam did not close; nothing was changed. Close it yourself and try again.");
  EXPECT_FALSE(ui.shows("Waiting for Steam to close..."));
  EXPECT_TRUE(ui.shows("Add to Steam"));
  // A change that was given up leaves nothing to be made later, even if Steam closes afterwards.
  EXPECT_FALSE(fs::exists(config / "shortcuts.vdf"));
}

TEST_F(SteamPage, the_frame_keeps_the_steam_tab_selected_while_a_change_waits) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  steam.add_user("1234");
  steam.start_steam();
  steam.close_on_request(false);
  FrameState frame;
  auto draw_frame_now = [&] {
    // Keeps the window that is current here from taking the mouse, so clicks reach the one
    // draw_frame draws. It is set again in each frame because ImGui's Begin writes a window's
    // flags anew.
    ImGui::GetCurrentWindow()->Flags |= ImGuiWindowFlags_NoMouseInputs;
    draw_frame(frame, *objects.context, HeaderLook{}, 0.0);
  };
  ui.run(draw_frame_now, 3);
  EXPECT_FALSE(ui.shows(description));  // another tab is in front

  session.pending_change = SteamChange::add;  // as the HD pack's restart leaves it
  // The 60 seconds count from this field, so it has to be set together with the change.
  session.pending_since = status_clock();
  ui.run(draw_frame_now, 3);
  EXPECT_TRUE(ui.shows("Waiting for Steam to close...")) << ui.all_text();
  // The click does select the other tab; the frames after it have to bring Steam's back, because
  // the page makes the change only while it is drawn.
  ASSERT_TRUE(ui.click_text("Graphics", draw_frame_now));
  ui.run(draw_frame_now, 2);
  EXPECT_TRUE(ui.shows("Waiting for Steam to close..."));
  // Without any input the window draws again soon, so the page sees Steam go.
  const double now = status_clock();
  EXPECT_LE(next_frame_due(frame, now), now + 0.1);
  session.pending_change = SteamChange::none;
  ui.run(draw_frame_now, 1);
  // With nothing pending the next frame is more than a second away, so the quick redraw lasts no
  // longer than the wait.
  EXPECT_GT(next_frame_due(frame, now), now + 1.0);
}

TEST_F(SteamPage, a_finished_hd_pack_download_redraws_the_game_s_steam_pictures) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  // The page is not drawn in this test, so the folder and the users it would discover are filled
  // in by hand.
  session.steam_folder = steam.folder();
  session.users = list_steam_users(steam.folder());
  ShortcutTarget target = steam_user_target(session);
  ASSERT_TRUE(load_shortcuts(target.shortcuts_path, target.tree));
  ASSERT_TRUE(apply_steam_change(session, target, SteamChange::add));
  // The entry's Exe field holds the path with its quotes and the id is worked out from that text,
  // so the quotes belong in it; without them the portrait would be looked for under another name.
  const std::string exe = "\"" + (session.launcher_folder / std::string(launcher_program_name)).string() + "\"";
  const fs::path portrait = config / "grid" / (std::to_string(shortcut_id(exe, "Brennix")) + "p.png");
  // The removal succeeds only if the add had drawn the portrait, and its return at the end can
  // then come only from the redraw.
  ASSERT_TRUE(fs::remove(portrait));

  NginxServer& server = NginxServer::shared();
  // The server's address has to be in the environment before the download is made and started.
  ScopedEnv server_env("KORVO_UPDATE_SERVER", server.http_base().c_str());
  TempFolder part;
  write_text_file(part / "7a03b91e0f47047c-a.png", "texture");
  publish_mods_part(server, part.path(), "hdtextures-1.zip");
  ModDownload hd_pack = make_hd_pack_download(objects.paths.root);
  objects.context->hd_pack = &hd_pack;
  JobStates seen;
  ASSERT_TRUE(start_mod_download(hd_pack));
  ASSERT_TRUE(wait_until([&] { return hd_pack.state.load() != mod_running; }, std::chrono::seconds(60)))
      << "the download did not end: " << hd_pack.status_text();
  ASSERT_EQ(hd_pack.state.load(), mod_done) << hd_pack.status_text();
  // The add above posted a message of its own; this clears it from the check below.
  post_status("nothing posted yet");
  // `seen` is fresh, so the finished download counts as a change of state, as it does in the main
  // loop.
  react_to_job_changes(*objects.context, seen);
  EXPECT_EQ(status(), "The HD pack is installed; the game's pictures in Steam now come from it.");
  EXPECT_TRUE(fs::exists(portrait));
}

TEST_F(SteamPage, a_file_damaged_while_steam_closed_is_left_alone) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  steam.start_steam();
  steam.answer(true);
  draw();
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  ASSERT_TRUE(ui.shows("Waiting for Steam to close..."));
  const std::string damaged = "\0shortcuts\0\x05w\0\0\0\x08\x08"s;
  // No frame is drawn between the check above and this write, so the waiting change cannot be made
  // first. It has to read the file again after Steam closes, not trust what it read before the
  // click.
  write_text_file(config / "shortcuts.vdf", damaged);  // as a closing Steam might leave it
  draw_until([this] { return !ui.shows("Waiting for Steam to close..."); });
  EXPECT_EQ(status(), "Steam's list of shortcuts is damaged; the launcher leaves it alone.");
  EXPECT_EQ(read_text_file(config / "shortcuts.vdf"), damaged);
  // The damage is found before a backup is made, so not even the backup folder appears.
  EXPECT_FALSE(fs::exists(steam.root() / "saves/backups"));
  EXPECT_TRUE(disabled("Add to Steam"));
}

TEST_F(SteamPage, reads_shortcuts_vdf_once_per_change_of_the_file) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  run_python_vdf(config, "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': {'0': {'AppName': 'Other'}}}))\n");
  draw(10);
  // Ten frames, one parse: the page reads the file again only when it has changed. The counter
  // runs on through the test, so the numbers below are totals.
  EXPECT_EQ(session.page_view.parses, 1u);
  EXPECT_TRUE(ui.shows("Add to Steam")) << ui.all_text();

  run_python_vdf(config, "open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': {'0': {'AppName': 'Brennix'}}}))\n");
  draw(10);
  EXPECT_EQ(session.page_view.parses, 2u);
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text();

  // Past its cap the file is refused with its own message, once.
  write_text_file(config / "shortcuts.vdf", std::string(max_shortcuts_file_bytes + 1, '\x08'));
  draw(10);
  // A refused file counts as one parse too, and is not tried again in each frame.
  EXPECT_EQ(session.page_view.parses, 3u);
  EXPECT_TRUE(ui.shows("Steam's list of shortcuts is larger than the launcher reads (8 MB or 500,000 items); the "
                       "launcher leaves it alone."))
      << ui.all_text();
  EXPECT_TRUE(disabled("Add to Steam"));

  // The launcher's own change is read back at once, also when the file's clock did not move.
  fs::remove(config / "shortcuts.vdf");
  draw(2);
  ASSERT_TRUE(ui.click_text("Add to Steam", page()));
  draw(2);
  // Two changes since the 3 above, the removal of the file and the launcher's own add, make 5.
  EXPECT_EQ(session.page_view.parses, 5u);
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text();
}

// A controller alone adds the game: the D-pad reaches "Add to Steam" and A presses it (Steam stopped).
TEST_F(SteamPage, the_d_pad_and_a_add_the_game_to_steam) {
  SKIP_WITHOUT_FAKE_STEAM();
  steam.install();
  const fs::path config = steam.add_user("1234");
  steam.answer(false);  // "Open Steam's library now?": No
  draw(3);
  const HarnessItem* add = ui.item_under_text("Add to Steam");
  ASSERT_NE(add, nullptr) << ui.all_text();
  // The id is copied because the frames drawn next may replace the items `add` points into.
  const ImGuiID id = add->id;
  // Stops as soon as the button has the focus, and after 20 presses in any case, so a button out
  // of reach fails the test instead of hanging it.
  for (int press = 0; press < 20 && ui.focused_item() != id; ++press) ui.press_button(pad_down, page());
  ASSERT_EQ(ui.focused_item(), id) << "the D-pad never reached Add to Steam";
  ui.press_button(pad_a, page());
  draw_until([this] { return ui.shows("The game is in your Steam library."); });
  EXPECT_TRUE(ui.shows("The game is in your Steam library.")) << ui.all_text() << status();
  ASSERT_TRUE(fs::exists(config / "shortcuts.vdf"));
  // The game's name is Brennix; "Korvo" comes from the launcher's folder in the entry's Exe.
  EXPECT_NE(read_text_file(config / "shortcuts.vdf").find("Korvo"), std::string::npos);
}
