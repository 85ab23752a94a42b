/*
 * Turns the size setting into a scale factor, where a valid percentage wins and a 0 from
 * interface_size_percent leaves the choice to Game Mode and the screen size.
 */
#include "ui/interface_size.h"

#include "platform/text.h"

#include <charconv>

int interface_size_percent(std::string_view value) {
  int percent = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), percent);
  // The whole text must be consumed, so "125%" gives 0, as does an empty value.
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return percent >= smallest_interface_size && percent <= largest_interface_size ? percent : 0;
}

std::vector<std::string> interface_size_values() {
  std::vector<std::string> values{"auto"};
  for (int percent = smallest_interface_size; percent <= largest_interface_size; percent += 25)
    values.push_back(std::to_string(percent));
  return values;
}

bool in_game_mode() {
  std::string value;
  if (get_environment("XDG_CURRENT_DESKTOP", value) && value.find("gamescope") != std::string::npos) return true;
  if (get_environment("GAMESCOPE_WAYLAND_DISPLAY", value) && !value.empty()) return true;
  return get_environment("SteamGamepadUI", value) && value == "1";
}

InterfaceChoice choose_interface_size(std::string_view value, int screen_width, int screen_height, bool game_mode) {
  // A setting of 150 gives 1.5 and no full screen, even in Game Mode.
  if (const int percent = interface_size_percent(value)) return {percent / 100.0f, false};
  // An unknown size of 0 must not count as small.
  const bool small_screen = screen_width > 0 && screen_height > 0 && screen_width <= 1280 && screen_height <= 800;
  if (game_mode || small_screen) return {large_interface_size / 100.0f, true};
  return {};
}
