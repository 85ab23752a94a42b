/*
 * Connects the pages to the system's dialogs and shell, and turns an action down while a game
 * runs.
 */
#include "ui/page_context.h"

#include "platform/dialogs.h"
#include "platform/shell.h"
#include "ui/status_line.h"

PageDesktop system_desktop() {
  // The order must follow PageDesktop's fields: some share a signature, so a swap would still
  // compile.
  return {ask_yes_no, pick_memory_card_file, pick_mod_file, open_in_shell, open_address, open_file_in_shell,
          pick_disc_image, pick_card_to_write};
}

bool refused_while_game_runs(const PageContext& context, const std::string& what) {
  if (!context.game_running) return false;
  post_failure(what + " is refused while the game runs: close the game first.");
  return true;
}
