// Backups of the save file in saves/backups, putting one back, and emptying one slot. Every change to the
// save file is preceded by a backup; a failed backup stops the change. Backups are never deleted here.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

struct BackupEntry {
  std::filesystem::path path;
  std::string name;  // the file name, shown in the list
};

// "%Y%m%d-%H%M%S" of the time in the local time zone.
std::string backup_time_stamp(std::time_t when);

// Copies the save file into the backups folder (created when missing) as <name>.bak-<local time>, with
// "-2", "-3"... when that name is taken. Returns the new path, or empty with `error` set.
std::filesystem::path back_up_save(const std::filesystem::path& save, const std::filesystem::path& backups,
                                   std::string& error);
// The same with a given time stamp.
std::filesystem::path back_up_save_stamped(const std::filesystem::path& save, const std::filesystem::path& backups,
                                           const std::string& stamp, std::string& error);

// Regular files of the folder whose names hold ".bak-" and do not end in ".tmp" (a backup not finished),
// by name descending (the newest first).
std::vector<BackupEntry> list_backups(const std::filesystem::path& backups);

// Puts the backup back as the save file, backing up an existing save file first.
bool restore_backup(const std::filesystem::path& backup, const std::filesystem::path& save,
                    const std::filesystem::path& backups, std::string& error);

// Empties slot 1-9 after a backup; the rest of the file is written back unchanged with a fresh check sum.
bool delete_slot(const std::filesystem::path& save, int slot, const std::filesystem::path& backups,
                 std::string& error);
