// The built launcher's window on a real X server (Xvfb, started here on a display of its own): its
// title and size, the tab the first frame opens, a disc image dropped into games installed from the
// "Game found" prompt, and PLAY with the stand-in game hiding the window until the game has closed.
// Screenshots of what was checked are kept in the build folder (screenshots/window/) for a person.
#include "gfx/image.h"
#include "gfx/picture_fixtures.h"
#include "support/misbehaving_peer.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "app/page_table.h"
#include "platform/names.h"
#include "mods/mod_download.h"
#include "saves/save_file.h"
#include "iso_fixtures.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* window_title = "Korvo Recomp Launcher";

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdout_fd = -1,
            int extra_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Xvfb on a display number it picks itself (-displayfd), so tests running at once do not collide.
class VirtualDisplay {
 public:
  // `dpi` other than 96 is announced to X clients as Xft.dpi (the way desktops tell the scale).
  // The default screen is a desktop's, larger than 1280 x 800, where the Interface size's Automatic
  // stays at 100 %.
  explicit VirtualDisplay(const char* screen = "1440x900x24", int dpi = 96) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // -noreset: the root window's resources stay when the last client (xprop) leaves.
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"}, env, -1, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
    if (ready() && dpi != 96)
      run("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER " + shell_quote("Xft.dpi: " + std::to_string(dpi) + "\n"));
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }
  bool ready() const { return !name_.empty(); }

  // Runs an X client command (xdotool, import) on this display.
  int run(const std::string& command, std::string* output = nullptr) const {
    return run_shell("DISPLAY=" + name_ + " timeout 20 " + command, output);
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class RunningLauncher {
 public:
  RunningLauncher(const VirtualDisplay& display, const fs::path& root, std::vector<std::string> args = {},
                  std::vector<std::string> extra_env = {})
      : first_frame_(root / "first-frame.txt") {
    fs::remove(first_frame_);  // an earlier run's
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    // A variable the test gives (PATH with stand-ins first) replaces the test program's own.
    auto given = [&extra_env](std::string_view v) {
      return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& e) {
        return e.substr(0, e.find('=') + 1) == v.substr(0, v.find('=') + 1);
      });
    };
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("BRNX_") || given(v)) continue;
      if (v.starts_with("ASAN_OPTIONS=")) {
        asan = std::string(v) + ":";
        continue;
      }
      env.emplace_back(v);
    }
    // Mesa's software renderer leaves blocks from its generated code and from its driver, unloaded at
    // exit, that no suppression can name; the leak check stays on for every test without a window.
    env.push_back(asan + "detect_leaks=0");
    env.push_back("DISPLAY=" + display.name());
    env.push_back("BRNX_ROOT=" + root.string());
    env.push_back("LP_NUM_THREADS=2");
    env.push_back("KORVO_FIRST_FRAME_FILE=" + first_frame_.string());
    // The start-up update check stays on this machine: a closed port unless a test serves a release.
    const bool serves_release = std::any_of(extra_env.begin(), extra_env.end(),
                                            [](const std::string& e) { return e.starts_with("KORVO_UPDATE_SERVER="); });
    if (!serves_release) env.push_back("KORVO_UPDATE_SERVER=" + closed_loopback_base());
    for (std::string& e : extra_env) env.push_back(std::move(e));
    args.insert(args.begin(), launcher_program().string());
    pid_ = spawn(args, env);
  }
  ~RunningLauncher() {
    if (pid_ > 0 && !exited()) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // True once the first frame was drawn.
  bool wait_for_first_frame() const {
    return wait_until([&] { return fs::exists(first_frame_); }, 20s);
  }
  bool exited() {
    if (pid_ <= 0 || reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return reaped_;
  }
  int exit_code() const { return exit_code_; }
  // Ends it as a crash would, with nothing of its own run.
  void kill_hard() {
    if (pid_ > 0 && !exited()) kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
  fs::path first_frame_;
};

fs::path screenshot(const VirtualDisplay& display, const std::string& name) {
  const fs::path folder = build_dir() / "screenshots" / "window";
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  EXPECT_EQ(display.run("import -window root " + shell_quote(file.string())), 0);
  return file;
}

struct Rgb {
  int r, g, b;
};
Rgb pixel(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgb window_background{21, 21, 23};

// Pixels near `colour` in a box of the screen.
int pixels_near(const Image& shot, Rgb colour, int x0, int x1, int y0, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += near(pixel(shot, x, y), colour, 3);
  return count;
}
// The longest run of pixels near `colour` along one row of the box: a button's face, not text's edges.
int longest_run_near(const Image& shot, Rgb colour, int x0, int x1, int y0, int y1) {
  int longest = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0, run = 0; x < x1; ++x) {
      run = near(pixel(shot, x, y), colour, 3) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  return longest;
}
constexpr Rgb selected_tab{146, 29, 29};

struct Tab {
  int from, to;
  bool selected;
  int centre() const { return (from + to) / 2; }
};

// The tabs as they appear in a row through the tab bar: runs of pixels that are not the window's
// background; the selected one is drawn in the theme's dark red. The window lies at the screen's origin.
std::vector<Tab> tabs_in(const Image& shot, int y, int scale = 1) {
  std::vector<Tab> tabs;
  int x = 20 * scale;
  while (x < 1020 * scale) {
    if (near(pixel(shot, x, y), window_background)) {
      ++x;
      continue;
    }
    Tab tab{x, x, false};
    int red = 0;
    while (x < 1020 * scale && !near(pixel(shot, x, y), window_background))
      red += near(pixel(shot, x++, y), selected_tab);
    tab.to = x - 1;
    tab.selected = red * 2 > tab.to - tab.from;
    if (tab.to - tab.from >= 20 * scale) tabs.push_back(tab);
  }
  return tabs;
}

// The tab bar's row: the first row under the header through eight tabs.
std::vector<Tab> find_tabs(const Image& shot, int* row = nullptr, int scale = 1) {
  for (int y = 124 * scale; y < 170 * scale; ++y) {
    std::vector<Tab> tabs = tabs_in(shot, y, scale);
    if (tabs.size() == pages.size()) {
      if (row) *row = y + 2 * scale;
      return tabs;
    }
  }
  return {};
}

int selected_index(const std::vector<Tab>& tabs) {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].selected) return int(i);
  return -1;
}

// Pixels of the status line in the gold of a fresh message (the settings line is grey).
int gold_pixels_in_status_line(const Image& shot) {
  int count = 0;
  for (int y = 680 - 26; y < 680 - 4; ++y)
    for (int x = 20; x < 500; ++x) {
      const Rgb p = pixel(shot, x, y);
      if (p.r > 150 && p.r - p.b > 80) ++count;
    }
  return count;
}

// Pixels of the status line in the light red of a failure (neither the gold nor the grey line has them).
int red_pixels_in_status_line(const Image& shot) {
  int count = 0;
  for (int y = 680 - 26; y < 680 - 4; ++y)
    for (int x = 20; x < 1020; ++x) {
      const Rgb p = pixel(shot, x, y);
      if (p.r > 200 && p.g < 135 && p.b < 125) ++count;
    }
  return count;
}

// Rows of buttons `width` wide (a few units of rounding either way) in the theme's button colour: the
// centre of each button of the first row that holds `count` of them; empty when there is none.
// A pop-up opens with its first button focused, which shows it in the hovered colour.
// `right`, `bottom` and `top` bound the search (the window's default size, below the header).
std::vector<std::pair<int, int>> find_button_row(const Image& shot, int width, std::size_t count, int right = 1040,
                                                 int bottom = 640, int top = 150) {
  constexpr Rgb button{51, 46, 48}, focused{92, 41, 41};
  const auto face = [&](int x, int y) { return near(pixel(shot, x, y), button, 3) || near(pixel(shot, x, y), focused, 3); };
  for (int y = top; y < std::min(bottom, shot.height); ++y) {
    std::vector<std::pair<int, int>> centres;
    for (int x = 0; x < std::min(right, shot.width);) {
      if (!face(x, y)) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < std::min(right, shot.width) && face(x, y)) ++x;
      if (x - from >= width - 10 && x - from <= width + 2) centres.emplace_back((from + x) / 2, y + 4);
    }
    if (centres.size() == count) return centres;
  }
  return {};
}

// The "Game found" prompt's two buttons, 120 wide side by side (what lies behind the modal pop-up is
// dimmed, so no other button matches); the centre of the first, or (-1, -1).
std::pair<int, int> find_prompt_first_button(const Image& shot) {
  const std::vector<std::pair<int, int>> buttons = find_button_row(shot, 120, 2);
  return buttons.empty() ? std::pair{-1, -1} : buttons[0];
}

// How far right the gold text of the status line reaches: a short message from a long one.
int gold_status_extent(const Image& shot) {
  int extent = 0;
  for (int y = 680 - 26; y < 680 - 4; ++y)
    for (int x = 20; x < 1040; ++x) {
      const Rgb p = pixel(shot, x, y);
      if (p.r > 150 && p.r - p.b > 80) extent = std::max(extent, x);
    }
  return extent;
}

