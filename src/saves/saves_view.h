// What the Saves and Sound pages keep between frames, and the actions behind their buttons. The pages
// only draw and ask; everything that reads or writes the save file, and every status text, is here.
#pragma once

#include "saves/memory_card.h"
#include "saves/save_backups.h"
#include "saves/save_file.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct GamePaths;

// The copies refresh_saves keeps current.
struct SavesState {
  SaveSummary summary;
  PlaceNames places;
  std::vector<BackupEntry> backups;
  std::map<std::string, std::string> backup_summaries;  // by file name: a backup is never rewritten, read once
  double last_refresh = 0.0;
  bool refreshed = false;
};

// Re-reads the save digest and the backup list, at most every 2 seconds unless forced, and the place names
// until they are found once. `now` is in seconds (the status clock).
void refresh_saves(SavesState& state, const GamePaths& paths, bool force, double now);

// The Sound page's values.
struct SoundState {
  SoundSettings edited;     // what the widgets show
  SoundSettings last_read;  // the file's values when last read, to notice changes under the page
  bool read_ok = false;
  double last_read_time = 0.0;
  bool read_once = false;
  bool backup_made = false;  // the first write of a run backs the save file up, later ones do not
};

// The backup the last restore, import or delete made, which "Undo" puts back; empty when there is none.
struct UndoOffer {
  std::filesystem::path backup;
  std::string button;  // "Undo the delete", "Undo the restore", "Undo the import"
  std::string change;  // "the delete", ... as the status line words it
};

inline constexpr std::size_t no_comparison = std::size_t(-1);

// Both pages' state, owned by the window for the whole run.
struct SavesView {
  SavesState saves;
  std::string chosen_backup;            // empty: the newest (then remembered, so a new backup does not move it)
  std::filesystem::path card_path;      // the memory card chosen last
  std::vector<CardFolder> card_saves;   // the game's save folders found on it, emptied after each import
  std::size_t comparing = no_comparison;  // the found folder whose slots are shown beside the current ones
  SaveSummary card_summary;             // that folder's save, read from the card
  UndoOffer undo;
  SoundState sound;
};

// The backup the list shows as chosen: the one named `chosen_backup`, else the newest, which is then
// remembered so that the backup a later change makes does not take its place; nullptr when none.
const BackupEntry* chosen_backup(SavesView& view);
// "1 backup, the newest first.", "3 backups, the newest first."
std::string backup_count_text(std::size_t count);
// A save's slots in a few words: "3 saved games, the furthest at 78 %", "no saved games", "not a save file
// of the right size"; ", its check sum is wrong" when it is.
std::string save_summary_text(const SaveSummary& summary);
// The summary text of a listed backup, as refresh_saves read it ("" before it has been read).
std::string listed_backup_summary(const SavesState& state, const BackupEntry& backup);

// The Saves page's actions. Each performs the change and returns the status line's text. A successful
// restore, import or delete puts the backup it made into `undo` (cleared first, whatever the outcome).
std::string delete_slot_action(const GamePaths& paths, int slot, UndoOffer* undo = nullptr);
std::string back_up_action(const GamePaths& paths);
// The save's backup as the game is started (back_up_before_game): "" when it was made or not needed,
// else the words of the failure, which does not stop the game.
std::string back_up_before_game_action(const GamePaths& paths);
std::string restore_action(const GamePaths& paths, const BackupEntry& backup, UndoOffer* undo = nullptr);
// Puts the offered backup back (the current save is backed up first) and withdraws the offer.
std::string undo_action(SavesView& view, const GamePaths& paths);
// Remembers the card, reads it and keeps the game's folders; returns the status text, or "" when the card
// holds the game's saves (the rows show the outcome).
std::string choose_card_action(SavesView& view, const std::filesystem::path& card);
// Shows what importing found folder `index` would replace: reads that folder's save for the comparison.
void compare_card_folder(SavesView& view, std::size_t index);
// Imports the found folder `index` into mc0 and empties the found list, whatever the outcome.
std::string import_action(SavesView& view, const GamePaths& paths, std::size_t index);
// The questions the page asks before a change.
std::string delete_question(int slot);
std::string restore_question(const BackupEntry& backup);
std::string import_question(const CardFolder& folder, const SaveSummary& here, const SaveSummary& card);

// The save a card folder holds (its file named after the folder), as the Saves page reads a save file;
// read = false when there is none.
SaveSummary card_folder_summary(const CardFolder& folder);
// One slot in words: "Jin Varo, Harbour Gate, 45 %, 1200 XP, two players", or "empty".
std::string slot_text(const SlotSummary& slot, const PlaceNames& places);
// The slots side by side, one row per slot, or a single row saying why a side has none.
struct ComparisonRow {
  std::string slot;  // "1".."9", or "" for a row about the whole file
  std::string here;
  std::string card;
};
std::vector<ComparisonRow> comparison_rows(const SaveSummary& here, const SaveSummary& card, const PlaceNames& places);
// "BESLES-50918  (PAL release, on card.ps2)"
std::string card_row_text(const CardFolder& folder, const std::filesystem::path& card);

// Re-reads the sound settings when more than 2 seconds passed and no widget is held; values that changed
// in the file replace the edited ones.
void refresh_sound(SoundState& state, const std::filesystem::path& save, double now, bool widget_active);
// Writes the edited settings (backing up only on the run's first write); returns the status text.
std::string write_sound_action(SoundState& state, const GamePaths& paths);
// The volume as the slider's whole per cent, halves away from zero (0.456 shows as 46).
int volume_percent(float volume);
// "Mono", "Stereo", "Surround", "Digital"; values above 3 name "Digital".
const char* output_name(unsigned output);
