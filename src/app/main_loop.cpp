#include "app/main_loop.h"

#include "app/frame.h"
#include "app/held_frame.h"
#include "app/in_window_dialogs.h"
#include "app/job_changes.h"
#include "app/native_window.h"
#include "app/single_launcher.h"
#include "game/game_start.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "saves/saves_view.h"
#include "settings/settings_store.h"
#include "ui/gamepad.h"
#include "ui/keyboard.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double frame_interval = 1.0 / 60;  // the loop's own cap: vertical sync does not always hold it
constexpr double hidden_poll_interval = 0.25;
constexpr double job_redraw_interval = 1.0 / 30;  // a running job's progress
constexpr double text_cursor_interval = 0.1;      // the blinking cursor of a text field being edited
constexpr double gamepad_poll_interval = 1.0 / 20;
// Dear ImGui answers some input a frame late (a click's release, a pop-up's first sizing pass), so a
// few frames follow every event before the loop waits again.
constexpr int frames_after_event = 3;

void note_event(GLFWwindow* window) {
  if (auto* wakeups = static_cast<Wakeups*>(glfwGetWindowUserPointer(window))) wakeups->input = true;
}

// After the backend's NewFrame, which works in pixels: the display and the pointer in GUI units, the
// pixels per unit as the framebuffer scale (the fonts are baked at the scaled sizes and drawn at 1/scale).
void use_gui_units(ImGuiIO& io, float scale) {
  if (scale == 1.0f) return;
  io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

std::vector<std::string> monitor_names() {
  std::vector<std::string> names;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);  // the primary one first
  for (int i = 0; i < count; ++i) {
    const char* name = glfwGetMonitorName(monitors[i]);
    names.emplace_back(name ? name : "");
  }
  return names;
}

bool gamepad_connected() {
  for (int id = GLFW_JOYSTICK_1; id <= GLFW_JOYSTICK_LAST; ++id)
    if (glfwJoystickIsGamepad(id)) return true;
  return false;
}

// A gamepad sends no events; its state is compared with the last one seen instead.
bool gamepad_changed(std::vector<GamepadState>& last) {
  std::vector<GamepadState> now = poll_gamepads();
  const bool changed = now.size() != last.size() ||
                       !std::equal(now.begin(), now.end(), last.begin(), [](const auto& a, const auto& b) {
                         return std::equal(std::begin(a.buttons), std::end(a.buttons), std::begin(b.buttons)) &&
                                std::equal(std::begin(a.axes), std::end(a.axes), std::begin(b.axes));
                       });
  last = std::move(now);
  return changed;
}

// A button held or a stick leaning: navigation repeats while it lasts, so frames go on.
bool gamepad_held(const std::vector<GamepadState>& states) {
  for (const GamepadState& pad : states) {
    for (unsigned char b : pad.buttons)
      if (b) return true;
    if (std::abs(pad.axes[pad_left_x]) > 0.3f || std::abs(pad.axes[pad_left_y]) > 0.3f) return true;
  }
  return false;
}

// Dear ImGui fades the dimming behind a modal pop-up in over a few frames.
bool gui_animating() {
  const float dim = GImGui->DimBgRatio;
  return dim > 0.0f && dim < 1.0f;
}

