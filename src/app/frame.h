// One frame of the window: the full-window panel with the header, the tab bar and its page, the status
// line and the "Game found" prompt. Draws with Dear ImGui only, so it runs in the headless harness too.
#pragma once

#include "app/game_found_prompt.h"
#include "app/header.h"
#include "updates/updates_page.h"

#include <string>

struct PageContext;

// The frame's own state across frames.
struct FrameState {
  bool first_frame = true;
  std::string start_page;          // from --page, kept as written
  bool show_updates_page = false;  // set by the start-up update reminder; cleared when the tab is selected
  bool show_game_files_page = false;  // set when the game ended with an error (its log is there); cleared the same way
  const char* shown_page = nullptr;  // the tab drawn in the last frame
  bool steam_change_waiting = false;  // the Steam page waits for Steam to close (seen in the last frame)
  bool play_requested = false;  // a second launcher started to play (Steam's shortcut): PLAY, if it can be
  GameFoundPrompt prompt;
  UpdateReminder reminder;
};

// Draws the frame; true when PLAY was clicked (the caller acts: it may have to hide the window).
bool draw_frame(FrameState& state, PageContext& context, const HeaderLook& look, double now);
// The next time a frame must be drawn although nothing happens (the status message expiring, the Saves
// and Sound pages re-reading the save file and the Steam page looking at Steam every 2 seconds, a change
// waiting for Steam to close), or a negative number when nothing is due.
double next_frame_due(const FrameState& state, double last_frame);
