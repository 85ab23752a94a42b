// The Updates page and the start-up reminder that offers a new release once per run. Both mirror the
// Updater's state every frame and only call its starters.
#pragma once

#include "ui/transfer_progress.h"
#include "updates/file_swap.h"

#include <string>

class Updater;
struct PageContext;

// The running update's progress as every page and the header show it.
TransferView update_transfer_view(const Updater& updater);

// "Updates": the versions, "Check for updates", what the engine found or did, and the reminder setting.
void draw_updates_page(PageContext& context);

// The last update's kept files as the page shows them, owned by the window. Their record and a look at
// each kept file are read again at most every 2 seconds, and at once when the engine's state changes:
// an update that replaced thousands of files would slow every frame. Without one, the page reads them
// on each frame.
struct KeptSetView {
  double read_at = -1000.0;  // status_clock() seconds; far back, so the first frame reads
  int state = -1;            // the engine's state it was read in
  bool kept = false;
  KeptSet set;
  std::string problem;  // why going back is not offered; "" when it is
};

// The reminder's one piece of state: whether this run has taken its decision.
struct UpdateReminder {
  bool decided = false;
};

// Called every frame after the pages: opens "Update available" the first time the engine reports a new
// release while no other pop-up is open (unless reminders are off), and draws it while it is open.
// Its Update button sets `show_updates_page`.
void draw_update_reminder(PageContext& context, UpdateReminder& reminder, bool& show_updates_page);