// Pixels that differ between two pictures of one size, in the rows from `from_y` down.
int differing_pixels(const Image& a, const Image& b, int from_y) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (int y = from_y; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!near(pixel(a, x, y), pixel(b, x, y), 0)) ++count;
  return count;
}

// The launcher's listings of its games folder, counted as inotify sees the folder opened: its scan every
// 3 seconds while it looks for a disc image, and each frame of the Game files page. A test waits for the
// next listing, a turn of the loop, instead of for a time.
class FolderScans {
 public:
  explicit FolderScans(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    fs::create_directories(folder);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderScans() {
    if (fd_ >= 0) close(fd_);
  }
  FolderScans(const FolderScans&) = delete;
  FolderScans& operator=(const FolderScans&) = delete;
  // Waits (at most 20 s) until the folder has been listed `more` times after the listings seen so far.
  [[nodiscard]] bool wait_for(int more) {
    if (fd_ < 0) return false;
    const int target = count() + more;
    return wait_until([&] { return count() >= target; }, 20s);
  }

 private:
  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len == 0) ++count_;  // the folder itself, not a file in it
        at += sizeof(inotify_event) + event->len;
      }
    return count_;
  }
  int fd_ = -1;
  int count_ = 0;
};

bool window_visible(const VirtualDisplay& display) {
  return display.run(std::string("xdotool search --onlyvisible --name '^") + window_title + "$' >/dev/null") == 0;
}

class Window : public ::testing::Test {
 protected:
  Window() = default;
  Window(const char* screen, int dpi) : display(screen, dpi) {}
  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    // Keep the pointer off the tabs and buttons so no hover colour changes what the screenshots show.
    display.run("xdotool mousemove 1200 780");
  }
  void open(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    launcher = std::make_unique<RunningLauncher>(display, root.path(), std::move(args), std::move(env));
    ASSERT_TRUE(launcher->started());
    ASSERT_TRUE(launcher->wait_for_first_frame()) << "no frame was drawn";
    std::string id;
    ASSERT_EQ(display.run(std::string("xdotool search --sync --onlyvisible --name '^") + window_title + "$'", &id), 0);
    window_id = id.substr(0, id.find('\n'));
  }
  Image shot(const std::string& name) { return load_image_file(screenshot(display, name)); }
  // Clicks at a point, then moves the pointer off the window. The loop reads the pointer once a frame:
  // the press comes only once a frame has shown the pointer there (the button or tab in its hover
  // colour), and the pointer leaves only once the frames after the press are drawn and the screen has
  // settled (for 5 s at most: a page may keep moving).
  // `already_lit`: the button shows as focused already (the first button of a pop-up), which the pointer
  // does not change; the press then waits a few frames' time instead.
  void click_at(int x, int y, int rest_x = 1200, int rest_y = 780, bool already_lit = false) {
    const Image before = screen();
    display.run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    Image hovered;
    if (already_lit) {
      std::this_thread::sleep_for(300ms);
      hovered = screen();
    } else {
      EXPECT_TRUE(wait_until([&] { return differing_pixels(hovered = screen(), before, 0) > 0; }))
          << "no frame showed the pointer at " << x << ", " << y;
    }
    display.run("xdotool click 1");
    Image pressed;
    EXPECT_TRUE(wait_until([&] { return differing_pixels(pressed = screen(), hovered, 0) > 0; }))
        << "no frame showed the click at " << x << ", " << y;
    static_cast<void>(wait_until(
        [&] {
          Image next = screen();
          const bool settled = differing_pixels(pressed, next, 0) == 0;
          pressed = std::move(next);
          return settled;
        },
        5s));
    display.run("xdotool mousemove " + std::to_string(rest_x) + " " + std::to_string(rest_y));
  }
  // The screen as it is, kept in the test's own folder (not one a person looks at).
  Image screen() {
    const fs::path file = root / "screen.png";
    display.run("import -window root " + shell_quote(file.string()));
    return load_image_file(file);
  }
  // Screenshots until `shows` holds for one (a loaded machine draws the next frames late), at most 10 s;
  // the last one either way.
  Image shot_until(const std::string& name, const std::function<bool(const Image&)>& shows) {
    Image image;
    static_cast<void>(wait_until([&] { return !(image = shot(name)).empty() && shows(image); }, 10s));
    return image;
  }

  VirtualDisplay display;
  TempFolder root;
  std::unique_ptr<RunningLauncher> launcher;
  std::string window_id;
};

TEST_F(Window, opens_with_its_title_and_size_and_shows_game_files_when_nothing_is_installed) {
  open();
  std::string geometry;
  ASSERT_EQ(display.run("xdotool getwindowgeometry " + window_id, &geometry), 0);
  EXPECT_NE(geometry.find("Geometry: 1040x680"), std::string::npos) << geometry;
  std::string name;
  display.run("xdotool getwindowname " + window_id, &name);
  EXPECT_EQ(name, std::string(window_title) + "\n");
  std::string icon;
  // The icon's first two numbers are its width and height.
  display.run("xprop -id " + window_id + " -len 16 -f _NET_WM_ICON 32c ' = $0, $1\\n' _NET_WM_ICON", &icon);
  EXPECT_NE(icon.find("= 256, 256"), std::string::npos) << "the logo as a 256 x 256 icon: " << icon;

  const Image image = shot_until("first-frame-not-installed", [](const Image& i) { return find_tabs(i).size() == pages.size(); });
  ASSERT_FALSE(image.empty());
  const std::vector<Tab> tabs = find_tabs(image);
  ASSERT_EQ(tabs.size(), pages.size()) << "eight tabs under the header";
  EXPECT_EQ(selected_index(tabs), 7) << "Game files, the last tab";
  EXPECT_EQ(gold_pixels_in_status_line(image), 0) << "the grey settings line";
  // Escape does not close the window: the window goes on to scan its games folder twice after it (the
  // first scan may come before the key is read).
  FolderScans scans(root / "games");
  display.run("xdotool key --window " + window_id + " Escape");
  const bool scanned = scans.wait_for(2);
  EXPECT_FALSE(launcher->exited());
  EXPECT_TRUE(scanned) << "the window stopped scanning after Escape";
}

TEST_F(Window, page_graphics_opens_graphics_and_every_tab_can_be_shown) {
  open({"--page", "Graphics"});
  Image image = shot_until("page-graphics", [](const Image& i) { return find_tabs(i).size() == pages.size(); });
  int row = 0;
  std::vector<Tab> tabs = find_tabs(image, &row);
  ASSERT_EQ(tabs.size(), pages.size());
  EXPECT_EQ(selected_index(tabs), 0);

  const char* names[] = {"graphics", "sound", "game", "saves", "mods", "updates", "steam", "game-files"};
  for (int i = 7; i >= 0; --i) {
    click_at(tabs[i].centre(), row);
    image = shot_until(std::string("tab-") + names[i], [i](const Image& shot) {
      const std::vector<Tab> tabs = find_tabs(shot);
      return tabs.size() == pages.size() && selected_index(tabs) == i;
    });
    std::vector<Tab> now = find_tabs(image);
    ASSERT_EQ(now.size(), pages.size()) << names[i];
    EXPECT_EQ(selected_index(now), i) << names[i];
  }
}

TEST_F(Window, play_hides_the_window_while_the_game_runs_and_shows_it_again_after) {
  install_fake_game(root.path());
  const fs::path hold = root / "game-runs";
  write_text_file(hold, "");
  write_text_file(root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918", "the save before");
  open({}, {"STANDIN_HOLD=" + hold.string()});
  EXPECT_EQ(selected_index(find_tabs(shot_until("installed-before-play",
                                                [](const Image& i) { return find_tabs(i).size() == pages.size(); }))),
            0)
      << "installed: no tab asked for";

  // PLAY: 190 x 56 at 28 from the right edge, 16 from the top.
  click_at(1040 - 28 - 95, 44);
  ASSERT_TRUE(wait_until([&] { return !window_visible(display); }, 10s)) << "the window stays while the game runs";
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "standin-record.txt"); }, 10s));
  const std::string record = read_text_file(root / "bin" / "standin-record.txt");
  EXPECT_NE(record.find("arg=" + (root / "game" / "SLES_509.18").string()), std::string::npos) << record;
  EXPECT_FALSE(window_visible(display)) << "hidden while the game runs";
  EXPECT_FALSE(launcher->exited());
  std::vector<std::string> kept;  // the save as it was when PLAY was pressed
  for (const auto& entry : fs::directory_iterator(root / "saves" / "backups"))
    if (entry.path().filename().string().ends_with(".before-game")) kept.push_back(read_text_file(entry.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"the save before"});

  fs::remove(hold);  // the game closes
  ASSERT_TRUE(wait_until([&] { return window_visible(display); }, 10s)) << "the window comes back";
  const Image image = shot_until("after-the-game", [](const Image& i) { return gold_pixels_in_status_line(i) > 20; });
  EXPECT_GT(gold_pixels_in_status_line(image), 20) << "a fresh message: \"The game has closed.\"";
  EXPECT_LT(gold_status_extent(image), 300) << "a short one";
}

