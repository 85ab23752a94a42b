// The prompt that offers to install a disc image found in the games folder: a scan every 3 seconds
// while the game is not installed and no install runs (and while the game's program is missing), each image
// that passes the install's check offered at most once a run (opened once no other pop-up of the window is open).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct PageContext;

// An image the check refused, as its file was then.
struct RefusedImage {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
};

struct GameFoundPrompt {
  double last_scan = -100.0;  // so the first frame scans
  std::vector<std::filesystem::path> offered;
  std::vector<RefusedImage> refused;  // never offered; checked again when the file changes
  std::filesystem::path on_offer;
  bool open_requested = false;  // a new image was found; the next frame opens the pop-up
};

// Scans the games folder when a scan is due, and looks for the game's program while none was found;
// true when it found an image not offered before (then on offer, or refused with its reason posted) or the
// program (then in the paths).
// The main loop calls it between frames so that an idle window need not draw to scan.
bool scan_for_disc_images(GameFoundPrompt& prompt, PageContext& context, double now);
// Scans when due and draws the modal pop-up "Game found"; call inside the frame's window.
void draw_game_found_prompt(GameFoundPrompt& prompt, PageContext& context, double now);
// When the next scan is due (seconds of status_clock()), or a negative number when none is.
// The same 3-second scan looks for the game's program while the paths have none.
double next_game_scan(const GameFoundPrompt& prompt, const PageContext& context);
