// The launcher's window: created with its icon, fonts, pictures and theme, then the main loop that
// hides it while a watched game runs, reacts to the long jobs and draws a frame when something happens.
#pragma once

#include <string>
#include <vector>

class SettingsStore;
struct GamePaths;
struct InstallStatus;

// The launcher-wide values the window works on; they were all set by the start-up steps.
struct WindowStart {
  SettingsStore& settings;
  GamePaths& paths;
  InstallStatus& install;
  std::vector<std::string>& text_packs;
  std::string start_page;  // --page
};

// Opens the window, runs the main loop until the window closes or a start asks the launcher to end,
// and closes it. Returns 0, or 1 when no window could be opened (no display, no OpenGL 3.3).
int run_main_window(const WindowStart& start);