TEST_F(Window, a_watched_start_that_fails_brings_the_window_back_with_the_reason) {
  install_fake_game(root.path());
  open();
  fs::remove(root / "bin" / "ps2EntryRunner");  // gone after the launcher found it
  click_at(1040 - 28 - 95, 44);
  const Image image = shot_until("failed-start", [](const Image& i) { return gold_status_extent(i) > 300; });
  EXPECT_TRUE(window_visible(display));
  EXPECT_GT(gold_status_extent(image), 300) << "the start error, longer than \"The game has closed.\"";
  EXPECT_FALSE(launcher->exited());
}

TEST_F(Window, play_without_reopening_leaves_and_play_without_closing_stays) {
  install_fake_game(root.path());
  struct Case {
    const char* settings;
    bool launcher_ends;
  } cases[] = {
      {"[launcher]\nclose_on_play = 1\nreopen_after_game = 0\n", true},
      {"[launcher]\nclose_on_play = 0\n", false},
  };
  for (const Case& c : cases) {
    write_text_file(root / "settings.ini", c.settings);
    fs::remove(root / "bin" / "standin-record.txt");
    open();
    click_at(1040 - 28 - 95, 44);
    ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "standin-record.txt"); }, 10s)) << c.settings;
    if (c.launcher_ends) {
      ASSERT_TRUE(wait_until([&] { return launcher->exited(); }, 10s)) << "the launcher closes as the game starts";
      EXPECT_EQ(launcher->exit_code(), 0);
    } else {
      const Image image =
          shot_until("play-without-closing", [](const Image& i) { return gold_pixels_in_status_line(i) > 20; });
      EXPECT_GT(gold_pixels_in_status_line(image), 20) << "\"The game is starting...\"";
      EXPECT_FALSE(launcher->exited()) << "the window went on drawing after the start";
      EXPECT_TRUE(window_visible(display));
    }
    launcher.reset();
  }
}

TEST_F(Window, an_image_dropped_into_games_is_offered_and_installed) {
  // A small disc of the supported game, made by xorriso.
  const fs::path tree = root / "disc";
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", std::string(300000, 'x'));
  write_text_file(tree / "DATA" / "LEVEL.BIN", std::string(100000, 'y'));
  const fs::path image = root / "made.iso";
  ASSERT_TRUE(make_iso(tree, image));

  open();
  fs::rename(image, root / "games" / "Brennix.iso");
  // The next scan, at most 3 seconds later, opens the prompt.
  const auto [x, y] = find_prompt_first_button(
      shot_until("game-found", [](const Image& i) { return find_prompt_first_button(i).first >= 0; }));
  ASSERT_GE(x, 0) << "no \"Game found\" prompt with two buttons";
  click_at(x, y, 1200, 780, true);  // "Install", focused as the prompt opens
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "game" / "DATA" / "LEVEL.BIN"); }, 20s))
      << "the game files were not installed";
  ASSERT_TRUE(wait_until(
      [&] { return read_text_file(root / "settings.ini").find("Brennix.iso") != std::string::npos; }, 10s))
      << read_text_file(root / "settings.ini");
  EXPECT_EQ(read_text_file(root / "game" / "SLES_509.18"), std::string(300000, 'x'));
  const Image after =
      shot_until("installed-from-prompt", [](const Image& i) { return gold_pixels_in_status_line(i) > 20; });
  EXPECT_GT(gold_pixels_in_status_line(after), 20) << "\"The game is installed.\"";
}


// The idle window keeps its 3-second scan: after an install that failed, an image dropped into games
// is offered with no input at all.
TEST_F(Window, after_a_refused_image_a_new_image_is_offered_without_any_input) {
  fs::create_directories(root / "games");
  write_text_file(root / "games" / "broken.iso", "not a disc image");
  open({"--page", "Graphics"});  // a page that does not list the games folder: what lists it is the scan
  // The image is refused by the check before any offer: the failure stays on the status line, in red
  // with its close button, and no prompt opens.
  const Image refused = shot_until("idle-kept-failure", [](const Image& i) { return red_pixels_in_status_line(i) > 50; });
  EXPECT_GT(red_pixels_in_status_line(refused), 50) << "the refusal is not on the status line";
  FolderScans scans(root / "games");
  ASSERT_TRUE(scans.wait_for(2)) << "the idle window stopped scanning";  // with no input since the refusal
  const Image still = shot("idle-kept-failure-later");
  EXPECT_LT(find_prompt_first_button(still).first, 0) << "the refused image was offered";
  EXPECT_GT(red_pixels_in_status_line(still), 50) << "the failure left the status line";

  const fs::path tree = root / "disc";
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", std::string(3000, 'x'));
  ASSERT_TRUE(make_iso(tree, root / "made.iso"));
  fs::rename(root / "made.iso", root / "games" / "Brennix.iso");
  // The second scan from now surely began after the image was in place.
  ASSERT_TRUE(scans.wait_for(2)) << "the idle window stopped scanning";
  // The prompt's buttons: both in the button colour, or "Not now" alone beside the focused "Install".
  auto prompt_shown = [](const Image& i) { return find_prompt_first_button(i).first >= 0 || !find_button_row(i, 120, 1).empty(); };
  const Image offered = shot_until("idle-second-prompt", prompt_shown);
  EXPECT_TRUE(prompt_shown(offered)) << "the new image was not offered at the next scan";
}

// A copy into games at a steady pace (a stick that gives a piece every 100 ms): the page shows the image
// as still being copied and nothing offers it while it grows; once the copy has ended and the file has
// been quiet, the prompt offers it and the whole image installs.
TEST_F(Window, an_image_still_being_copied_is_shown_so_and_offered_once_it_is_still) {
  const fs::path tree = root / "disc";
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", std::string(300000, 'x'));
  write_text_file(tree / "DATA" / "LEVEL.BIN", random_bytes(400000));
  ASSERT_TRUE(make_iso(tree, root / "made.iso"));
  const std::string bytes = read_text_file(root / "made.iso");
  fs::create_directories(root / "games");
  const fs::path copy = root / "games" / "Brennix.iso";

  // A page that does not list the games folder, so that each listing seen is one of the prompt's scans.
  open({"--page", "Graphics"});
  const Image first = shot_until("copy-first", [](const Image& i) { return find_tabs(i).size() == pages.size(); });
  int row = 0;
  const std::vector<Tab> tabs = find_tabs(first, &row);
  ASSERT_EQ(tabs.size(), pages.size());
  FolderScans scans(root / "games");
  std::atomic<bool> finish{false};
  // 300 pieces: 30 s if never told to finish, far longer than the checks below.
  const std::size_t piece = bytes.size() / 300 + 1;
  std::thread copier([&] {
    std::ofstream out(copy, std::ios::binary);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const bool rest = finish.load();
      out.write(bytes.data() + at, std::streamsize(rest ? bytes.size() - at : std::min(piece, bytes.size() - at)));
      out.flush();
      if (rest) break;
      std::this_thread::sleep_for(100ms);  // the copy's pace, not an ordering
    }
  });
  // The second scan from now surely began after the copy had begun.
  const bool scanned = scans.wait_for(2);
  const bool prompt_while_growing = find_prompt_first_button(shot("copy-scanned")).first >= 0;
  click_at(tabs.back().centre(), row);  // Game files
  const Image copying = shot_until("still-being-copied", [](const Image& i) {
    const std::vector<Tab> now = find_tabs(i);
    return now.size() == pages.size() && now.back().selected;
  });
  const bool offered_while_growing = prompt_while_growing || find_prompt_first_button(copying).first >= 0;
  // The image's row, under "Open the games folder" (below the two steps before PLAY): its name, then the
  // note in the muted grey, and no Install button (the theme's button colour).
  const int muted_note = pixels_near(copying, {158, 153, 145}, 120, 400, 377, 399);
  const int install_button = longest_run_near(copying, {51, 46, 48}, 20, 400, 377, 399);
  const bool still_growing = fs::file_size(copy) < bytes.size();
  finish = true;
  copier.join();
  ASSERT_TRUE(scanned) << "the window stopped scanning";
  ASSERT_TRUE(still_growing) << "the copy ended before the checks; the test proves nothing";
  EXPECT_FALSE(offered_while_growing) << "offered while still being copied";
  EXPECT_GT(muted_note, 20) << "no \"still being copied\" beside the image's name";
  EXPECT_LT(install_button, 20) << "an Install button beside an image still being copied";
  ASSERT_EQ(read_text_file(copy), bytes);

  display.run("xdotool mousemove 1200 780");
  Image offered;
  ASSERT_TRUE(wait_until([&] { return find_prompt_first_button(offered = shot("copied-then-offered")).first >= 0; }, 20s))
      << "the image was not offered once it was still";
  const auto [x, y] = find_prompt_first_button(offered);
  click_at(x, y, 1200, 780, true);  // "Install", focused as the prompt opens
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "game" / "DATA" / "LEVEL.BIN"); }, 20s))
      << "the copied image did not install";
  EXPECT_EQ(read_text_file(root / "game" / "SLES_509.18"), std::string(300000, 'x'));
}

