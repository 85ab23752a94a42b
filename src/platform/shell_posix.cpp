#include "platform/shell.h"

#include "platform/files.h"
#include "platform/processes.h"


void open_in_shell(const std::filesystem::path& folder) {
  create_folders(folder);
  open_address(std::filesystem::absolute(folder).string());
}

void open_address(const std::string& address) {
  std::filesystem::path opener = find_on_path("xdg-open");
  // The address is one argument of xdg-open, never shell text; one that could read as an option is refused.
  if (!opener.empty() && !address.empty() && address[0] != '-') start_detached(opener, {address});
}
