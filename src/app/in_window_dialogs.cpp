/*
 * Runs a modal form in a nested loop with its own Dear ImGui context, while the page that asked is
 * still in the middle of its frame. ask() and pick() each hand run() a lambda that draws one frame
 * of their form and returns true once it is answered. Each turn polls events, copies GLFW's input
 * state into the form's IO, draws the form and shows it over the held frame. The main context must
 * be current during polling and presenting, the form's only while its input is fed and its frame
 * is built.
 */
#include "app/in_window_dialogs.h"

#include "app/held_frame.h"
#include "ui/in_window_forms.h"
#include "ui/interface_size.h"
#include "ui/keyboard.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <iterator>
#include <thread>

namespace {

// About 16.7 ms a turn, the pace the loop sleeps to.
constexpr double form_frame_interval = 1.0 / 60;

// The keys the forms answer to, as Dear ImGui 1.86 maps them.
const struct {
  // `key` indexes Dear ImGui's KeyMap, `glfw` the KeysDown array that the map points into.
  ImGuiKey key;
  int glfw;
} form_keys[] = {{ImGuiKey_Tab, GLFW_KEY_TAB},           {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
                 {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},   {ImGuiKey_UpArrow, GLFW_KEY_UP},
                 {ImGuiKey_DownArrow, GLFW_KEY_DOWN},     {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
                 {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},
                 {ImGuiKey_End, GLFW_KEY_END},            {ImGuiKey_Space, GLFW_KEY_SPACE},
                 {ImGuiKey_Enter, GLFW_KEY_ENTER},        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
                 {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER}};
// The position in this array is Dear ImGui's mouse button number: 0 is left, 1 is right.
const int form_mouse_buttons[] = {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOUSE_BUTTON_RIGHT};

// Inputs down when the form opens (the press that asked) count only once they were released.
struct HeldAtOpen {
  bool keys[std::size(form_keys)] = {};
  bool mouse[std::size(form_mouse_buttons)] = {};
  unsigned char pad[pad_button_count] = {};
};

}  // namespace

std::vector<GamepadState> poll_gamepads() {
  // The states are copied element by element below, so the arrays must match in size.
  static_assert(sizeof(GamepadState::buttons) == sizeof(GLFWgamepadstate::buttons) &&
                sizeof(GamepadState::axes) == sizeof(GLFWgamepadstate::axes));
  std::vector<GamepadState> states;
  for (int id = GLFW_JOYSTICK_1; id <= GLFW_JOYSTICK_LAST; ++id) {
    GLFWgamepadstate state{};
    if (!glfwGetGamepadState(id, &state)) continue;
    GamepadState& pad = states.emplace_back();
    std::copy(std::begin(state.buttons), std::end(state.buttons), pad.buttons);
    std::copy(std::begin(state.axes), std::end(state.axes), pad.axes);
  }
  return states;
}

bool ask_in_window() { return gamepad_used_last() || in_game_mode(); }

// Returns when `draw` returns true or the window is asked to close. In the second case the
// caller's answer is still `waiting`, which ask() and pick() treat as a no or a cancel. The
// caller's context is current again afterwards, so the page can carry on with its frame.
template <class Draw>
void InWindowDialogs::run(Draw draw) {
  ImGuiContext* main = ImGui::GetCurrentContext();
  ImGuiIO& main_io = ImGui::GetIO();
  // Copied by value before the switch, since GetStyle() refers to whichever context is current.
  const ImGuiStyle style = ImGui::GetStyle();
  // With the atlas shared, the form's glyphs are in the texture already uploaded, so its lists can
  // be rendered in one pass with the kept ones.
  ImGuiContext* form = ImGui::CreateContext(main_io.Fonts);
  ImGui::SetCurrentContext(form);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.FontGlobalScale = main_io.FontGlobalScale;
  io.FontDefault = main_io.FontDefault;
  ImGui::GetStyle() = style;
  for (const auto& k : form_keys) io.KeyMap[k.key] = k.glfw;

  HeldAtOpen held;
  for (std::size_t i = 0; i < std::size(form_keys); ++i) held.keys[i] = glfwGetKey(window_, form_keys[i].glfw) == GLFW_PRESS;
  for (std::size_t i = 0; i < std::size(form_mouse_buttons); ++i)
    held.mouse[i] = glfwGetMouseButton(window_, form_mouse_buttons[i]) == GLFW_PRESS;
  for (const GamepadState& pad : poll_gamepads())
    for (int b = 0; b < pad_button_count; ++b) held.pad[b] |= pad.buttons[b];

  auto last = std::chrono::steady_clock::now();
  bool answered = false;
  while (!answered && !glfwWindowShouldClose(window_)) {
    // Releases passed on during the poll reach Dear ImGui's callbacks, which act on the current
    // context. They must clear the keys of the page's context, not the form's.
    ImGui::SetCurrentContext(main);
    HeldFrame::poll_without_input(window_, true);
    ImGui::SetCurrentContext(form);

    const auto now = std::chrono::steady_clock::now();
    // Dear ImGui needs a time step above zero, hence the floor.
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - last).count());
    last = now;
    // The kept frame's size, not the window's, so that the form and the picture under it share one
    // coordinate system.
    io.DisplaySize = held_.display_size();
    io.DisplayFramebufferScale = held_.framebuffer_scale();
    for (std::size_t i = 0; i < std::size(form_keys); ++i) {
      const bool down = glfwGetKey(window_, form_keys[i].glfw) == GLFW_PRESS;
      // The flag can only go from true to false. Enter held at opening reads as up; its release
      // clears the flag, and the next press counts.
      held.keys[i] = held.keys[i] && down;
      io.KeysDown[form_keys[i].glfw] = down && !held.keys[i];
    }
    io.KeyShift = glfwGetKey(window_, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(window_, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
    io.KeyCtrl = glfwGetKey(window_, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(window_, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    // GLFW's cursor position is divided into GUI units: at a scale of 1.5, x = 300 becomes 200.
    io.MousePos = ImVec2(float(x / scale_), float(y / scale_));
    const unsigned quick = HeldFrame::take_mouse_presses();
    for (std::size_t i = 0; i < std::size(form_mouse_buttons); ++i) {
      const bool down = glfwGetMouseButton(window_, form_mouse_buttons[i]) == GLFW_PRESS;
      held.mouse[i] = held.mouse[i] && down;
      // A click between two frames is seen down for one.
      io.MouseDown[i] = (down && !held.mouse[i]) || (quick & (1u << form_mouse_buttons[i]));
    }
    std::vector<GamepadState> pads = poll_gamepads();
    for (GamepadState& pad : pads)
      for (int b = 0; b < pad_button_count; ++b) {
        held.pad[b] = held.pad[b] && pad.buttons[b];
        if (held.pad[b]) pad.buttons[b] = 0;
      }
    feed_gamepad(io, pads.data(), int(pads.size()));
    keyboard_before_frame(io);  // Enter presses the focused button, as in the frame

    ImGui::NewFrame();
    answered = draw();
    ImGui::Render();
    // This data belongs to the form's context and is valid until its next NewFrame(), so it is
    // fetched before the switch and drawn at once. The OpenGL backend and the overlay's shared
    // data hang on the main context, which must be current for show_under().
    ImDrawData* drawn = ImGui::GetDrawData();
    ImGui::SetCurrentContext(main);
    held_.show_under(window_, *drawn);

    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
    // The buffer swap may already have waited for the display, so only the rest is slept: after 5
    // ms of work, about 11.7 ms.
    if (spent < form_frame_interval) std::this_thread::sleep_for(std::chrono::duration<double>(form_frame_interval - spent));
  }
  ImGui::SetCurrentContext(main);
  // The atlas was passed in, so the form's context doesn't own it and the fonts survive.
  ImGui::DestroyContext(form);
  ImGui::SetCurrentContext(main);
}

bool InWindowDialogs::ask(const std::string& caption, const std::string& text) {
  FormAnswer answer = FormAnswer::waiting;
  run([&] {
    answer = draw_question_form(caption, text);
    return answer != FormAnswer::waiting;
  });
  return answer == FormAnswer::yes;
}

std::filesystem::path InWindowDialogs::pick(const std::vector<FileFilter>& filters, const std::string& title,
                                            const std::filesystem::path& start) {
  // Lives outside the lambda so that the browser's folder and choice last from one drawn frame to
  // the next.
  FileBrowserForm form;
  form.title = title;
  form.filters = filters;
  form.folder = start;
  FormAnswer answer = FormAnswer::waiting;
  run([&] {
    answer = draw_file_browser(form);
    return answer != FormAnswer::waiting;
  });
  return answer == FormAnswer::yes ? form.chosen : std::filesystem::path();
}
