/*
 * Chooses the folder a picker starts in by testing known places on disk, with the home folder as
 * the fallback. The result can still be empty when the home folder is unknown.
 */
#include "platform/user_folders.h"

#include "platform/dialogs.h"

#include <system_error>

namespace {

bool is_folder(const std::filesystem::path& folder) {
  // The error_code overload does not throw: a folder that cannot be examined counts as absent.
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::filesystem::path pcsx2_memory_card_folder() {
  const std::filesystem::path home = home_folder(), documents = documents_folder();
  // Candidates left unset stay empty and is_folder refuses them, so an unknown home folder only
  // skips its two places.
  std::filesystem::path candidates[3];
  if (!home.empty()) {
    candidates[0] = home / ".config" / "PCSX2" / "memcards";
    candidates[1] = home / ".var" / "app" / "net.pcsx2.PCSX2" / "config" / "PCSX2" / "memcards";
  }
  if (!documents.empty()) candidates[2] = documents / "PCSX2" / "memcards";
  for (const std::filesystem::path& folder : candidates)
    if (is_folder(folder)) return folder;
  return {};
}

std::filesystem::path memory_card_start_folder() {
  std::filesystem::path folder = pcsx2_memory_card_folder();
  return folder.empty() ? home_folder() : folder;
}

// Mods are downloaded files.
std::filesystem::path mod_start_folder() {
  const std::filesystem::path home = home_folder();
  if (is_folder(home / "Downloads")) return home / "Downloads";
  return home;
}
