// The band at the top of the window: the hero strip or a gradient, the gold line, the logo, the title
// and subtitle, and the PLAY button with the line under it.
#pragma once

#include "ui/transfer_progress.h"

#include <imgui.h>

#include <string>

// What the header draws with; a null texture or font is left out or replaced by the default font.
struct HeaderLook {
  ImTextureID logo = nullptr;
  ImTextureID hero = nullptr;
  ImFont* title = nullptr;  // the title face baked at 38
  ImFont* play = nullptr;   // the title face baked at 30
};

// The states the PLAY button and its line depend on.
struct PlayState {
  bool installed = false;
  bool runner_found = false;
  bool install_running = false;
  bool game_running = false;  // PLAY then reads "Running" and "Stop the game" is under it
  std::string next_step;      // the first step still missing, the line under PLAY; empty: "Ready to play"
  bool enabled() const { return installed && runner_found && !install_running && !game_running; }
};

// What the player pressed in the header.
struct HeaderClicks {
  bool play = false;
  bool stop = false;
};

inline constexpr float header_height = 112;

// Draws the band over `width` at the window's top-left corner and leaves the cursor below it.
HeaderClicks draw_header(float width, const HeaderLook& look, const PlayState& play);

// The small line of a running download or install under the subtitle, on every tab: its step, amount,
// speed and time left over a thin bar. Leaves the cursor where it was.
void draw_header_progress(float width, const TransferView& view, double now);