// The keyboard alone: Enter answers the "Game found" prompt, then Tab goes round from the Game files
// page to PLAY (its focus frame is drawn in gold) and Enter starts the game.
TEST_F(Window, the_keyboard_alone_installs_from_the_prompt_and_reaches_and_presses_play) {
  const fs::path tree = root / "disc";
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", std::string(3000, 'x'));
  fs::create_directories(root / "games");
  ASSERT_TRUE(make_iso(tree, root / "games" / "Brennix.iso"));
  fs::create_directories(root / "bin");
  fs::copy_file(standin_game_program(), root / "bin" / "ps2EntryRunner");
  open();
  ASSERT_GE(find_prompt_first_button(
                shot_until("keyboard-game-found", [](const Image& i) { return find_prompt_first_button(i).first >= 0; }))
                .first,
            0);
  display.run("xdotool key --window " + window_id + " Return");
  // Installed once the window has recorded the image (PLAY is enabled from then on).
  ASSERT_TRUE(wait_until(
      [&] { return read_text_file(root / "settings.ini").find("Brennix.iso") != std::string::npos; }, 20s))
      << "Enter did not install";

  auto play_focused = [](const Image& i) {
    const Rgb frame = pixel(i, 1040 - 28 - 190 - 3, 44);  // just left of PLAY, where the focus frame runs
    return frame.r > 150 && frame.r - frame.b > 80;
  };
  // After each press the frame is given a moment to show the focus on PLAY before the next press.
  bool reached = false;
  for (int press = 0; press < 30 && !reached; ++press) {
    display.run("xdotool key --window " + window_id + " Tab");
    reached = wait_until([&] { return play_focused(shot("keyboard-tab")); }, 1500ms);
  }
  ASSERT_TRUE(reached) << "Tab never reached PLAY";
  display.run("xdotool key --window " + window_id + " KP_Enter");
  EXPECT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "standin-record.txt"); }, 10s))
      << "keypad Enter on PLAY did not start the game";
}

// The picture is decoded away from the window's thread, so it may arrive a few frames after the first.
TEST_F(Window, the_hd_pack_header_picture_replaces_the_gradient) {
  open();
  auto drawn = [](const Image& i) { return find_tabs(i).size() == pages.size(); };
  const Rgb plain = pixel(shot_until("header-gradient", drawn), 700, 56);
  launcher.reset();
  // A green picture of the header's key, as the HD pack names its textures.
  fs::create_directories(root / "Packs" / "replacements");
  ASSERT_EQ(run_shell("convert -size 400x200 xc:'#00c000' " +
                      shell_quote((root / "Packs" / "replacements" / "4c912549c69df556-ab12.png").string())),
            0);
  open();
  const Rgb hero =
      pixel(shot_until("header-hero", [&](const Image& i) { return pixel(i, 700, 56).g > plain.g + 40; }), 700, 56);
  EXPECT_LT(plain.g, 40) << "the red-to-grey gradient";
  EXPECT_GT(hero.g, plain.g + 40) << "the picture shows through the darkening";
  EXPECT_GT(hero.g, hero.r);
}

// A 4096 x 4096 progressive JPEG named as the header's PNG, its last scan repeated to 20,000 scans: it
// held the first frame for four minutes. Now it is not decoded at all, and the gradient stays.
TEST_F(Window, a_header_picture_that_would_take_minutes_to_decode_holds_nothing) {
  const fs::path replacements = root / "Packs" / "replacements";
  ASSERT_TRUE(make_pictures(replacements, "scan-chain.png"));
  fs::rename(replacements / "scan-chain.png", replacements / "4c912549c69df556-chain.png");
  open();
  const Rgb header = pixel(shot_until("header-scan-chain", [](const Image& i) { return find_tabs(i).size() == pages.size(); }), 700, 56);
  EXPECT_LT(header.g, 40) << "the red-to-grey gradient";
  EXPECT_GT(header.r, header.g);
}

// The buttons of a page, one point inside each, top to bottom: rows of the page holding a run of the
// button colour at least 80 wide (the rows of one button count once: its text breaks the run).
std::vector<std::pair<int, int>> page_button_rows(const Image& shot) {
  constexpr Rgb button{51, 46, 48};
  std::vector<std::pair<int, int>> rows;
  for (int y = 170; y < 600; ++y)
    for (int x = 20, run = 0; x < 600; ++x) {
      run = near(pixel(shot, x, y), button, 3) ? run + 1 : 0;
      if (run == 80) {
        if (rows.empty() || y - rows.back().second > 30) rows.emplace_back(x, y);  // a button is 26 high
        break;
      }
    }
  return rows;
}

// The start-up check against a release the test's nginx serves.
class UpdateReminderWindow : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    write_text_file(release_ / "bin" / "extra.dat", "a file of the release");
    publish_folder(server_, release_.path(), "v9.0");
  }
  void open_served(std::vector<std::string> args = {}) {
    mark_ = server_.log_mark();
    open(std::move(args), {"KORVO_UPDATE_SERVER=" + server_.http_base()});
  }
  // The reminder's three buttons, 150 wide on one line.
  std::vector<std::pair<int, int>> reminder_buttons(const std::string& name) {
    return find_button_row(shot_until(name, [](const Image& i) { return find_button_row(i, 150, 3).size() == 3; }), 150, 3);
  }

  NginxServer& server_ = NginxServer::shared();
  TempFolder release_;
  std::uint64_t mark_ = 0;
};

TEST_F(UpdateReminderWindow, appears_on_start_and_remind_me_later_closes_it_for_the_run) {
  open_served({"--page", "Graphics"});  // a page that does not list the games folder: what lists it is the scan
  const auto buttons = reminder_buttons("reminder-open");
  ASSERT_EQ(buttons.size(), 3u) << "no \"Update available\" pop-up with three buttons";
  click_at(buttons[1].first, buttons[1].second);  // "Remind me later"
  ASSERT_TRUE(wait_until([&] { return find_button_row(shot("reminder-closed"), 150, 3).empty(); }, 10s));
  FolderScans scans(root / "games");
  ASSERT_TRUE(scans.wait_for(2)) << "the window stopped scanning";  // scans since it closed
  EXPECT_TRUE(find_button_row(shot("reminder-stays-closed"), 150, 3).empty());
  EXPECT_FALSE(fs::exists(root / "bin" / "extra.dat")) << "nothing installed";
}

TEST_F(UpdateReminderWindow, update_installs_and_selects_the_updates_tab) {
  open_served();
  const auto buttons = reminder_buttons("reminder-before-update");
  ASSERT_EQ(buttons.size(), 3u);
  click_at(buttons[0].first, buttons[0].second, 1200, 780, true);  // "Download" (no game here yet), focused
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "extra.dat"); }, 20s)) << "the release was not installed";
  EXPECT_EQ(read_text_file(root / "bin" / "extra.dat"), "a file of the release");
  const Image image = shot_until("updates-after-install", [](const Image& i) { return selected_index(find_tabs(i)) == 5; });
  EXPECT_EQ(selected_index(find_tabs(image)), 5) << "the Updates tab";
}

TEST_F(UpdateReminderWindow, reminders_off_opens_no_popup_but_the_page_shows_the_result) {
  write_text_file(root / "settings.ini", "[launcher]\nupdate_reminders = 0\n");
  open_served({"--page", "Updates"});
  ASSERT_TRUE(wait_until([&] { return server_.requests_since(mark_) >= 3; }, 10s)) << "the start-up check ran";
  // The page shows what the check found in the same frame a reminder would have opened.
  const Image image =
      shot_until("reminders-off-updates-page", [](const Image& i) { return page_button_rows(i).size() >= 2; });
  EXPECT_TRUE(find_button_row(image, 150, 3).empty()) << "no pop-up";
  ASSERT_EQ(selected_index(find_tabs(image)), 5);
  // The page offers the download the check found: the one button under "Check for updates" that installs.
  const std::size_t before = server_.requests_since(mark_);
  const std::vector<std::pair<int, int>> page_buttons = page_button_rows(image);
  ASSERT_GE(page_buttons.size(), 2u) << "\"Check for updates\" and \"Download the game files\"";
  click_at(page_buttons[1].first, page_buttons[1].second + 6);
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "bin" / "extra.dat"); }, 20s)) << "the page's button installs";
  EXPECT_GT(server_.requests_since(mark_), before);
}

class HighDpiWindow : public Window {
 protected:
  HighDpiWindow() : Window("2400x1600x24", 192) {}
};

TEST_F(HighDpiWindow, doubles_the_window_and_its_layout_and_takes_clicks_in_its_units) {
  open({"--page", "Graphics"});
  std::string geometry;
  display.run("xdotool getwindowgeometry " + window_id, &geometry);
  EXPECT_NE(geometry.find("Geometry: 2080x1360"), std::string::npos) << geometry;
  int row = 0;
  const std::vector<Tab> tabs =
      find_tabs(shot_until("high-dpi", [](const Image& i) { return find_tabs(i, nullptr, 2).size() == pages.size(); }), &row, 2);
  ASSERT_EQ(tabs.size(), pages.size()) << "the tab bar at twice the size";
  EXPECT_EQ(selected_index(tabs), 0);
  click_at(tabs[1].centre(), row, 2300, 1500);
  const Image after = shot_until("high-dpi-sound", [](const Image& i) { return selected_index(find_tabs(i, nullptr, 2)) == 1; });
  EXPECT_EQ(selected_index(find_tabs(after, nullptr, 2)), 1) << "the click reached Sound";
}

