// The window system's own id of the launcher's window, as the desktop's dialog programs take it to
// keep a dialog above its parent.
#pragma once

#include <string>

struct GLFWwindow;

// The id in decimal, or empty when the window system has none to give.
std::string native_window_id(GLFWwindow* window);

// Called by a launcher that asks another one's window to come to the front: the system lets a window
// take the foreground only when the process the player last used allows it (Windows; nothing elsewhere).
void let_another_window_come_forward();
