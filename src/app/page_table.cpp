#include "app/page_table.h"

#include "ui/page_context.h"

// Pages whose subsystem is not in this build yet draw nothing; each arrives with its own library.
#if KORVO_HAVE_SETTINGS_PAGES
#include "settings/settings_pages.h"
#endif
#if KORVO_HAVE_GAME_FILES_PAGE
#include "game/game_files_page.h"
#endif

namespace {

[[maybe_unused]] void draw_nothing(PageContext&) {}

#if !KORVO_HAVE_SETTINGS_PAGES
void (*const draw_graphics_page)(PageContext&) = draw_nothing;
void (*const draw_game_page)(PageContext&) = draw_nothing;
#endif
#if !KORVO_HAVE_GAME_FILES_PAGE
void (*const draw_game_files_page)(PageContext&) = draw_nothing;
#endif

}  // namespace

const std::array<PageEntry, 8> pages{{
    {"Graphics", draw_graphics_page},
    {"Sound", draw_nothing},
    {"Game", draw_game_page},
    {"Saves", draw_nothing},
    {"Mods & HD", draw_nothing},
    {"Updates", draw_nothing},
    {"Steam", draw_nothing},
    {"Game files", draw_game_files_page},
}};
