/*
 * Stands between the two pages and the save files: it reads the files into the state the pages
 * draw, carries out their changes, and turns save data and outcomes into short texts. The caller
 * owns that state and passes it in. The actions do not touch SavesState, so a new backup shows in
 * the list only after the next refresh_saves. Delete, restore and import get the path of the
 * backup they made through `made`, which feeds both the status text and the undo offer. Importing
 * takes its folder from the list choose_card_action fills, so the card has to be read first.
 */
#include "saves/saves_view.h"

#include "game/game_paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {

// How the window words the backups folder (folders are shown with the platform's separator).
const std::string backups_words = path_to_utf8(fs::path("saves") / "backups");

}  // namespace

// With a last refresh at 10.0, a call at 11.9 returns at once and one at 12.0 reads. A forced read
// restarts the wait too.
void refresh_saves(SavesState& state, const GamePaths& paths, bool force, double now) {
  if (!force && state.refreshed && now - state.last_refresh < 2.0) return;
  state.refreshed = true;
  state.last_refresh = now;
  state.summary = read_save_summary(save_file_path(paths.game_dir));
  state.backups = list_backups(backups_folder(paths.root));
  // The map is rebuilt on each refresh: texts of backups still listed are moved across, new
  // backups are read from disk, and names that left the list disappear with the old map.
  std::map<std::string, std::string> summaries;
  for (const BackupEntry& b : state.backups) {
    auto known = state.backup_summaries.find(b.name);
    summaries[b.name] = known != state.backup_summaries.end() ? std::move(known->second)
                                                               : save_summary_text(read_save_summary(b.path));
  }
  state.backup_summaries = std::move(summaries);
  // An empty result is tried again at the next refresh that gets this far, so the names appear
  // once the program file can be read.
  if (state.places.empty()) state.places = read_place_names(boot_program_path(paths.game_dir));
}

// The pointer leads into `view.saves.backups`, which refresh_saves replaces: use it before the
// next refresh and do not keep it. A remembered name that is no longer listed gives way to the
// first entry; an empty list leaves the name as it was.
const BackupEntry* chosen_backup(SavesView& view) {
  const auto& list = view.saves.backups;
  for (const BackupEntry& b : list)
    if (b.name == view.chosen_backup) return &b;
  if (list.empty()) return nullptr;
  view.chosen_backup = list.front().name;
  return &list.front();
}

std::string backup_count_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " backup" : " backups") + ", the newest first.";
}

namespace {

std::size_t slots_in_use(const SaveSummary& summary) {
  std::size_t n = 0;
  for (const SlotSummary& slot : summary.slots) n += slot.in_use;
  return n;
}

std::string saved_games_words(std::size_t n) {
  if (n == 0) return "no saved games";
  return std::to_string(n) + (n == 1 ? " saved game" : " saved games");
}

// How the status line names a backup just made: its time and reason.
std::string made_words(const fs::path& made) {
  // A file name that does not parse as a backup name is shown as it stands.
  BackupEntry entry;
  if (!parse_backup_name(path_to_utf8(made.filename()), entry)) return path_to_utf8(made.filename());
  return backup_label(entry);
}

// Meant for after a successful change. Without a backup there is nothing to put back, so the offer
// stays empty, as the action left it. "delete" becomes "Undo the delete" for the button and "the
// delete" for the status line.
void offer_undo(UndoOffer* undo, const fs::path& made, const char* change) {
  if (!undo || made.empty()) return;
  *undo = {made, std::string("Undo the ") + change, std::string("the ") + change};
}

}  // namespace

// Slots are counted only once the file was read and has the right size. A wrong check sum does not
// hide them: one game at 45 % then gives "1 saved game, at 45 %, its check sum is wrong".
std::string save_summary_text(const SaveSummary& summary) {
  if (!summary.read) return "cannot be read";
  if (!summary.size_ok) return "not a save file of the right size";
  std::string text = saved_games_words(slots_in_use(summary));
  std::uint32_t furthest = 0;
  for (const SlotSummary& slot : summary.slots)
    if (slot.in_use) furthest = std::max(furthest, slot.progress);
  const std::size_t used = slots_in_use(summary);
  if (used == 1) text += ", at " + std::to_string(furthest) + " %";
  if (used > 1) text += ", the furthest at " + std::to_string(furthest) + " %";
  if (!summary.checksum_ok) text += ", its check sum is wrong";
  return text;
}

std::string listed_backup_summary(const SavesState& state, const BackupEntry& backup) {
  auto found = state.backup_summaries.find(backup.name);
  return found == state.backup_summaries.end() ? std::string() : found->second;
}

SaveSummary card_folder_summary(const CardFolder& folder) {
  for (const CardFile& file : folder.files)
    if (file.name == folder.name) return summarise_save(file.bytes);
  return {};
}

