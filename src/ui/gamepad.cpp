#include "ui/gamepad.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

namespace {

constexpr float stick_dead_zone = 0.3f;  // as Dear ImGui's own backends read a stick
constexpr float stick_full = 0.9f;

GamepadFrame this_frame;
unsigned char was_down[pad_button_count] = {};
bool pad_last = false;

// How far a stick axis leans towards `sign`, 0 inside the dead zone, 1 near the end.
float lean(float value, float sign) {
  const float v = (value * sign - stick_dead_zone) / (stick_full - stick_dead_zone);
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void feed_gamepad(ImGuiIO& io, const GamepadState* states, int count) {
  // The backend's guesses from raw joystick buttons differ between controllers; the mapped state is
  // the one truth. The keyboard's own navigation inputs are written later by NewFrame.
  for (int input = 0; input < ImGuiNavInput_InternalStart_; ++input) io.NavInputs[input] = 0.0f;
  unsigned char down[pad_button_count] = {};
  float stick[4] = {};  // left, right, up, down
  for (int i = 0; i < count; ++i) {
    for (int b = 0; b < pad_button_count; ++b) down[b] |= states[i].buttons[b] ? 1 : 0;
    const float x = states[i].axes[pad_left_x], y = states[i].axes[pad_left_y];
    stick[0] = std::max(stick[0], lean(x, -1));
    stick[1] = std::max(stick[1], lean(x, +1));
    stick[2] = std::max(stick[2], lean(y, -1));
    stick[3] = std::max(stick[3], lean(y, +1));
  }
  if (count > 0) io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  if (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) {
    const struct {
      ImGuiNavInput input;
      int button;
    } map[] = {{ImGuiNavInput_Activate, pad_a},     {ImGuiNavInput_Cancel, pad_b},   {ImGuiNavInput_DpadLeft, pad_left},
               {ImGuiNavInput_DpadRight, pad_right}, {ImGuiNavInput_DpadUp, pad_up}, {ImGuiNavInput_DpadDown, pad_down}};
    for (const auto& m : map)
      if (down[m.button]) io.NavInputs[m.input] = 1.0f;
    io.NavInputs[ImGuiNavInput_LStickLeft] = stick[0];
    io.NavInputs[ImGuiNavInput_LStickRight] = stick[1];
    io.NavInputs[ImGuiNavInput_LStickUp] = stick[2];
    io.NavInputs[ImGuiNavInput_LStickDown] = stick[3];
  }

  auto pressed = [&](int b) { return down[b] && !was_down[b]; };
  this_frame = GamepadFrame{};
  this_frame.tab_step = pressed(pad_rb) ? +1 : pressed(pad_lb) ? -1 : 0;
  this_frame.start = pressed(pad_start);
  this_frame.back = pressed(pad_b);
  bool any = false;
  for (int b = 0; b < pad_button_count; ++b) any = any || (down[b] && !was_down[b]);
  for (float s : stick) any = any || s > 0.0f;
  if (any) {
    pad_last = true;
    // A controller player always sees where the focus is (the mouse hides it until the next key).
    if (ImGuiContext* g = ImGui::GetCurrentContext()) {
      g->NavDisableHighlight = false;
      g->NavDisableMouseHover = true;
    }
  }
  std::copy(std::begin(down), std::end(down), std::begin(was_down));
}

const GamepadFrame& gamepad_frame() { return this_frame; }

bool gamepad_used_last() { return pad_last; }
void note_keyboard_or_mouse_input() { pad_last = false; }
