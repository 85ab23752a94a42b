// What the Saves and Sound pages keep between frames, and the actions behind their buttons. The pages
// only draw and ask; everything that reads or writes the save file, and every status text, is here.
#pragma once

#include "saves/memory_card.h"
#include "saves/save_backups.h"
#include "saves/save_file.h"

#include <filesystem>
#include <string>
#include <vector>

struct GamePaths;

// The copies refresh_saves keeps current.
struct SavesState {
  SaveSummary summary;
  PlaceNames places;
  std::vector<BackupEntry> backups;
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

// Both pages' state, owned by the window for the whole run.
struct SavesView {
  SavesState saves;
  std::string chosen_backup;            // empty: the newest
  std::filesystem::path card_path;      // the memory card chosen last
  std::vector<CardFolder> card_saves;   // the game's save folders found on it, emptied after each import
  SoundState sound;
};

// The backup the list shows as chosen: the one named `chosen`, else the newest; nullptr when none.
const BackupEntry* chosen_backup(const SavesView& view);

// The Saves page's actions. Each performs the change and returns the status line's text.
std::string delete_slot_action(const GamePaths& paths, int slot);
std::string back_up_action(const GamePaths& paths);
std::string restore_action(const GamePaths& paths, const BackupEntry& backup);
// Remembers the card, reads it and keeps the game's folders; returns the status text, or "" when the card
// holds the game's saves (the rows show the outcome).
std::string choose_card_action(SavesView& view, const std::filesystem::path& card);
// Imports the found folder `index` into mc0 and empties the found list, whatever the outcome.
std::string import_action(SavesView& view, const GamePaths& paths, std::size_t index);
// The questions the page asks before a change.
std::string delete_question(int slot);
std::string restore_question(const BackupEntry& backup);
std::string import_question(const CardFolder& folder);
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
