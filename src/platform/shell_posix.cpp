#include "platform/shell.h"

#include "platform/files.h"
#include "platform/processes.h"


bool open_in_shell(const std::filesystem::path& folder) {
  create_folders(folder);
  return open_address(std::filesystem::absolute(folder).string());
}

bool open_file_in_shell(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  // Absolute, so the name can never read as an option of xdg-open.
  return open_address(std::filesystem::absolute(file, ec).string());
}

bool open_address(const std::string& address) {
  std::filesystem::path opener = find_on_path("xdg-open");
  // The address is one argument of xdg-open, never shell text; one that could read as an option is refused.
  return !opener.empty() && !address.empty() && address[0] != '-' && start_detached(opener, {address});
}