// A small laptop screen at 150 %: the window at its usual size (1040 x 680 units, 1560 x 1020 pixels)
// would reach past the screen, so its first size is cut to the screen's work area.
class SmallScreenWindow : public Window {
 protected:
  SmallScreenWindow() : Window("1366x768x24", 144) {}
};

TEST_F(SmallScreenWindow, the_first_size_fits_the_work_area) {
  open();
  std::string geometry;
  ASSERT_EQ(display.run("xdotool getwindowgeometry " + window_id, &geometry), 0);
  int width = 0, height = 0;
  const size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height), 2) << geometry;
  EXPECT_LE(width, 1366) << geometry;
  EXPECT_LE(height, 768) << geometry;
  EXPECT_GE(width, 1300) << "cut to the screen, not further: " << geometry;
  EXPECT_FALSE(shot("small-screen-150-percent").empty());
}

}  // namespace

// A save file of the game's layout whose slots 1..n are in use at the given progress, its check sum right.
std::string save_with_progress(const std::vector<std::uint32_t>& progress) {
  std::string save(save_file_size, '\0');
  auto put = [&save](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) save[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const std::size_t slot = save_slot_offset + save_slot_size * i;
    put(slot + 132, 1);
    put(slot + 220, progress[i]);
    put(slot + 19364, 100 * progress[i]);
  }
  refresh_save_checksum(save);
  return save;
}

// The first button of the theme's colour, `min_width` to `max_width` wide, whose left edge lies right of
// `from_x`, in the rows from `from_y` to `to_y`: the centre, or (-1, -1).
std::pair<int, int> first_button_in(const Image& shot, int from_x, int from_y, int min_width = 100, int max_width = 400,
                                    int to_y = 640) {
  constexpr Rgb button{51, 46, 48};
  for (int y = from_y; y < to_y; ++y)
    for (int x = from_x; x < 1040;) {
      if (!near(pixel(shot, x, y), button, 3)) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < 1040 && near(pixel(shot, x, y), button, 3)) ++x;
      if (x - from >= min_width && x - from <= max_width && !near(pixel(shot, from - 1, y), button, 3))
        return {(from + x) / 2, y + 4};
    }
  return {-1, -1};
}

// An import from a card: "Import..." shows the slots here beside the card's, and only the button below
// them asks; the question's yes imports, and Undo puts the save from before back. The desktop's dialogs
// are stand-ins that pick the card and answer yes, so the test drives the window alone.
TEST_F(Window, an_import_shows_the_slots_it_replaces_beside_the_cards_before_it_asks) {
  const fs::path save = root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918";
  const std::string here = save_with_progress({12, 34, 56}), card_save = save_with_progress({90});
  write_text_file(save, here);
  write_text_file(root / "card-source" / "BESLES-50918" / "BESLES-50918", card_save);
  const fs::path card = root / "card.ps2";
  ASSERT_EQ(run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/saves/make_card.py") + " " +
                      shell_quote(card.string()) + " " + shell_quote((root / "card-source").string())),
            0);
  const fs::path bin = root / "bin";
  write_text_file(bin / "zenity", "#!/bin/sh\necho \"$*\" >> " + shell_quote((root / "asked").string()) +
                                      "\ncase \"$*\" in *--file-selection*) echo " + shell_quote(card.string()) + ";; esac\nexit 0\n");
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  open({"--page", "Saves"}, {"PATH=" + bin.string() + ":" + std::string(std::getenv("PATH"))});

  std::pair<int, int> choose{-1, -1};
  ASSERT_TRUE(wait_until([&] { return (choose = first_button_in(screen(), 540, 450)).first >= 0; }))
      << "the button Choose a memory card...";
  const Image before_card = shot("saves-before-card");
  click_at(choose.first, choose.second);
  // The card's row appears, with its small Import... button at the row's end.
  Image rows;
  ASSERT_TRUE(wait_until([&] { return differing_pixels(rows = screen(), before_card, 300) > 200; }))
      << "no card row after a click at " << choose.first << ", " << choose.second << "; asked: " << read_text_file(root / "asked");
  const std::pair<int, int> import = first_button_in(rows, choose.first + 60, choose.second + 16, 50);
  ASSERT_GE(import.first, 0) << "the Import... button";
  shot("saves-card-row");
  click_at(import.first, import.second);

  // The comparison takes the slot table's place, its button 260 wide below it.
  std::pair<int, int> replace{-1, -1};
  shot_until("saves-import-comparison", [&](const Image& i) { return (replace = first_button_in(i, 0, 160, 250, 270)).first >= 0; });
  ASSERT_GE(replace.first, 0) << "the comparison's button, 260 wide";
  EXPECT_EQ(read_text_file(save), here) << "nothing is replaced before the question";
  EXPECT_EQ(read_text_file(root / "asked").find("--question"), std::string::npos) << "asked before the comparison";

  click_at(replace.first, replace.second);
  ASSERT_TRUE(wait_until([&] { return read_text_file(save) == card_save; }, 10s))
      << "the import did not happen after a click at " << replace.first << ", " << replace.second
      << "; asked: " << read_text_file(root / "asked");
  EXPECT_NE(read_text_file(root / "asked").find("Replace the save data here (3 saved games) with BESLES-50918 from the card (1 saved game)?"),
            std::string::npos)
      << read_text_file(root / "asked");
  auto replace_shown = [&](const Image& i) {
    return first_button_in(i, 0, replace.second - 8, 250, 270, replace.second + 8).first >= 0;
  };
  const Image imported = shot_until("saves-imported", [&](const Image& i) { return !replace_shown(i); });
  EXPECT_FALSE(replace_shown(imported)) << "the comparison is gone after the import";
  // Undo stands next to "Back up now", the row's first button.
  const std::pair<int, int> undo = first_button_in(imported, 150, 420, 100, 400, 460);
  ASSERT_GE(undo.first, 0) << "the Undo button";
  EXPECT_LT(undo.second, choose.second);
  click_at(undo.first, undo.second);
  EXPECT_TRUE(wait_until([&] { return read_text_file(save) == here; }, 10s)) << "Undo did not put the save back";
  shot("saves-import-undone");
  std::size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(root / "saves" / "backups"))
    backups += entry.path().filename().string().ends_with(".before-import") ||
               entry.path().filename().string().ends_with(".before-restore");
  EXPECT_EQ(backups, 2u);  // the save before the import, and the card's before the undo
}

// A desktop: the same display with a window manager (openbox), so windows get frames, stacking and
// focus as on a player's machine, and the desktop's real dialogs (zenity) for questions.
class DesktopWindow : public Window {
 protected:
  DesktopWindow() = default;
  DesktopWindow(const char* screen, int dpi) : Window(screen, dpi) {}
  void SetUp() override {
    Window::SetUp();
    std::vector<std::string> env{"DISPLAY=" + display.name(), "HOME=" + (root / "home").string(),
                                 "PATH=" + std::string(std::getenv("PATH"))};
    fs::create_directories(root / "home");
    manager_ = spawn({"openbox", "--sm-disable"}, env);
    ASSERT_GT(manager_, 0);
    ASSERT_TRUE(wait_until([&] { return display.run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window") == 0; },
                           10s))
        << "openbox did not start";
  }
  void TearDown() override {
    launcher.reset();
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitpid(manager_, nullptr, 0);
    }
  }
  // The window's contents wherever the window manager put it, and where its top-left corner lies. A
  // window still being mapped (`mapping`: the window manager restores it) gives an empty picture.
  Image window_shot(const std::string& name, bool mapping = false) {
    const fs::path folder = build_dir() / "screenshots" / "window";
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".png");
    const int taken = display.run("import -window " + window_id + " " + shell_quote(file.string()));
    if (mapping && taken != 0) return {};
    EXPECT_EQ(taken, 0);
    return load_image_file(file);
  }
  std::pair<int, int> window_origin() {
    std::string info;
    display.run("xwininfo -id " + window_id, &info);
    auto number_after = [&info](const std::string& label) {
      const std::size_t at = info.find(label);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    return {number_after("Absolute upper-left X:"), number_after("Absolute upper-left Y:")};
  }
  void click_in_window(int x, int y) {
    const auto [ox, oy] = window_origin();
    click_at(ox + x, oy + y);
  }
  // The client windows from the bottom of the stack to the top, as the window manager keeps them.
  std::vector<unsigned long> stacking() {
    std::string out;
    display.run("xprop -root _NET_CLIENT_LIST_STACKING", &out);
    std::vector<unsigned long> ids;
    for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
      ids.push_back(std::stoul(out.substr(at), nullptr, 16));
    return ids;
  }
  static std::size_t place_in(const std::vector<unsigned long>& stack, const std::string& id) {
    const auto found = std::find(stack.begin(), stack.end(), std::stoul(id));
    return found == stack.end() ? stack.size() : std::size_t(found - stack.begin());
  }
  std::string wait_for_window_named(const std::string& name) {
    std::string id;
    display.run("xdotool search --sync --name " + shell_quote("^" + name + "$"), &id);
    return id.substr(0, id.find('\n'));
  }

  pid_t manager_ = -1;
};


