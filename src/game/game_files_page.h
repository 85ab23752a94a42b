// The "Game files" tab: whether the game is installed, the disc images found in the games folder with a
// button to install from each, the install's progress with Cancel while it runs, and buttons that open
// the games and logs folders.
#pragma once

#include "ui/transfer_progress.h"
#include "ui/ui_style.h"

class Installer;
struct PageContext;

// The running install's progress as the page and the header show it.
TransferView install_transfer_view(const Installer& installer);

// The colour of the "Installed" line.
inline constexpr UiColour installed_colour{0.55f, 0.80f, 0.45f, 1.0f};

void draw_game_files_page(PageContext& context);
