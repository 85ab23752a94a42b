// The Steam tab: whether the game is in the Steam user's library, the buttons that add, update and remove
// it, and the place where a change that waits for Steam to close is carried out.
#pragma once

struct PageContext;

void draw_steam_page(PageContext& context);