// The start-up check against a server that drips: closing the window ends the check and the process at
// once (the check alone would wait for its deadline, a minute).
TEST_F(DesktopWindow, closing_the_window_during_a_stalled_update_check_ends_the_process) {
  MisbehavingPeer drip("drip");
  ASSERT_TRUE(drip.running());
  open({}, {"KORVO_UPDATE_SERVER=" + drip.base()});
  ASSERT_FALSE(launcher->exited());
  // The window manager may not take the first key on a loaded machine: the close is asked again until
  // the window is gone, and only then does the launcher's own exit count.
  ASSERT_TRUE(wait_until(
      [&] {
        display.run("xdotool windowactivate --sync " + window_id + " key alt+F4");
        return wait_until([&] { return !window_visible(display) || launcher->exited(); }, 2s);
      },
      20s))
      << "the window did not close";
  EXPECT_TRUE(wait_until([&] { return launcher->exited(); }, 10s)) << "the launcher still runs without its window";
  EXPECT_EQ(launcher->exit_code(), 0);
}

TEST_F(DesktopWindow, a_question_stays_above_the_launcher_which_keeps_drawing_until_it_is_answered) {
  const fs::path save = root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918";
  const std::string now(198876, 'n'), was(198876, 'w');  // a save file's size; what it holds is not read
  write_text_file(save, now);
  write_text_file(root / "saves" / "backups" / "BESLES-50918.bak-20261218-120000", was);
  open({"--page", "Saves"});
  std::vector<std::pair<int, int>> restore;
  ASSERT_TRUE(wait_until([&] { return (restore = find_button_row(window_shot("desktop-saves"), 90, 1)).size() == 1; }))
      << "the Restore button, 90 wide";
  click_in_window(restore[0].first, restore[0].second);

  const std::string question = wait_for_window_named("Restore a backup");
  ASSERT_FALSE(question.empty()) << "no question was asked";
  click_in_window(500, 560);  // the launcher, beside the question
  std::this_thread::sleep_for(500ms);
  const std::vector<unsigned long> stack = stacking();
  EXPECT_GT(place_in(stack, question), place_in(stack, window_id)) << "the question went behind the launcher";
  EXPECT_LT(place_in(stack, question), stack.size());

  // The dots of the line under the question come and go: the window is drawn while the question is open.
  const Image first = window_shot("desktop-question-open");
  Image second;
  const bool drawing = wait_until(
      [&] { return differing_pixels(first, second = window_shot("desktop-question-open-later"), 480) > 4; }, 6s);
  EXPECT_TRUE(drawing) << "the launcher stopped drawing";
  EXPECT_TRUE(read_text_file(save) == now) << "nothing happens before the answer";

  display.run("xdotool windowactivate --sync " + question + " key --clearmodifiers Return");
  ASSERT_TRUE(wait_until([&] { return read_text_file(save) == was; }, 10s))
      << "Yes did not restore the backup";
  const Image after = window_shot("desktop-question-answered");
  EXPECT_GT(differing_pixels(second, after, 112), 1000) << "the page is drawn again, without the dimming";
}

// With "Close when the game starts" off the window stays while the game runs: PLAY reads "Running" and
// starts no second game, "Stop the game" ends it after the desktop's question, and a game that crashes
// comes back on the status line in red, its log's last lines on the Game files page.
TEST_F(DesktopWindow, a_game_started_with_the_window_staying_is_followed_until_it_ends) {
  install_fake_game(root.path());
  write_text_file(root / "settings.ini", "[launcher]\nclose_on_play = 0\n");
  const fs::path hold = root / "game-runs", record = root / "bin" / "standin-record.txt";
  write_text_file(hold, "");
  // Anchored: the shell that runs pgrep has the path in its own command line.
  const std::string runner = (root / "bin" / "ps2EntryRunner").string();
  auto games = [&] {
    std::string out;
    display.run("pgrep -fc " + shell_quote("^" + runner), &out);
    return std::atoi(out.c_str());
  };
  open({}, {"STANDIN_HOLD=" + hold.string(), "STANDIN_EXIT=3"});
  const int play_x = 1040 - 28 - 95, play_y = 44;
  click_in_window(play_x, play_y);
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }, 10s)) << "PLAY started nothing";
  EXPECT_TRUE(window_visible(display)) << "the window stays";
  // Two more clicks on the disabled button, which draws nothing new for them.
  const auto [ox, oy] = window_origin();
  display.run("xdotool mousemove " + std::to_string(ox + play_x) + " " + std::to_string(oy + play_y) +
              " click 1 sleep 0.3 click 1 sleep 0.5 mousemove 1200 780");
  shot("game-running");
  EXPECT_EQ(games(), 1) << "PLAY reads Running and starts no second game";
  const std::string settings_before = read_text_file(root / "settings.ini");
  click_in_window(100, 573);  // the Graphics page's "Restore defaults"
  EXPECT_TRUE(wait_until([&] { return red_pixels_in_status_line(window_shot("refused-while-the-game-runs")) > 20; }, 10s))
      << "the refusal is not on the status line";
  shot("refused-while-the-game-runs");
  EXPECT_EQ(read_text_file(root / "settings.ini"), settings_before) << "refused, nothing written";

  click_in_window(1040 - 28 - 190 + 50, 86);  // "Stop the game", under the button
  const std::string question = wait_for_window_named("Stop the game");
  ASSERT_FALSE(question.empty()) << "the stop was not asked first";
  shot("stop-the-game-question");
  EXPECT_EQ(games(), 1) << "nothing ends before the answer";
  display.run("xdotool windowactivate --sync " + question + " key --clearmodifiers Return");
  ASSERT_TRUE(wait_until([&] { return games() == 0; }, 10s)) << "Yes did not end the game";
  EXPECT_TRUE(wait_until([&] { return gold_pixels_in_status_line(window_shot("game-stopped")) > 20; }, 10s))
      << "\"The game was stopped.\", no error";

  fs::remove(record);
  click_in_window(play_x, play_y);  // PLAY again, now that no game runs
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }, 10s)) << "PLAY did not come back";
  fs::remove(hold);  // the game ends with exit code 3
  Image crashed;
  EXPECT_TRUE(wait_until([&] { return red_pixels_in_status_line(crashed = window_shot("game-crashed")) > 20; }, 10s))
      << "the crash is not on the status line";
  EXPECT_FALSE(launcher->exited());
  // The Game files page, where the log's last lines are, comes up by itself.
  EXPECT_EQ(selected_index(find_tabs(crashed)), 7) << "Game files";
  shot("game-crashed-log-lines");
}

// One launcher at a time: a second one started on the same game root brings the first window to the
// front (out of its minimised state, the active window) and ends; a first that crashed leaves no lock.
TEST_F(DesktopWindow, a_second_launcher_brings_the_first_forward_and_ends) {
  open();
  display.run("xdotool windowminimize --sync " + window_id);
  ASSERT_TRUE(wait_until([&] { return !window_visible(display); }, 10s)) << "the window did not minimise";
  std::string active;
  display.run("xdotool getactivewindow", &active);
  EXPECT_NE(active, window_id + "\n") << "minimised, it is not the active window";

  RunningLauncher second(display, root.path());
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(wait_until([&] { return second.exited(); }, 10s)) << "the second launcher stays";
  EXPECT_EQ(second.exit_code(), 0);
  EXPECT_TRUE(wait_until([&] { return window_visible(display); }, 10s)) << "the first window did not come back";
  EXPECT_TRUE(wait_until([&] {
    display.run("xdotool getactivewindow", &active);
    return active == window_id + "\n";
  }, 10s)) << "the first window is not the active one: " << active;
  std::string windows;
  display.run(std::string("xdotool search --onlyvisible --name '^") + window_title + "$'", &windows);
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << "one window: " << windows;
  // While the window manager still animates the restore, the window is smaller than the launcher's.
  EXPECT_TRUE(wait_until([&] {
    const Image drawn = window_shot("brought-forward-window", true);
    return drawn.width >= 1040 && drawn.height >= 680 && find_tabs(drawn).size() == pages.size();
  }, 10s)) << "the first window is drawn again";
  shot("second-launcher-brought-the-first-forward");
  EXPECT_FALSE(launcher->exited());

  launcher->kill_hard();
  ASSERT_TRUE(wait_until([&] { return launcher->exited(); }, 10s));
  open();  // a crash left the lock free: the next launcher opens its window
  EXPECT_FALSE(launcher->exited());
}

// The steps before PLAY in their three states: none done, the disc's files installed, both. A done step
// is checked in the "Installed" green on the Game files page.
TEST_F(Window, the_steps_before_play_are_checked_as_each_is_done) {
  const struct Case {
    const char* name;
    bool installed, runner;
    bool checks_shown;
  } cases[] = {
      {"steps-none-done", false, false, false},
      {"steps-disc-installed", true, false, true},
      {"steps-all-done", true, true, true},
  };
  int checks_before = 0;
  for (const Case& c : cases) {
    if (c.installed) install_fake_game(root.path());
    if (!c.runner) fs::remove(root / "bin" / "ps2EntryRunner");
    open({"--page", "Game files"});
    const Image image = shot_until(c.name, [](const Image& i) { return find_tabs(i).size() == pages.size(); });
    // The steps' column, left of their text, under the page's heading.
    const int checks = pixels_near(image, {140, 204, 115}, 24, 48, 185, 240);
    if (c.checks_shown) EXPECT_GT(checks, checks_before) << c.name << ": one more step checked";
    else EXPECT_EQ(checks, 0) << c.name;
    checks_before = checks;
    launcher.reset();
  }
}

