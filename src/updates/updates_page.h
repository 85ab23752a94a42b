// The Updates page and the start-up reminder that offers a new release once per run. Both mirror the
// Updater's state every frame and only call its starters.
#pragma once

#include "ui/transfer_progress.h"

class Updater;
struct PageContext;

// The running update's progress as every page and the header show it.
TransferView update_transfer_view(const Updater& updater);

// "Updates": the versions, "Check for updates", what the engine found or did, and the reminder setting.
void draw_updates_page(PageContext& context);

// The reminder's one piece of state: whether this run has taken its decision.
struct UpdateReminder {
  bool decided = false;
};

// Called every frame after the pages: opens "Update available" the first time the engine reports a new
// release while no other pop-up is open (unless reminders are off), and draws it while it is open.
// Its Update button sets `show_updates_page`.
void draw_update_reminder(PageContext& context, UpdateReminder& reminder, bool& show_updates_page);
