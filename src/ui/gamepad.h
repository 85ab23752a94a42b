// A controller in the window: the state of a standard gamepad (the layout of GLFW's gamepad mapping)
// turned into Dear ImGui's navigation inputs, plus the buttons the frame itself answers (LB/RB switch
// tabs, Start plays). The window feeds what it polls through feed_gamepad every frame; tests feed
// states of their own through the same function, so no device is needed to drive the window.
#pragma once

struct ImGuiIO;

// Button and axis indices of GLFW's gamepad mapping (GLFW_GAMEPAD_BUTTON_*, GLFW_GAMEPAD_AXIS_*).
enum GamepadButton {
  pad_a = 0, pad_b = 1, pad_x = 2, pad_y = 3, pad_lb = 4, pad_rb = 5, pad_back = 6, pad_start = 7,
  pad_guide = 8, pad_left_thumb = 9, pad_right_thumb = 10,
  pad_up = 11, pad_right = 12, pad_down = 13, pad_left = 14, pad_button_count = 15
};
enum GamepadAxis { pad_left_x = 0, pad_left_y = 1, pad_axis_count = 6 };

// One gamepad's state, laid out as GLFWgamepadstate (buttons 1 when down; axes -1 to 1, y down).
struct GamepadState {
  unsigned char buttons[pad_button_count] = {};
  float axes[pad_axis_count] = {};
};

// What the buttons asked for in the frame being drawn (pressed since the last frame).
struct GamepadFrame {
  int tab_step = 0;     // -1 for LB, +1 for RB
  bool start = false;   // Start: PLAY when the game can be played
  bool back = false;    // B: close a pop-up, answer No or Cancel
};

// Between the backend's frame start and ImGui::NewFrame(): writes the navigation inputs from the
// connected gamepads (`count` states, any of them may press) in place of what the backend guessed from
// raw joystick indices, and notes the presses for gamepad_frame(). Any button or a stick past its dead
// zone makes the gamepad the last input used.
void feed_gamepad(ImGuiIO& io, const GamepadState* states, int count);
const GamepadFrame& gamepad_frame();

// Whether the gamepad was used after the keyboard and mouse (the window then asks its questions in
// itself rather than in desktop dialogs, which a controller cannot reach). The window calls
// note_keyboard_or_mouse_input for each key press and click.
bool gamepad_used_last();
void note_keyboard_or_mouse_input();