// Steam's Game Mode on a screen of the Deck's size: Automatic opens the window full-screen in the large
// size, and a question is asked in the window itself (no desktop dialog can be reached there).
class GameModeWindow : public DesktopWindow {
 protected:
  GameModeWindow() : DesktopWindow("1280x800x24", 96) {}
  void open_in_game_mode(std::vector<std::string> args) { open(std::move(args), {"SteamGamepadUI=1"}); }
  std::pair<int, int> window_size() {
    std::string info;
    display.run("xwininfo -id " + window_id, &info);
    auto number_after = [&info](const std::string& label) {
      const std::size_t at = info.find(label);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    return {number_after("Width:"), number_after("Height:")};
  }
};

TEST_F(GameModeWindow, automatic_opens_full_screen_in_the_large_size) {
  install_fake_game(root.path());
  open_in_game_mode({"--page", "Graphics"});
  ASSERT_TRUE(wait_until([&] { return window_size() == std::pair{1280, 800}; }, 10s))
      << window_size().first << " x " << window_size().second;
  // PLAY, 190 units wide, ends 28 units from the right edge: at 125 % that is 237 pixels ending 35 in.
  const auto play_drawn = [](const Image& i) {
    return i.width == 1280 && near(pixel(i, 1280 - 40, 40), selected_tab, 12) && near(pixel(i, 1280 - 265, 40), selected_tab, 12) &&
           !near(pixel(i, 1280 - 30, 40), selected_tab, 12);
  };
  EXPECT_TRUE(play_drawn(shot_until("game-mode-graphics", play_drawn))) << "PLAY not drawn at 125 %";
}

TEST_F(GameModeWindow, a_question_is_asked_in_the_window_escape_answers_no_and_enter_yes) {
  const fs::path save = root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918";
  const std::string now(198876, 'n'), was(198876, 'w');
  write_text_file(save, now);
  write_text_file(root / "saves" / "backups" / "BESLES-50918.bak-20261218-120000", was);
  open_in_game_mode({"--page", "Saves"});
  const int restore_width = int(90 * 1.25f);
  // Found where two shots in a row agree: the list beside it widens once its backups' summaries are read.
  std::vector<std::pair<int, int>> restore, before;
  ASSERT_TRUE(wait_until([&] {
    before = std::exchange(restore, find_button_row(shot("game-mode-saves"), restore_width, 1, 1280, 780, 600));
    return restore.size() == 1 && restore == before;
  })) << "the Restore button, 90 units wide, below the table";
  click_at(restore[0].first, restore[0].second);
  // The question's Yes and No, 120 units wide side by side, in the window.
  std::vector<std::pair<int, int>> answers;
  ASSERT_TRUE(wait_until([&] { return (answers = find_button_row(shot("game-mode-question"), 150, 2, 1280, 780)).size() == 2; }))
      << "no question in the window";
  std::string desktop_dialog;
  EXPECT_NE(display.run("xdotool search --name '^Restore a backup$'", &desktop_dialog), 0) << "a desktop dialog opened";
  display.run("xdotool key Escape");
  ASSERT_TRUE(wait_until([&] { return find_button_row(shot("game-mode-question-no"), 150, 2, 1280, 780).empty(); }))
      << "Escape did not close the question";
  EXPECT_EQ(read_text_file(save), now) << "No restores nothing";

  click_at(restore[0].first, restore[0].second);
  ASSERT_TRUE(wait_until([&] { return find_button_row(shot("game-mode-question-again"), 150, 2, 1280, 780).size() == 2; }));
  display.run("xdotool key Return");  // the focused button, Yes
  EXPECT_TRUE(wait_until([&] { return read_text_file(save) == was; }, 10s)) << "Enter did not answer Yes";
}

// The Interface size is applied at once: chosen on the Game page by the keyboard, the next frames are
// drawn at 150 % (the header's gold line, 111 units down, moves to 166 pixels) and settings.ini keeps it.
TEST_F(Window, a_new_interface_size_is_drawn_at_once_and_saved) {
  write_text_file(root / "settings.ini", "[launcher]\ninterface_size = 100\n");
  open({"--page", "Game"});
  constexpr Rgb gold{214, 162, 67};
  const auto line_at = [&](const Image& i, int y) { return near(pixel(i, 600, y), gold, 12); };
  ASSERT_TRUE(line_at(shot_until("size-100", [&](const Image& i) { return line_at(i, 111); }), 111));
  // The Interface size list (the page's last row), then "150 %" in the list, which opens above it
  // (Automatic, 100 %, 125 %, 150 %, 175 %, 200 %, 37 pixels a row, ending just above the list's box).
  click_at(440, 530);
  ASSERT_TRUE(wait_until([&] { return near(pixel(shot("size-list-open"), 440, 337), Rgb{92, 41, 41}, 12); }))
      << "the list did not open on 100 %";
  click_at(440, 411);
  const bool saved = wait_until(
      [&] { return read_text_file(root / "settings.ini").find("interface_size = 150") != std::string::npos; }, 5s);
  ASSERT_TRUE(saved) << read_text_file(root / "settings.ini");
  const Image after = shot_until("size-150", [&](const Image& i) { return line_at(i, 167) && !line_at(i, 111); });
  EXPECT_TRUE(line_at(after, 167) && !line_at(after, 111)) << "the frame is not drawn at 150 %";
}

// Every tab at the smallest window size and at a large one, installed, with saves and backups, drawn by
// the real window at its new size and kept in screenshots/window/ for a person to look over. That no row
// is cut off or runs over another is checked on every page by the frame's headless test.
class LayoutWindow : public Window {
 protected:
  LayoutWindow() : Window("1920x1200x24", 96) {}
};

TEST_F(LayoutWindow, every_tab_is_drawn_at_900_by_600_and_at_1600_by_1000) {
  install_fake_game(root.path());
  write_text_file(root / "game" / "mc0" / "BESLES-50918" / "BESLES-50918", std::string(198876, '\0'));
  for (const char* stamp : {"20261201-101010", "20261218-120000"})
    write_text_file(root / "saves" / "backups" / (std::string("BESLES-50918.bak-") + stamp), "x");
  for (const auto& [width, height] : {std::pair{900, 600}, std::pair{1600, 1000}}) {
    for (const PageEntry& page : pages) {
      open({"--page", page.name});
      display.run("xdotool windowsize --sync " + window_id + " " + std::to_string(width) + " " + std::to_string(height));
      std::string file_name;  // "Mods & HD" -> "mods-hd"
      for (const char c : std::string_view(page.name))
        if (std::isalnum(static_cast<unsigned char>(c))) file_name += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!file_name.empty() && file_name.back() != '-') file_name += '-';
      const std::string name = "layout-" + std::to_string(width) + "x" + std::to_string(height) + "-" + file_name;
      // Laid out at the new size: PLAY (enabled, in its red) ends 28 from the new right edge.
      auto laid_out = [&](const Image& i) {
        return near(pixel(i, width - 32, 24), selected_tab, 12) && !near(pixel(i, width - 24, 24), selected_tab, 12);
      };
      const Image image = shot_until(name, laid_out);
      EXPECT_TRUE(laid_out(image)) << name << ": not drawn again at its new size";
      if (width >= 1040) {
        EXPECT_EQ(find_tabs(image).size(), pages.size()) << name;
      }
      launcher.reset();
    }
  }
}

// Downloads as the window shows them, against the test's nginx.
class DownloadWindow : public Window {
 protected:
  void open_served(std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.push_back("KORVO_UPDATE_SERVER=" + server_.http_base());
    open(std::move(args), std::move(env));
  }
  static int page_index(std::string_view name) {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i].name == name) return int(i);
    return -1;
  }
  // Pixels of the header's thin progress bar that are filled (the theme's gold), above the gold line.
  static int header_bar_filled(const Image& shot) { return pixels_near(shot, Rgb{214, 162, 67}, 138, 806, 92, 109); }

  NginxServer& server_ = NginxServer::shared();
};

