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

struct ReasonName {
  BackupReason reason;
  const char* tag;
  const char* words;
};
constexpr ReasonName reason_names[] = {
    {BackupReason::by_hand, "by-hand", "made by hand"},
    {BackupReason::before_restore, "before-restore", "before a restore"},
    {BackupReason::before_import, "before-import", "before an import"},
    {BackupReason::before_delete, "before-delete", "before a delete"},
    {BackupReason::before_game, "before-game", "before the game started"},
    {BackupReason::before_sound, "before-sound", "before a sound change"},
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string backup_prefix() { return std::string(save_name) + ".bak-"; }

// Whether a backup of `key` (<name>.bak-<stamp>[-n]) exists under any reason, or its temporary.
bool backup_key_taken(const std::vector<std::string>& names, const std::string& key) {
  for (const std::string& n : names)
    if (n == key || (n.size() > key.size() && n.starts_with(key) && n[key.size()] == '.')) return true;
  return false;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(path_to_utf8(it->path().filename()));
  return names;
}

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

const char* backup_reason_tag(BackupReason reason) {
  for (const ReasonName& r : reason_names)
    if (r.reason == reason) return r.tag;
  return "";
}

const char* backup_reason_words(BackupReason reason) {
  for (const ReasonName& r : reason_names)
    if (r.reason == reason) return r.words;
  return "";
}

bool parse_backup_name(const std::string& name, BackupEntry& entry) {
  const std::string prefix = backup_prefix();
  if (name.size() <= prefix.size() || !name.starts_with(prefix) || name.ends_with(".tmp")) return false;
  entry.name = name;
  entry.reason = BackupReason::unknown;
  entry.stamp.clear();
  entry.number = 1;
  std::string_view rest = std::string_view(name).substr(prefix.size());
  // A name a player made by hand (a copy renamed) is still a backup; it shows as its file name.
  if (rest.size() < 15 || !all_digits(rest.substr(0, 8)) || rest[8] != '-' || !all_digits(rest.substr(9, 6)))
    return true;
  auto field = [&](std::size_t at) { return (rest[at] - '0') * 10 + (rest[at + 1] - '0'); };
  if (field(4) < 1 || field(4) > 12 || field(6) < 1 || field(6) > 31 || field(9) > 23 || field(11) > 59 || field(13) > 60)
    return true;
  std::string_view tail = rest.substr(15);
  const std::size_t dot = tail.find('.');
  std::string_view counter = tail.substr(0, dot);
  const std::string_view tag = dot == std::string_view::npos ? std::string_view() : tail.substr(dot + 1);
  if (!counter.empty() && (counter[0] != '-' || !all_digits(counter.substr(1)) || counter.size() > 8)) return true;
  entry.stamp = std::string(rest.substr(0, 15));
  if (!counter.empty()) entry.number = unsigned(std::stoul(std::string(counter.substr(1))));
  for (const ReasonName& r : reason_names)
    if (tag == r.tag) entry.reason = r.reason;
  return true;
}

std::string backup_time_text(const std::string& stamp) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (stamp.size() != 15 || !all_digits(stamp.substr(0, 8)) || !all_digits(stamp.substr(9, 6))) return stamp;
  const int month = std::stoi(stamp.substr(4, 2));
  if (month < 1 || month > 12) return stamp;
  const int day = std::stoi(stamp.substr(6, 2));
  return std::to_string(day) + " " + months[month - 1] + " " + stamp.substr(0, 4) + ", " + stamp.substr(9, 2) + ":" +
         stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

std::string backup_label(const BackupEntry& entry) {
  if (entry.stamp.empty()) return entry.name;
  std::string label = backup_time_text(entry.stamp);
  if (entry.number > 1) label += " (" + std::to_string(entry.number) + ")";
  if (entry.reason != BackupReason::unknown) label += std::string(" - ") + backup_reason_words(entry.reason);
  return label;
}

fs::path back_up_save_stamped(const fs::path& save, const fs::path& backups, const std::string& stamp,
                              std::string& error, BackupReason reason) {
  create_folders(backups);
  const std::string base = path_to_utf8(save.filename()) + ".bak-" + stamp;
  const std::string failed = "the backup could not be written to " + path_to_utf8(backups);
  const std::string tag = reason == BackupReason::unknown ? "" : std::string(".") + backup_reason_tag(reason);
  // A folder that cannot be looked into would make every name look taken.
  if (file_kind(backups) != FileKind::Directory) {
    error = failed;
    return {};
  }
  const std::vector<std::string> taken = folder_names(backups);
  std::string key = base;
  for (int n = 2; backup_key_taken(taken, key); ++n) key = base + "-" + std::to_string(n);
  const fs::path candidate = backups / path_from_utf8(key + tag);
  if (file_kind(candidate) != FileKind::NotFound) {
    error = failed;
    return {};
  }
  std::string bytes;
  if (!read_whole_file(save, bytes) || !write_new_file_whole(candidate, bytes)) {
    error = failed;
    return {};
  }
  return candidate;
}

fs::path back_up_save(const fs::path& save, const fs::path& backups, std::string& error, BackupReason reason) {
  return back_up_save_stamped(save, backups, backup_time_stamp(std::time(nullptr)), error, reason);
}

std::vector<BackupEntry> list_backups(const fs::path& backups) {
  std::vector<BackupEntry> list;
  if (!exists_as_folder(backups)) return list;
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    // A backup is written through "<name>.tmp"; one left by a crash mid-backup is not a backup (the
    // parse refuses it).
    BackupEntry entry;
    if (!parse_backup_name(path_to_utf8(it->path().filename()), entry)) continue;
    if (!exists_as_file(it->path())) continue;
    entry.path = it->path();
    list.push_back(std::move(entry));
  }
  // Time stamps sort as text; names without one go last. std::string compares as unsigned bytes.
  std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.stamp.empty() != b.stamp.empty()) return b.stamp.empty();
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
    if (a.number != b.number) return a.number > b.number;
    return a.name > b.name;
  });
  return list;
}

fs::path back_up_before_game(const fs::path& save, const fs::path& backups, std::string& error) {
  if (file_kind(save) == FileKind::NotFound) return {};
  // A file larger than a save is not compared: it is backed up as it is.
  std::string now, newest;
  const std::vector<BackupEntry> list = list_backups(backups);
  if (!list.empty() && read_whole_file(save, now, save_file_size + 1) &&
      read_whole_file(list.front().path, newest, save_file_size + 1) &&
      now == newest)
    return {};
  return back_up_save(save, backups, error, BackupReason::before_game);
}

bool restore_backup(const fs::path& backup, const fs::path& save, const fs::path& backups, std::string& error,
                    fs::path* made) {
  if (made) made->clear();
  std::string bytes;
  if (!read_whole_file(backup, bytes, save_file_size + 1) || bytes.size() != save_file_size) {
    error = "the backup is not a save file of the right size";
    return false;
  }
  if (file_kind(save) != FileKind::NotFound) {
    const fs::path backup_made = back_up_save(save, backups, error, BackupReason::before_restore);
    if (backup_made.empty()) return false;
    if (made) *made = backup_made;
  }
  create_folders(save.parent_path());
  if (!write_file_replacing(save, bytes)) {
    error = save_unwritable_error;
    return false;
  }
  return true;
}

bool delete_slot(const fs::path& save, int slot, const fs::path& backups, std::string& error, fs::path* made) {
  if (made) made->clear();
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
  const fs::path backup_made = back_up_save(save, backups, error, BackupReason::before_delete);
  if (backup_made.empty()) return false;
  if (made) *made = backup_made;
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
