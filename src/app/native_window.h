// The window system's own id of the launcher's window, as the desktop's dialog programs take it to
// keep a dialog above its parent.
#pragma once

#include <string>

struct GLFWwindow;

// The id in decimal, or empty when the window system has none to give.
std::string native_window_id(GLFWwindow* window);