// The update runs while the player looks at another tab: the header shows its line and bar there.
TEST_F(DownloadWindow, a_running_update_shows_its_progress_line_in_the_header_on_another_tab) {
  TempFolder release;
  write_text_file(release / "bin" / "big.dat", random_bytes(3000000, 4));  // over 45 s at 64 KiB a second: still running on a loaded machine
  ASSERT_FALSE(publish_folder(server_, release.path(), "v9.1", "slow.kvpak", server_.http_base() + "/slow", "--store").empty());
  open_served({"--page", "Graphics"});
  const std::vector<std::pair<int, int>> buttons =
      find_button_row(shot_until("download-reminder", [](const Image& i) { return find_button_row(i, 150, 3).size() == 3; }), 150, 3);
  ASSERT_EQ(buttons.size(), 3u) << "no \"Update available\" pop-up";
  click_at(buttons[0].first, buttons[0].second, 1200, 780, true);  // "Download", focused: the Updates tab shows its progress
  const Image updates = shot_until("download-updates-page", [&](const Image& i) {
    return selected_index(find_tabs(i)) == page_index("Updates") && header_bar_filled(i) > 0;
  });
  ASSERT_EQ(selected_index(find_tabs(updates)), page_index("Updates"));
  EXPECT_EQ(header_bar_filled(updates) > 0, true) << "the header's bar shows on the Updates tab too";

  int row = 0;
  const std::vector<Tab> tabs = find_tabs(updates, &row);
  ASSERT_EQ(tabs.size(), pages.size());
  click_at(tabs[std::size_t(page_index("Graphics"))].centre(), row);
  int filled_before = 0;
  const Image graphics = shot_until("download-header-on-graphics", [&](const Image& i) {
    return selected_index(find_tabs(i)) == page_index("Graphics") && (filled_before = header_bar_filled(i)) > 3;
  });
  ASSERT_EQ(selected_index(find_tabs(graphics)), page_index("Graphics"));
  EXPECT_GT(filled_before, 3) << "no progress bar in the header on the Graphics tab";
  // The line and its bar go on moving while the download runs, on whichever tab is shown.
  const Image later = shot_until("download-header-later", [&](const Image& i) { return header_bar_filled(i) > filled_before; });
  EXPECT_GT(header_bar_filled(later), filled_before);
  EXPECT_FALSE(fs::exists(root / "bin" / "big.dat")) << "still downloading";
}

// Release notes in Markdown are drawn as text for players: their heading, list, strong and code
// marks are gone, the link is drawn as one and opens in the desktop's browser when clicked.
TEST_F(DownloadWindow, release_notes_are_drawn_from_markdown_and_their_link_opens_in_the_browser) {
  TempFolder release;
  write_text_file(release / "bin" / "extra.dat", "a file of the release");
  const fs::path package = publish_folder(server_, release.path(), "v9.2");
  ASSERT_FALSE(package.empty());
  // JSON text: the notes' line ends are written as \n.
  const std::string notes = "## What is new\\n\\n- **Faster** loading of the *menus*\\n- Fixed `--page Mods`\\n"
                            "  - and its help\\n\\nSee [the release page](https://example.org/notes) for more.\\n\\n"
                            "## Release checksum\\nabc";
  publish_json(server_, release_json("v9.2", notes, std::string(package_asset_name), server_.http_base() + "/dl/KorvoRecomp-files.kvpak",
                                     fs::file_size(package)));
  const fs::path bin = root / "stand-ins";
  write_text_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + shell_quote((root / "opened.txt").string()) + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  write_text_file(root / "settings.ini", "[launcher]\nupdate_reminders = 0\n");
  open_served({"--page", "Updates"}, {"PATH=" + bin.string() + ":" + std::string(std::getenv("PATH"))});

  constexpr Rgb link{140, 184, 242};
  const Image notes_shot =
      shot_until("updates-notes-markdown", [&](const Image& i) { return pixels_near(i, link, 20, 1020, 170, 640) > 40; });
  ASSERT_GT(pixels_near(notes_shot, link, 20, 1020, 170, 640), 40) << "no link drawn in the notes";
  // Where the link lies: the middle of its underline's first row.
  int link_x = -1, link_y = -1;
  for (int y = 170; y < 640 && link_x < 0; ++y)
    if (longest_run_near(notes_shot, link, 20, 1020, y, y + 1) > 40)
      for (int x = 20; x < 1020; ++x)
        if (near(pixel(notes_shot, x, y), link, 3)) {
          link_x = x + 20;
          link_y = y - 6;
          break;
        }
  ASSERT_GE(link_x, 0) << "no underlined link";
  click_at(link_x, link_y);
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "opened.txt"); }, 10s)) << "the browser was not asked";
  EXPECT_EQ(read_text_file(root / "opened.txt"), "https://example.org/notes\n");
  EXPECT_FALSE(fs::exists(root / "bin" / "extra.dat")) << "a click on the notes installs nothing";
}

// The HD pack's download in the real window, with the desktop's own question: Cancel asks once some MB
// are in, No lets it go on, Yes stops it with the part kept, and the next Download goes on from there.
TEST_F(DesktopWindow, the_hd_pack_asks_before_a_cancel_and_the_next_download_goes_on_from_there) {
  NginxServer& server = NginxServer::shared();
  clear_releases(server);
  TempFolder source;
  write_text_file(source / "7a03b91e0f47047c-hd.png", random_bytes(24u << 20, 11));  // 12 s at 2 MiB a second
  const fs::path zip = server.www() / "window-mods" / "hdtextures-1.zip";
  fs::create_directories(zip.parent_path());
  fs::remove(zip);
  ASSERT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -0 " + shell_quote(zip.string()) + " *"), 0);
  write_text_file(server.www() / "repos/tarnwick/brnx-mods/releases/latest",
                  "{\"tag_name\": \"v5\", \"assets\": [{\"name\": \"hdtextures-1.zip\", \"size\": " +
                      std::to_string(fs::file_size(zip)) + ", \"browser_download_url\": \"" + server.http_base() +
                      "/paced/window-mods/hdtextures-1.zip\"}]}");
  open({"--page", "Mods & HD"}, {"KORVO_UPDATE_SERVER=" + server.http_base()});
  // The page's rows of buttons: "Install a mod..." with "Open the mods folder", then each download.
  std::vector<std::pair<int, int>> rows;
  ASSERT_TRUE(wait_until([&] { return (rows = page_button_rows(window_shot("hd-before"))).size() == 3; }));
  const fs::path partial = root / "Packs" / ".download-hdtextures" / "hdtextures-1.zip.part";
  click_in_window(rows[1].first + 10, rows[1].second + 6);
  ASSERT_TRUE(wait_until([&] { return fs::exists(partial) && fs::file_size(partial) > mod_cancel_question_bytes + (1u << 20); }, 30s))
      << "the download did not come some MB in";

  auto press_cancel = [&](const std::string& name) {
    std::vector<std::pair<int, int>> cancel;
    EXPECT_TRUE(wait_until([&] { return (cancel = find_button_row(window_shot(name), 90, 1)).size() == 1; }))
        << "no Cancel button, 90 wide";
    if (cancel.size() == 1) click_in_window(cancel[0].first, cancel[0].second);
    return wait_for_window_named("Stop the download");
  };
  const std::string first = press_cancel("hd-downloading");
  ASSERT_FALSE(first.empty()) << "Cancel did not ask";
  screenshot(display, "hd-cancel-question");
  display.run("xdotool windowactivate --sync " + first + " key --clearmodifiers Escape");  // No
  const std::uintmax_t at_no = fs::file_size(partial);
  ASSERT_TRUE(wait_until([&] { return fs::exists(partial) && fs::file_size(partial) > at_no + (1u << 20); }, 20s))
      << "No stopped the download";

  const std::string second = press_cancel("hd-downloading-on");
  ASSERT_FALSE(second.empty());
  display.run("xdotool windowactivate --sync " + second + " key --clearmodifiers Return");  // Yes
  ASSERT_TRUE(wait_until([&] { return page_button_rows(window_shot("hd-cancelled")).size() == 3; }, 20s))
      << "the download buttons did not come back";
  ASSERT_TRUE(fs::exists(partial)) << "the part cut short is kept";
  const std::uintmax_t kept = fs::file_size(partial);
  ASSERT_LT(kept, fs::file_size(zip));

  const std::uint64_t mark = server.log_mark();
  rows = page_button_rows(window_shot("hd-cancelled"));
  ASSERT_EQ(rows.size(), 3u);
  click_in_window(rows[1].first + 10, rows[1].second + 6);
  ASSERT_TRUE(wait_until([&] { return fs::exists(root / "Packs" / "replacements" / "7a03b91e0f47047c-hd.png"); }, 60s))
      << "the HD pack was not installed";
  const std::string log = server.access_log().substr(std::size_t(mark));
  EXPECT_NE(log.find("/paced/window-mods/hdtextures-1.zip 206 " + std::to_string(fs::file_size(zip) - kept) + " bytes=" +
                     std::to_string(kept) + "- "),
            std::string::npos)
      << "only the missing bytes were asked for:\n" << log;
  EXPECT_TRUE(wait_until([&] { return !fs::exists(root / "Packs" / ".download-hdtextures"); }, 20s))
      << "the downloads stay after the install";
  // "The HD pack v5 is installed." and the button "Download the HD pack again" (wider than the first).
  const int first_width = longest_run_near(window_shot("hd-before"), Rgb{51, 46, 48}, 20, 600, rows[1].second, rows[1].second + 1);
  EXPECT_TRUE(wait_until([&] {
    const Image shot = window_shot("hd-installed");
    const std::vector<std::pair<int, int>> now = page_button_rows(shot);
    return now.size() == 3 && longest_run_near(shot, Rgb{51, 46, 48}, 20, 600, now[1].second, now[1].second + 1) > first_width + 20;
  }, 10s)) << "no \"Download the HD pack again\"";
}
