/*
 * Describes the saves on both sides of a card export and carries it out. card_pal_folder fetches
 * the save folder from the card, and export_question sets its slots against those of the save
 * here. export_card_action asks nothing itself, so the question has to come before it.
 */
#include "saves/card_export.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "platform/text.h"
#include "saves/memory_card_writer.h"

namespace fs = std::filesystem;

std::string slots_text(const SaveSummary& summary) {
  if (!summary.read) return "no save data";
  if (!summary.size_ok) return "a save file the game calls damaged";
  std::string text;
  for (std::size_t i = 0; i < summary.slots.size(); ++i) {
    const SlotSummary& slot = summary.slots[i];
    // Unused slots are skipped but still counted: with only indexes 0 and 3 in use, the text lists
    // slots 1 and 4.
    if (!slot.in_use) continue;
    const char* character = character_name(slot.character);
    if (!text.empty()) text += ", ";
    text += std::to_string(i + 1) + " " + (character ? character : "-") + " " + std::to_string(slot.progress) + " %";
  }
  return text.empty() ? "no saved games" : "slots " + text;
}

bool card_pal_folder(const fs::path& card, std::optional<CardFolder>& folder, std::string& error) {
  folder.reset();
  // A missing card is no error: the folder stays empty and the export can make a new card.
  if (file_kind(card) == FileKind::NotFound) return true;
  std::vector<CardFolder> folders;
  if (!read_card_saves(card, folders, error)) return false;
  for (CardFolder& f : folders)
    if (f.name == save_name) folder = std::move(f);
  return true;
}

std::string export_question(const GamePaths& paths, const CardFolder& on_card) {
  SaveSummary card_side;
  // The save data is the file that bears its folder's name; the folder's other files do not count.
  for (const CardFile& file : on_card.files)
    if (file.name == on_card.name) card_side = summarise_save(file.bytes);
  const SaveSummary here = read_save_summary(save_file_path(paths.game_dir));
  return "The card already holds " + on_card.name + ": " + slots_text(card_side) +
         ".\nThe save here: " + slots_text(here) +
         ".\n\nReplace the card's with the save here? A copy of the card file is kept first (.bak beside it).";
}

std::string export_card_action(const GamePaths& paths, const fs::path& card, bool& ok) {
  CardExportResult result;
  std::string error;
  ok = export_save_to_card(memory_card_folder(paths.game_dir) / std::string(save_name), card, result, error);
  if (!ok) return "Not exported: " + error + ".";
  const std::string name = path_to_utf8(card.filename());
  // A new card had no earlier contents, so only the text below names a backup.
  if (result.created) return "Exported onto a new memory card, " + name + ".";
  return std::string(result.replaced ? "Replaced " : "Added ") + std::string(save_name) + " on " + name +
         " (its copy as it was: " + path_to_utf8(result.backup.filename()) + ").";
}
