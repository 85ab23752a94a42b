/*
 * Binds each tab's label to the function that draws its page. The array size stands in the header
 * too, and a missing row would compile but leave a null function at the end.
 */
#include "app/page_table.h"

#include "game/game_files_page.h"
#include "mods/mods_pages.h"
#include "saves/saves_pages.h"
#include "settings/settings_pages.h"
#include "steam/steam_page.h"
#include "ui/page_context.h"
#include "updates/updates_page.h"

const std::array<PageEntry, 8> pages{{
    {"Graphics", draw_graphics_page},
    {"Sound", draw_sound_page},
    {"Game", draw_game_page},
    {"Saves", draw_saves_page},
    {"Mods & HD", draw_mods_page},
    {"Updates", draw_updates_page},
    {"Steam", draw_steam_page},
    {"Game files", draw_game_files_page},
}};