// A character or place without a name becomes "-", which also covers place names that have not
// been found yet: "-, -, 45 %, 1200 XP".
std::string slot_text(const SlotSummary& slot, const PlaceNames& places) {
  if (!slot.in_use) return "empty";
  const char* character = character_name(slot.character);
  auto place = places.find(slot.place);
  return std::string(character ? character : "-") + ", " + (place != places.end() ? place->second : "-") + ", " +
         std::to_string(slot.progress) + " %, " + std::to_string(slot.experience) + " XP" +
         (slot.co_op ? ", two players" : "");
}

namespace {

// Why a side of the comparison has no slots to show, or "" when it has them.
std::string whole_file_words(const SaveSummary& summary, const char* missing) {
  // The check sum is not tested here, so a save that fails only that still shows its slots.
  if (!summary.read) return missing;
  if (!summary.size_ok) return "not of this port's save size: the game would call it damaged";
  return {};
}

}  // namespace

// If either side lacks slots, a row about the whole files comes first. The slot rows follow as
// long as one side has them, with the other column blank. With no save here and two games on the
// card, the first row reads "no save yet" against "2 saved games", then come the card's slots.
std::vector<ComparisonRow> comparison_rows(const SaveSummary& here, const SaveSummary& card, const PlaceNames& places) {
  const std::string here_whole = whole_file_words(here, "no save yet");
  const std::string card_whole = whole_file_words(card, "no save file named after the folder");
  std::vector<ComparisonRow> rows;
  if (!here_whole.empty() || !card_whole.empty()) {
    rows.push_back({"", here_whole.empty() ? saved_games_words(slots_in_use(here)) : here_whole,
                    card_whole.empty() ? saved_games_words(slots_in_use(card)) : card_whole});
  }
  for (std::size_t i = 0; i < save_slot_count; ++i) {
    // Neither text changes in the loop, so this ends it on the first pass or not at all.
    if (!here_whole.empty() && !card_whole.empty()) break;
    rows.push_back({std::to_string(i + 1), here_whole.empty() ? slot_text(here.slots[i], places) : "",
                    card_whole.empty() ? slot_text(card.slots[i], places) : ""});
  }
  return rows;
}

std::string delete_question(int slot) {
  return "Delete saved game " + std::to_string(slot) + "? A backup of the save file is made first.";
}

std::string restore_question(const BackupEntry& backup) {
  return "Put the backup of " + backup_label(backup) + " (" + backup.name +
         ") back as the save file? The current one is backed up first.";
}

// A save of the wrong size gets no count on either side: here it reads "(a damaged save)", and for
// the card the brackets are left out.
std::string import_question(const CardFolder& folder, const SaveSummary& here, const SaveSummary& card) {
  const std::string now = !here.read ? "(no save yet)" : here.size_ok ? "(" + saved_games_words(slots_in_use(here)) + ")"
                                                                      : "(a damaged save)";
  const std::string coming = card.size_ok ? " (" + saved_games_words(slots_in_use(card)) + ")" : "";
  return "Replace the save data here " + now + " with " + folder.name + " from the card" + coming +
         "? The current save is backed up first.";
}

std::string card_row_text(const CardFolder& folder, const fs::path& card) {
  const char* release = card_folder_release(folder.name);
  return folder.name + "  (" + (release ? release : "?") + " release, on " + path_to_utf8(card.filename()) + ")";
}

// `slot` is printed as given, without the + 1 comparison_rows adds to its index, so callers pass
// the number the player sees.
std::string delete_slot_action(const GamePaths& paths, int slot, UndoOffer* undo) {
  if (undo) *undo = {};
  std::string error;
  fs::path made;
  if (!delete_slot(save_file_path(paths.game_dir), slot, backups_folder(paths.root), error, &made))
    return "Not deleted: " + error + ".";
  offer_undo(undo, made, "delete");
  return "Saved game " + std::to_string(slot) + " deleted (a backup is in " + backups_words + ": " + made_words(made) +
         ").";
}

std::string back_up_action(const GamePaths& paths) {
  std::string error;
  fs::path made = back_up_save(save_file_path(paths.game_dir), backups_folder(paths.root), error, BackupReason::by_hand);
  if (made.empty()) return "No backup: " + error + ".";
  return "Backed up: " + made_words(made) + ".";
}

std::string back_up_before_game_action(const GamePaths& paths) {
  std::string error;
  // An empty path has two meanings: with an empty `error` no backup was needed, with a text in it
  // the backup failed.
  if (!back_up_before_game(save_file_path(paths.game_dir), backups_folder(paths.root), error).empty() || error.empty())
    return {};
  return "The save file was not backed up before the game: " + error + ".";
}

