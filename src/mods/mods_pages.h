// The "Mods & HD" tab: where mods go, install from a file, the Packs folder, and a section each for the
// HD texture pack and the hook with their state and download widget. The page keeps no state: it looks
// at Packs and at the two download jobs every frame.
#pragma once

#include "ui/transfer_progress.h"

#include <functional>
#include <string>

struct ModDownload;
struct PageContext;

// A question with Yes and No (PageDesktop's ask_yes_no): caption, text; true on Yes.
using AskYesNo = std::function<bool(const std::string&, const std::string&)>;

// The job's progress as every page and the header show it.
TransferView mod_transfer_view(const ModDownload& job);

void draw_mods_page(PageContext& context);

// A job's button, or while it runs its progress with Cancel (which asks through `ask` once more than a
// few MB are done); its last result beside the button. The button is disabled while `any_running`
// (either job runs) and reads "<label> again" when the mod is `installed`.
void draw_mod_download(ModDownload& job, const char* button_label, bool any_running, const AskYesNo& ask = {},
                       bool installed = false);
