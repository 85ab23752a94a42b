// The Saves page's export to a PCSX2 memory card and --export-card: what the question before replacing
// the card's folder shows (both sides' saved games), and the export with its status text.
#pragma once

#include "saves/memory_card.h"
#include "saves/save_file.h"

#include <filesystem>
#include <optional>
#include <string>

struct GamePaths;

// "1 Name 30 %, 4 Name 80 %" for the slots in use; "no saved games" when none; "a save file the game calls
// damaged" when it is not of the right size.
std::string slots_text(const SaveSummary& summary);

// What the card at `card` holds of the game: nothing (no file there yet, or no folder BESLES-50918 on it), or
// that folder. False with `error` (the import's words) when the file is there but not a card it reads.
bool card_pal_folder(const std::filesystem::path& card, std::optional<CardFolder>& folder, std::string& error);

// Asked before the card's BESLES-50918 is replaced: both sides' saved games.
std::string export_question(const GamePaths& paths, const CardFolder& on_card);

// Writes the save folder onto the card (a new card when no file is there); the status text, `ok` set on success.
std::string export_card_action(const GamePaths& paths, const std::filesystem::path& card, bool& ok);
