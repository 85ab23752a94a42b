// The main loop: hides the window while a watched game runs (polling four times a second), reacts once
// to each change of the long jobs, and draws a frame only when something happened or is due: input, a
// job's progress, the status line expiring, a disc image found. Otherwise it waits for input, so an
// idle window costs next to nothing. At most 60 frames a second, whatever vertical sync does.
#pragma once

#include <functional>
#include <string>

struct GLFWwindow;
struct PageContext;
struct HeaderLook;

// Set by the window's callbacks when anything arrives that may change what is shown.
struct Wakeups {
  bool input = false;
};

// Makes every input and window event of `window` set `wakeups.input`; call before Dear ImGui's
// backend installs its own callbacks, which chain to these.
void watch_window_events(GLFWwindow* window, Wakeups& wakeups);

// Runs until the window is closed or a start asks the launcher to end. `scale` is the window's DPI
// scale (the frame is laid out in unscaled units); `start_page` is --page. `refresh_look`, when given,
// is called on the window's thread at every turn; true when it changed `look` (a picture arrived), which
// the next frames then show. `rescale`, when given, is called between frames and answers the scale to
// draw at (it rebuilds the fonts when the Interface size changed).
void run_main_loop(GLFWwindow* window, Wakeups& wakeups, float scale, const std::string& start_page,
                   PageContext& context, const HeaderLook& look, const std::function<bool()>& refresh_look = {},
                   const std::function<float()>& rescale = {});
