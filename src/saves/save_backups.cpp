#include "saves/save_backups.h"

#include "platform/files.h"
#include "platform/text.h"
#include "saves/save_file.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

std::string backup_time_stamp(std::time_t when) {
  std::tm local = local_time(when);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string(text, n);
}

namespace {

// Writes `bytes` as a new file `target` that must not exist yet: through a temporary that is flushed and
// then linked under the target's name, so a backup is never half-written and never replaces another.
bool write_new_file_whole(const fs::path& target, const std::string& bytes) {
  // The temporary is written where it stands (not through a ".tmp" of its own), so a kill leaves at most
  // this one name, which list_backups passes over and the next backup of that second clears.
  const fs::path temp = with_suffix(target, ".tmp");
  const FileHandle file = create_new_file(temp);
  if (file == no_file_handle) return false;
  const bool written = write_all(file, bytes.data(), bytes.size()) && flush_file(file);
  if (!close_file_handle(file) || !written) {
    remove_file(temp);
    return false;
  }
  std::error_code ec;
  fs::create_hard_link(temp, target, ec);
  bool ok = !ec;
  // File systems without hard links: a plain move, after checking that the name is still free.
  if (ec && ec != std::errc::file_exists && file_kind(target) == FileKind::NotFound) ok = move_file_replacing(temp, target);
  remove_file(temp);
  // The new link must reach the disk before the save it backs up is rewritten.
  return ok && flush_folder(target.parent_path());
}

}  // namespace

fs::path back_up_save_stamped(const fs::path& save, const fs::path& backups, const std::string& stamp,
                              std::string& error) {
  create_folders(backups);
  const std::string base = path_to_utf8(save.filename()) + ".bak-" + stamp;
  const std::string failed = "the backup could not be written to " + path_to_utf8(backups);
  fs::path candidate = backups / path_from_utf8(base);
  for (int n = 2;; ++n) {
    const FileKind kind = file_kind(candidate);
    if (kind == FileKind::NotFound) break;
    // A folder that cannot be looked into would make every name look taken.
    if (kind == FileKind::None) {
      error = failed;
      return {};
    }
    candidate = backups / path_from_utf8(base + "-" + std::to_string(n));
  }
  std::string bytes;
  if (!read_whole_file(save, bytes) || !write_new_file_whole(candidate, bytes)) {
    error = failed;
    return {};
  }
  return candidate;
}

fs::path back_up_save(const fs::path& save, const fs::path& backups, std::string& error) {
  return back_up_save_stamped(save, backups, backup_time_stamp(std::time(nullptr)), error);
}

std::vector<BackupEntry> list_backups(const fs::path& backups) {
  std::vector<BackupEntry> list;
  if (!exists_as_folder(backups)) return list;
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = path_to_utf8(it->path().filename());
    if (name.size() <= 4 || name.find(".bak-") == std::string::npos) continue;
    // A backup is written through "<name>.tmp"; one left by a crash mid-backup is not a backup.
    if (name.ends_with(".tmp")) continue;
    if (!exists_as_file(it->path())) continue;
    list.push_back({it->path(), std::move(name)});
  }
  // std::string compares as unsigned bytes (char_traits<char>::lt).
  std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.name > b.name; });
  return list;
}

bool restore_backup(const fs::path& backup, const fs::path& save, const fs::path& backups, std::string& error) {
  std::string bytes;
  if (!read_whole_file(backup, bytes, save_file_size + 1) || bytes.size() != save_file_size) {
    error = "the backup is not a save file of the right size";
    return false;
  }
  if (file_kind(save) != FileKind::NotFound && back_up_save(save, backups, error).empty()) return false;
  create_folders(save.parent_path());
  if (!write_file_replacing(save, bytes)) {
    error = save_unwritable_error;
    return false;
  }
  return true;
}

bool delete_slot(const fs::path& save, int slot, const fs::path& backups, std::string& error) {
  std::string bytes;
  if (!read_whole_file(save, bytes, save_file_size + 1) || bytes.size() != save_file_size) {
    error = save_missing_error;
    return false;
  }
  if (slot < 1 || slot > int(save_slot_count)) {
    error = "no such saved game";
    return false;
  }
  if (slot_in_use_field(bytes, std::size_t(slot)) != 1) {
    error = "that saved game is empty";
    return false;
  }
  if (back_up_save(save, backups, error).empty()) return false;
  const std::size_t base = save_slot_offset + save_slot_size * std::size_t(slot - 1);
  std::fill_n(bytes.begin() + std::ptrdiff_t(base), save_slot_size, '\0');
  std::fill_n(bytes.begin() + std::ptrdiff_t(base + 216), 4, '\xFF');
  refresh_save_checksum(bytes);
  if (!write_file_replacing(save, bytes)) {
    error = save_unwritable_error;
    return false;
  }
  return true;
}