bool environment_flag(const char* name) {
  std::string value;
  return get_environment(name, value) && value == "1";
}

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class MainLoop {
 public:
  MainLoop(GLFWwindow* window, Wakeups& wakeups, const float& scale, const std::string& start_page, PageContext& context,
           const HeaderLook& look, const std::function<bool()>& refresh_look)
      : window_(window), wakeups_(wakeups), scale_(scale), context_(context), look_(look), refresh_look_(refresh_look) {
    frame_.start_page = start_page;
    // For the idle benchmark: the same loop, drawing every frame.
    always_redraw_ = environment_flag("KORVO_REDRAW_EVERY_FRAME");
    get_environment("KORVO_FIRST_FRAME_FILE", first_frame_file_);
    // A page's question or picker stays above this window, which keeps drawing until it is answered.
    // With a controller or in Game Mode, the window asks in itself instead.
    DialogHost host{native_window_id(window_), [this] { held_.wait_turn(window_, status_clock()); }};
    host.ask_in_window = [this](const std::string& caption, const std::string& text) -> std::optional<bool> {
      if (!ask_in_window()) return std::nullopt;
      const bool yes = forms_.ask(caption, text);
      frames_owed_ = frames_after_event;
      return yes;
    };
    host.pick_in_window = [this](const std::vector<FileFilter>& filters, const std::string& title,
                                 const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
      if (!ask_in_window()) return std::nullopt;
      std::filesystem::path picked = forms_.pick(filters, title, start);
      frames_owed_ = frames_after_event;
      return picked;
    };
    set_dialog_host(std::move(host));
  }
  ~MainLoop() { set_dialog_host({}); }
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void run() {
    while (!glfwWindowShouldClose(window_)) {
      if (quit_requested_ || context_.quit_requested) break;
      if (const FrontRequest request = front_requests_.take(); request != FrontRequest::none) {
        come_forward();
        if (request == FrontRequest::play) frame_.play_requested = true;  // the next frame presses PLAY
      }
      if (hidden_) {
        if (context_.watch.running()) {
          glfwPollEvents();
          sleep_seconds(hidden_poll_interval);
          continue;
        }
        show_after_game();
      }
      if (watching_ && !context_.watch.running()) report_game_end();
      if (react_to_job_changes(context_, seen_)) frames_owed_ = frames_after_event;
      if (refresh_look_ && refresh_look_()) frames_owed_ = frames_after_event;
      const double now = status_clock();
      if (scan_for_disc_images(frame_.prompt, context_, now)) frames_owed_ = frames_after_event;
      if (always_redraw_ || frames_owed_ > 0 || (due_ >= 0 && now >= due_) || any_job_running(context_)) {
        draw(now);
        if (frames_owed_ > 0) --frames_owed_;
      }
      wait_for_next_turn();
    }
  }

 private:
  // Another launcher was started: this window comes to the front instead (shown, should it be hidden for
  // the game, which it then goes on following).
  void come_forward() {
    hidden_ = false;
    glfwShowWindow(window_);
    if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) glfwRestoreWindow(window_);
    glfwFocusWindow(window_);
    frames_owed_ = frames_after_event;
  }

  void show_after_game() {
    hidden_ = false;
    glfwShowWindow(window_);
    glfwFocusWindow(window_);
    report_game_end();
  }

  // The same words whether the window was hidden for the game or stayed.
  void report_game_end() {
    watching_ = false;
    const std::string message = context_.watch.take_message();
    if (context_.watch.take_stopped()) {
      post_status("The game was stopped.");
    } else if (message.empty()) {
      post_status("The game has closed.");
    } else if (const GameFailure failure = context_.watch.failure(); failure.message == message) {
      post_failure(message, failure.log);  // ended with an error: its log is a click away
      frame_.show_game_files_page = true;  // where the log's last lines are
    } else {
      post_failure(message);  // the watched game did not start
    }
    frames_owed_ = frames_after_event;
  }

  void draw(double now) {
    context_.monitor_names = monitor_names();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    const std::vector<GamepadState> pads = poll_gamepads();
    feed_gamepad(ImGui::GetIO(), pads.data(), int(pads.size()));
    use_gui_units(ImGui::GetIO(), scale_);
    keyboard_before_frame(ImGui::GetIO());
    ImGui::NewFrame();
    const bool play = draw_frame(frame_, context_, look_, now);
    ImGui::Render();
    held_.keep(*ImGui::GetDrawData());

    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(21 / 255.0f, 21 / 255.0f, 23 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    if (!first_frame_file_.empty()) {
      write_file_replacing(path_from_utf8(first_frame_file_), std::to_string(status_clock()) + "\n");
      first_frame_file_.clear();
    }

    // The cap: at most one frame per interval, whatever the swap did.
    const double spent = status_clock() - last_frame_;
    sleep_seconds(frame_interval - spent);
    last_frame_ = status_clock();

    if (play) act_on_play();
    due_ = next_frame_due(frame_, last_frame_);
  }

  void act_on_play() {
    const std::string no_backup = back_up_before_game_action(context_.paths);
    const PlayOutcome outcome = play_from_window(context_.settings, context_.paths, context_.watch);
    if (!no_backup.empty() && outcome != PlayOutcome::Failed) post_failure(no_backup);
    switch (outcome) {
      case PlayOutcome::Watching:
        hidden_ = true;
        watching_ = true;
        glfwHideWindow(window_);
        break;
      case PlayOutcome::Quit:
        quit_requested_ = true;
        break;
      case PlayOutcome::Started:
        watching_ = true;  // the window stays: PLAY reads "Running" until the game ends
        break;
      case PlayOutcome::Failed:
        break;  // the outcome is on the status line
    }
    frames_owed_ = frames_after_event;
  }

  // Polls while frames are owed or a job runs; otherwise sleeps until input or the next timer.
  void wait_for_next_turn() {
    if (hidden_ || quit_requested_ || context_.quit_requested) return;
    const double now = status_clock();
    double wait = -1;  // none: until input
    auto until = [&wait, now](double at) {
      const double seconds = std::max(0.0, at - now);
      if (wait < 0 || seconds < wait) wait = seconds;
    };
    if (always_redraw_ || frames_owed_ > 0 || gui_animating() || keyboard_busy()) until(now);
    if (any_job_running(context_)) until(now + job_redraw_interval);
    if (watching_) until(now + hidden_poll_interval);  // the game's end is seen within a quarter second
    if (ImGui::GetIO().WantTextInput) until(now + text_cursor_interval);
    if (due_ >= 0) until(due_);
    if (double scan = next_game_scan(frame_.prompt, context_); scan >= 0) until(scan + 0.001);
    const bool gamepad = gamepad_connected();
    if (gamepad) until(now + gamepad_poll_interval);

    if (wait == 0)
      glfwPollEvents();
    else if (wait > 0)
      glfwWaitEventsTimeout(wait);
    else
      glfwWaitEvents();

    if (wakeups_.input || (gamepad && gamepad_changed(gamepads_))) frames_owed_ = frames_after_event;
    if (gamepad && gamepad_held(gamepads_)) frames_owed_ = std::max(frames_owed_, 1);
    if (ImGui::GetIO().WantTextInput || gui_animating() || keyboard_busy()) frames_owed_ = std::max(frames_owed_, 1);
    wakeups_.input = false;
  }

  GLFWwindow* window_;
  Wakeups& wakeups_;
  const float& scale_;  // the caller's, which follows the monitor the window is on
  PageContext& context_;
  const HeaderLook& look_;
  const std::function<bool()>& refresh_look_;
  FrameState frame_;
  HeldFrame held_;
  InWindowDialogs forms_{window_, held_, scale_};
  JobStates seen_;
  std::vector<GamepadState> gamepads_;
  bool hidden_ = false;
  bool watching_ = false;  // a game started from the window runs, its end not yet reported
  bool quit_requested_ = false;
  bool always_redraw_ = false;
  int frames_owed_ = frames_after_event;
  double due_ = -1;
  double last_frame_ = -1;
  std::string first_frame_file_;
  FrontRequestWatch front_requests_{context_.paths.root, [] { glfwPostEmptyEvent(); }};
};

}  // namespace

void watch_window_events(GLFWwindow* window, Wakeups& wakeups) {
  glfwSetWindowUserPointer(window, &wakeups);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note_event(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) {
    note_keyboard_or_mouse_input();
    note_event(w);
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note_event(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    if (action == GLFW_PRESS) {
      keyboard_note_press(key);
      note_keyboard_or_mouse_input();
    }
    note_event(w);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { note_event(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note_event(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_event(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { note_event(w); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { note_event(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note_event(w); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { note_event(w); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { note_event(w); });
}

void run_main_loop(GLFWwindow* window, Wakeups& wakeups, const float& scale, const std::string& start_page,
                   PageContext& context, const HeaderLook& look, const std::function<bool()>& refresh_look) {
  MainLoop(window, wakeups, scale, start_page, context, look, refresh_look).run();
}
