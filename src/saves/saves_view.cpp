/*
 * Carries out what the Saves and Sound pages ask for and words the result, and keeps the copies
 * those pages draw from up to date by re-reading the files on a timer. Each action passes paths
 * built from GamePaths to the save, backup or card functions, and a failure comes back as a
 * sentence around their error text. Deleting, backing up, restoring and importing leave SavesState
 * as it was, so the caller has to force refresh_saves afterwards. Writing the sound settings
 * updates its own SoundState instead.
 */
#include "saves/saves_view.h"

#include "game/game_paths.h"
#include "platform/text.h"

#include <cmath>

namespace fs = std::filesystem;

namespace {

// How the window words the backups folder (folders are shown with the platform's separator).
const std::string backups_words = path_to_utf8(fs::path("saves") / "backups");

}  // namespace

void refresh_saves(SavesState& state, const GamePaths& paths, bool force, double now) {
  // The first call reads whatever the clock says. After a read at 10.0, a call at 11.9 returns
  // here and one at 12.0 reads again.
  if (!force && state.refreshed && now - state.last_refresh < 2.0) return;
  state.refreshed = true;
  state.last_refresh = now;
  state.summary = read_save_summary(save_file_path(paths.game_dir));
  state.backups = list_backups(backups_folder(paths.root));
  // An empty map means not found yet, so a game installed while the window is open still gets its
  // names.
  if (state.places.empty()) state.places = read_place_names(boot_program_path(paths.game_dir));
}

const BackupEntry* chosen_backup(const SavesView& view) {
  const auto& list = view.saves.backups;
  for (const BackupEntry& b : list)
    if (b.name == view.chosen_backup) return &b;
  // Also reached when the chosen name is no longer in the list. The pointer holds only until the
  // next refresh replaces the list.
  return list.empty() ? nullptr : &list.front();
}

std::string delete_question(int slot) {
  return "Delete saved game " + std::to_string(slot) + "? A backup of the save file is made first.";
}

std::string restore_question(const BackupEntry& backup) {
  return "Put " + backup.name + " back as the save file? The current one is backed up first.";
}

std::string import_question(const CardFolder& folder) {
  return "Replace the save data here with " + folder.name + " from the card? The current save is backed up first.";
}

std::string card_row_text(const CardFolder& folder, const fs::path& card) {
  const char* release = card_folder_release(folder.name);
  return folder.name + "  (" + (release ? release : "?") + " release, on " + path_to_utf8(card.filename()) + ")";
}

std::string delete_slot_action(const GamePaths& paths, int slot) {
  std::string error;
  if (!delete_slot(save_file_path(paths.game_dir), slot, backups_folder(paths.root), error))
    return "Not deleted: " + error + ".";
  return "Saved game " + std::to_string(slot) + " deleted (a backup is in " + backups_words + ").";
}

std::string back_up_action(const GamePaths& paths) {
  std::string error;
  fs::path made = back_up_save(save_file_path(paths.game_dir), backups_folder(paths.root), error);
  if (made.empty()) return "No backup: " + error + ".";
  return "Backed up as " + path_to_utf8(made.filename()) + ".";
}

std::string restore_action(const GamePaths& paths, const BackupEntry& backup) {
  std::string error;
  if (!restore_backup(backup.path, save_file_path(paths.game_dir), backups_folder(paths.root), error))
    return "Not restored: " + error + ".";
  return "Restored " + backup.name + ".";
}

std::string choose_card_action(SavesView& view, const fs::path& card) {
  // Cleared before the read, so a card that fails to read does not leave the rows of the one
  // before it.
  view.card_saves.clear();
  view.card_path = card;
  std::vector<CardFolder> folders;
  std::string error;
  if (!read_card_saves(card, folders, error)) return "The card cannot be read: " + error + ".";
  for (CardFolder& f : folders)
    if (card_folder_release(f.name)) view.card_saves.push_back(std::move(f));
  return view.card_saves.empty() ? "This card holds no save of the game." : "";
}

std::string import_action(SavesView& view, const GamePaths& paths, std::size_t index) {
  if (index >= view.card_saves.size()) return {};
  // Moved out before the list is cleared, because the import and the status text still need it.
  const CardFolder folder = std::move(view.card_saves[index]);
  view.card_saves.clear();
  std::string error;
  if (!import_card_folder(folder, memory_card_folder(paths.game_dir), backups_folder(paths.root), error))
    return "Not imported: " + error + ".";
  return "Imported " + folder.name + ".";
}

void refresh_sound(SoundState& state, const fs::path& save, double now, bool widget_active) {
  // A held widget puts the re-read off, so a drag is not overwritten halfway.
  if (state.read_once && (now - state.last_read_time <= 2.0 || widget_active)) return;
  state.read_once = true;
  state.last_read_time = now;
  SoundSettings fresh;
  state.read_ok = read_sound_settings(save, fresh);
  // Compared with the last values read, not with the edited ones: while the file stays the same,
  // an edit not yet written survives the re-read.
  if (state.read_ok && !(fresh == state.last_read)) {
    state.last_read = fresh;
    state.edited = fresh;
  }
}

std::string write_sound_action(SoundState& state, const GamePaths& paths) {
  std::string error;
  // An empty folder means no backup. The flag is set only after a successful write, so a failed
  // first write is tried again with a backup.
  const fs::path backups = state.backup_made ? fs::path() : backups_folder(paths.root);
  if (!write_sound_settings(save_file_path(paths.game_dir), state.edited, backups, error))
    return "The sound settings were not saved: " + error + ".";
  state.backup_made = true;
  // Marks the written values as known, so the next read does not take them for a change made by
  // the game.
  state.last_read = state.edited;
  return "Saved into the game's save file; the game uses it from its next start.";
}

// Rounding matters: 0.29f is stored slightly below 0.29, so cutting off the fraction would show
// 28.
int volume_percent(float volume) { return int(std::lround(double(volume) * 100.0)); }

const char* output_name(unsigned output) {
  static const char* const names[] = {"Mono", "Stereo", "Surround", "Digital"};
  return names[output > 3 ? 3 : output];
}