std::string restore_action(const GamePaths& paths, const BackupEntry& backup, UndoOffer* undo) {
  if (undo) *undo = {};
  std::string error;
  fs::path made;
  if (!restore_backup(backup.path, save_file_path(paths.game_dir), backups_folder(paths.root), error, &made))
    return "Not restored: " + error + ".";
  offer_undo(undo, made, "restore");
  const std::string restored = "Restored the backup of " + backup_label(backup) + ".";
  // `made` can be empty after a success; then there is no replaced save to name, and offer_undo
  // has offered nothing.
  return made.empty() ? restored : restored + " The save it replaced is the backup of " + made_words(made) + ".";
}

std::string undo_action(SavesView& view, const GamePaths& paths) {
  // The offer is taken out before the restore, so a failed undo withdraws it as well.
  // restore_backup gets no `made` here, so an undo cannot itself be undone from the button.
  const UndoOffer offer = std::move(view.undo);
  view.undo = {};
  if (offer.backup.empty()) return {};
  std::string error;
  if (!restore_backup(offer.backup, save_file_path(paths.game_dir), backups_folder(paths.root), error))
    return "Not undone: " + error + ".";
  return "Undone: the save is back as it was before " + offer.change + " (the backup of " + made_words(offer.backup) +
         ").";
}

std::string choose_card_action(SavesView& view, const fs::path& card) {
  // Cleared before reading, so that a card that fails to read does not leave the previous card's
  // folders on offer.
  view.card_saves.clear();
  view.comparing = no_comparison;
  view.card_path = card;
  std::vector<CardFolder> folders;
  std::string error;
  if (!read_card_saves(card, folders, error)) return "The card cannot be read: " + error + ".";
  // The release lookup doubles as the filter: a folder name without a known release is not the
  // game's.
  for (CardFolder& f : folders)
    if (card_folder_release(f.name)) view.card_saves.push_back(std::move(f));
  return view.card_saves.empty() ? "This card holds no save of the game." : "";
}

// `card_summary` keeps its old content when `comparing` is reset, so it counts only while
// `comparing` holds an index.
void compare_card_folder(SavesView& view, std::size_t index) {
  if (index >= view.card_saves.size()) return;
  view.comparing = index;
  view.card_summary = card_folder_summary(view.card_saves[index]);
}

std::string import_action(SavesView& view, const GamePaths& paths, std::size_t index) {
  if (index >= view.card_saves.size()) return {};
  // Moved out first because clearing the list destroys its elements. After a failure the card has
  // to be chosen again.
  const CardFolder folder = std::move(view.card_saves[index]);
  view.card_saves.clear();
  view.comparing = no_comparison;
  view.undo = {};
  std::string error;
  fs::path made;
  if (!import_card_folder(folder, memory_card_folder(paths.game_dir), backups_folder(paths.root), error, &made))
    return "Not imported: " + error + ".";
  if (made.empty()) return "Imported " + folder.name + " (there was no save here before).";
  offer_undo(&view.undo, made, "import");
  return "Imported " + folder.name + ". If it was a mistake, press Undo or restore the backup of " + made_words(made) +
         ".";
}

void refresh_sound(SoundState& state, const fs::path& save, double now, bool widget_active) {
  // The first call reads even while a widget is held. After that, both the wait and the held
  // widget put a read off, so a drag is not overwritten halfway.
  if (state.read_once && (now - state.last_read_time <= 2.0 || widget_active)) return;
  state.read_once = true;
  state.last_read_time = now;
  SoundSettings fresh;
  state.read_ok = read_sound_settings(save, fresh);
  // Compared with `last_read`, not `edited`: an edit not yet written survives a re-read of an
  // unchanged file. A failed read keeps the old values and only clears `read_ok`.
  if (state.read_ok && !(fresh == state.last_read)) {
    state.last_read = fresh;
    state.edited = fresh;
  }
}

std::string write_sound_action(SoundState& state, const GamePaths& paths) {
  std::string error;
  // An empty folder path means no backup is made.
  const fs::path backups = state.backup_made ? fs::path() : backups_folder(paths.root);
  if (!write_sound_settings(save_file_path(paths.game_dir), state.edited, backups, error))
    return "The sound settings were not saved: " + error + ".";
  // Set only after a successful write, so a failed first write asks for its backup again next
  // time. Copying `edited` into `last_read` keeps the next refresh from taking this write for a
  // change from outside.
  state.backup_made = true;
  state.last_read = state.edited;
  return "Saved into the game's save file; the game uses it from its next start.";
}

// Rounding makes the slider's values survive the trip through a float: 29 is stored as 0.29f,
// slightly below 0.29, and cutting off the fraction would show 28.
int volume_percent(float volume) { return int(std::lround(double(volume) * 100.0)); }

const char* output_name(unsigned output) {
  static const char* const names[] = {"Mono", "Stereo", "Surround", "Digital"};
  return names[output > 3 ? 3 : output];
}
