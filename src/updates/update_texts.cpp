/*
 * Builds short display strings from the values passed in, keeping no state between calls.
 */
#include "updates/update_texts.h"

#include "platform/text.h"

// substr stops at the end, so a shorter checksum comes back whole.
std::string short_checksum(std::string_view checksum) { return std::string(checksum.substr(0, 16)); }

// Zero takes the plural too: "0 files to download".
const char* plural_s(std::size_t count) { return count == 1 ? "" : "s"; }

std::string files_to_download_text(std::size_t count, std::uint64_t bytes) {
  return std::to_string(count) + " file" + plural_s(count) + " to download, " + format_size(bytes) + ".";
}

std::string new_version_text(std::string_view release_tag, std::string_view installed_tag) {
  std::string text = std::string(release_tag) + " is out; ";
  if (installed_tag.empty()) return text + "the game files are not downloaded yet";
  return text + "you have " + std::string(installed_tag);
}

std::string release_notes_to_show(std::string_view notes) {
  constexpr std::string_view marker = "## Release checksum";
  if (notes.size() >= marker.size()) {
    // Cuts at the first match, wherever it stands in a line; notes that begin with the marker give
    // an empty string.
    if (std::size_t at = notes.find(marker); at != std::string_view::npos) return std::string(notes.substr(0, at));
  }
  return std::string(notes);
}
