/*
 * Writes drawn pictures into a folder without replacing those that someone else put there. A text
 * record in the same folder maps each file name to the digest last written; write_grid_pictures
 * compares it with the file's present content, writes or keeps each picture, then saves the
 * updated record. kept_pictures_text turns the kept names into words.
 */
#include "steam/grid_record.h"

#include "platform/files.h"
#include "platform/text.h"
#include "updates/sha256.h"

#include <map>

namespace fs = std::filesystem;

namespace {

// A few lines a shortcut; past this the record is not read (every picture there then counts as the player's).
constexpr std::uint64_t max_record_bytes = 1u << 20;

std::map<std::string, std::string> read_record(const fs::path& grid) {
  std::map<std::string, std::string> record;
  std::string text;
  if (!read_whole_file(grid / grid_record_name, text, max_record_bytes)) return record;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line = std::string_view(text).substr(at, end - at);
    // A line is 64 digest characters, a space at index 64 and the name from index 65, so it needs
    // at least 66 characters. Other lines are skipped, as is a last line without a line feed.
    if (line.size() > 65 && line[64] == ' ') record[std::string(line.substr(65))] = std::string(line.substr(0, 64));
  }
  return record;
}

std::string record_text(const std::map<std::string, std::string>& record) {
  std::string text;
  for (const auto& [name, digest] : record) text += digest + " " + name + "\n";
  return text;
}

}  // namespace

bool write_grid_pictures(const DrawnArtwork& drawn, const fs::path& grid_folder, bool redraw,
                         std::vector<std::string>& kept, std::string& error_text) {
  kept.clear();
  if (!drawn.error_text.empty()) {
    error_text = drawn.error_text;
    return false;
  }
  create_folders(grid_folder);
  std::map<std::string, std::string> record = read_record(grid_folder);
  // An incomplete drawing makes the result false even when each write succeeds.
  bool all_written = drawn.complete;
  for (const auto& [name, bytes] : drawn.files) {
    const fs::path path = grid_folder / path_from_utf8(name);
    const std::string digest = sha256_hex(bytes);
    if (!redraw && exists_as_file(path)) {
      const std::string there = sha256_file_hex(path);
      const auto written = record.find(name);
      // With A recorded and B newly drawn, a file holding A is replaced and one holding C is kept.
      // A file already holding B passes even without a record entry, and so gets one.
      if (there != digest && (written == record.end() || written->second != there)) {
        kept.push_back(name);
        continue;
      }
    }
    if (!write_file_replacing(path, bytes)) {
      all_written = false;
      continue;
    }
    // Reached only after a successful write. A kept or failed picture leaves its earlier entry as
    // it was.
    record[name] = digest;
  }
  if (!write_file_replacing(grid_folder / grid_record_name, record_text(record))) all_written = false;
  if (!all_written) error_text = "the pictures could not be written to " + path_to_utf8(grid_folder);
  return all_written;
}

std::string kept_pictures_text(const std::vector<std::string>& kept) {
  // The first matching suffix wins, so ".png" must stay last: "12_hero.png" ends with it too and
  // would be called the wide grid. A name matching no suffix is shown as it is.
  static const std::pair<const char*, const char*> words[] = {
      {"p.png", "grid (portrait)"}, {"_hero.png", "hero"}, {"_logo.png", "logo"}, {"_icon.png", "icon"},
      {".json", "logo position"},   {".png", "grid (wide)"}};
  std::string text;
  for (const std::string& name : kept) {
    std::string word = name;
    for (const auto& [suffix, said] : words) {
      const std::string_view s(suffix);
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        word = said;
        break;
      }
    }
    text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}
