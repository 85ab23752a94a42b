// How large the window draws its text and controls: the "Interface size" setting (a percentage, or
// automatic) and Steam's Game Mode, where the launcher runs full-screen on a small screen and is driven
// by a controller. Plain values; the window multiplies the factor into the monitor's own scale where it
// builds its fonts and lays out its frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* interface_size_key = "launcher.interface_size";
inline constexpr int smallest_interface_size = 100, largest_interface_size = 200;
// What Automatic picks on a small screen or in Game Mode: large, and still the whole frame at its
// smallest size (900 x 600 units) on 1280 x 800.
inline constexpr int large_interface_size = 125;

// The setting's value as a percentage: "auto" (or anything that is not a whole number from 100 to 200)
// gives 0, for automatic.
int interface_size_percent(std::string_view value);
// The values the Game page offers, "auto" first.
std::vector<std::string> interface_size_values();

// Whether the launcher runs inside gamescope (Steam's Game Mode), from the environment it gives its
// programs: XDG_CURRENT_DESKTOP naming gamescope, GAMESCOPE_WAYLAND_DISPLAY set, or SteamGamepadUI=1.
bool in_game_mode();

struct InterfaceChoice {
  float factor = 1.0f;      // multiplies the monitor's scale
  bool fullscreen = false;  // automatic on a small screen or in Game Mode: fill the monitor
};
// The factor for a setting's value on a monitor of `screen_width` x `screen_height` pixels (0 when not
// known). Automatic is large and full-screen in Game Mode or on a screen of 1280 x 800 or smaller,
// otherwise 100 %.
InterfaceChoice choose_interface_size(std::string_view value, int screen_width, int screen_height, bool game_mode);
