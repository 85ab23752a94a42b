// The window's own questions and file pickers, asked while a page is inside its frame: a second Dear
// ImGui context (sharing the fonts) draws the form over the kept frame, dimmed, and takes the keyboard,
// mouse and gamepad from GLFW's state until the form answers. Used when a controller was the last input
// or in Steam's Game Mode, where a desktop dialog cannot be reached.
#pragma once

#include "platform/dialogs.h"
#include "ui/gamepad.h"

#include <filesystem>
#include <string>
#include <vector>

struct GLFWwindow;
class HeldFrame;

// The connected gamepads through GLFW's mapping (a joystick without one is no gamepad).
std::vector<GamepadState> poll_gamepads();

// True when questions and pickers are drawn in the window: the gamepad was used last, or Game Mode.
bool ask_in_window();

class InWindowDialogs {
 public:
  // `scale` is the frame's scale at the time of asking (pixels per GUI unit).
  InWindowDialogs(GLFWwindow* window, HeldFrame& held, const float& scale) : window_(window), held_(held), scale_(scale) {}
  bool ask(const std::string& caption, const std::string& text);
  // The chosen file, or an empty path when cancelled.
  std::filesystem::path pick(const std::vector<FileFilter>& filters, const std::string& title,
                             const std::filesystem::path& start);

 private:
  template <class Draw>
  void run(Draw draw);

  GLFWwindow* window_;
  HeldFrame& held_;
  const float& scale_;
};
