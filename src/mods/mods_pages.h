// The "Mods & HD" tab: where mods go, install from a file, the Packs folder, and a section each for the
// HD texture pack and the hook with their state and download widget. The page keeps no state: it looks
// at Packs and at the two download jobs every frame.
#pragma once

struct ModDownload;
struct PageContext;

void draw_mods_page(PageContext& context);

// A job's button, or while it runs its step, progress bar and Cancel; its last result beside the
// button. The button is disabled while `any_running` (either job runs).
void draw_mod_download(ModDownload& job, const char* button_label, bool any_running);
