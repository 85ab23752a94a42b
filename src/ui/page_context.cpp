#include "ui/page_context.h"

#include "platform/dialogs.h"
#include "platform/shell.h"

PageDesktop system_desktop() {
  return {ask_yes_no, pick_memory_card_file, pick_mod_file, open_in_shell, pick_card_to_write};
}
