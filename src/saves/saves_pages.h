// The Saves and Sound pages. They draw the state in PageContext::saves (a SavesView the window owns),
// ask before every change, and leave the work and the status texts to saves_view.h.
#pragma once

struct PageContext;

// "Saves": the nine slots, the file's state, backups, restore and the memory card import.
void draw_saves_page(PageContext& context);
// "Sound": the game's volumes and output mode, written into the save file.
void draw_sound_page(PageContext& context);
