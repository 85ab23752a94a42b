// Backups of the save file in saves/backups, putting one back, and emptying one slot. Every change to the
// save file is preceded by a backup; a failed backup stops the change. Backups are never deleted here.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// Why a backup was made, kept in its file name as a last ".<tag>" so it survives restarts. Backups made
// before the reason was recorded carry no tag and read as `unknown`.
enum class BackupReason { unknown, by_hand, before_restore, before_import, before_delete, before_game, before_sound };

struct BackupEntry {
  std::filesystem::path path;
  std::string name;  // the file name
  BackupReason reason = BackupReason::unknown;
  std::string stamp;  // "%Y%m%d-%H%M%S" from the name, empty when the name holds none
  unsigned number = 1;  // the "-2", "-3"... of backups taken in the same second
};

// The word a reason leaves in the file name ("by-hand", "before-import"...), "" for `unknown`.
const char* backup_reason_tag(BackupReason reason);
// "made by hand", "before an import"...; "" for `unknown`.
const char* backup_reason_words(BackupReason reason);
// Reads a backup's file name: <save name>.bak-<stamp>[-n][.<tag>]. False for a name that is not a backup of
// the save file (another file's backup, or a name without the save's prefix).
bool parse_backup_name(const std::string& name, BackupEntry& entry);
// "14 Feb 2025, 18:30:05" from "20250214-183005"; the stamp itself when it does not read as one.
std::string backup_time_text(const std::string& stamp);
// What the list shows for a backup: "14 Feb 2025, 18:30:05 - before an import" (the file name when it
// carries no time).
std::string backup_label(const BackupEntry& entry);

// "%Y%m%d-%H%M%S" of the time in the local time zone.
std::string backup_time_stamp(std::time_t when);

// Copies the save file into the backups folder (created when missing) as <name>.bak-<local time>, with
// "-2", "-3"... when a backup of that second exists (whatever its reason), then ".<tag>" of the reason.
// Returns the new path, or empty with `error` set.
std::filesystem::path back_up_save(const std::filesystem::path& save, const std::filesystem::path& backups,
                                   std::string& error, BackupReason reason = BackupReason::unknown);
// The same with a given time stamp.
std::filesystem::path back_up_save_stamped(const std::filesystem::path& save, const std::filesystem::path& backups,
                                           const std::string& stamp, std::string& error,
                                           BackupReason reason = BackupReason::unknown);

// Before the game starts: a backup of the save file, unless there is no save file yet or the newest
// backup holds the same bytes (a player who starts the game often keeps a copy of each change, not of each
// start). The new backup's path; empty when none was needed, or with `error` set when it failed.
std::filesystem::path back_up_before_game(const std::filesystem::path& save, const std::filesystem::path& backups,
                                          std::string& error);

// The save file's backups in the folder (regular files named as parse_backup_name reads them, not ending in
// ".tmp", a backup not finished), the newest first: by time stamp, then number, descending. Other files'
// backups that older versions kept here are left out (and left alone).
std::vector<BackupEntry> list_backups(const std::filesystem::path& backups);

// Puts the backup back as the save file, backing up an existing save file first (its path in `made` when
// given; left empty when there was no save file to back up).
bool restore_backup(const std::filesystem::path& backup, const std::filesystem::path& save,
                    const std::filesystem::path& backups, std::string& error,
                    std::filesystem::path* made = nullptr);

// Empties slot 1-9 after a backup (its path in `made` when given); the rest of the file is written back
// unchanged with a fresh check sum.
bool delete_slot(const std::filesystem::path& save, int slot, const std::filesystem::path& backups,
                 std::string& error, std::filesystem::path* made = nullptr);
