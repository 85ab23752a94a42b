// Writing the game's save folder onto a PS2 memory card image (.ps2) as PCSX2 keeps them, the way back from
// the import beside it: the folder BESLES-50918 replaced or added in the card's file system (FAT chains,
// directory entries, and the spare bytes' error-correcting codes of every page changed), or a new 8 MB
// card formatted around it. The card file is only ever replaced whole, through a temporary and a rename.
#pragma once

#include "saves/memory_card.h"

#include <filesystem>
#include <string>
#include <vector>

// The bytes of an 8 MB card as a freshly formatted one: 512-byte pages with their 16 spare bytes, two
// pages a cluster, an empty root folder.
std::string formatted_card_image();

// Puts `files` into the top-level folder `folder_name` of the image in memory, replacing a folder of that
// name (its files and clusters freed first) or adding one. On failure `error` says why (the import's
// messages for a card that is not one, of an unknown format or damaged; "the card is full ..." when the
// files do not fit) and the image is unchanged.
bool write_card_folder(std::string& image, std::string_view folder_name, const std::vector<CardFile>& files,
                       std::string& error);

// The regular files of the game's save folder (mc0/BESLES-50918), by name; false with `error` when there
// is no save file there or a file cannot go onto a card.
bool read_save_folder_files(const std::filesystem::path& save_folder, std::vector<CardFile>& files, std::string& error);

struct CardExportResult {
  bool created = false;            // the card did not exist and was formatted
  bool replaced = false;           // the card held the folder before
  std::filesystem::path backup;    // the card's copy as it was ("CARD.bak"), empty for a new card
};

// Writes the save folder onto the card at `card` as the folder BESLES-50918, or formats a new card there
// when no file is there. An existing card is first kept as "CARD.bak" beside it (the same bytes under a
// second name: the card is then replaced whole, never written in place). False with `error` and the card
// untouched on any failure.
bool export_save_to_card(const std::filesystem::path& save_folder, const std::filesystem::path& card,
                         CardExportResult& result, std::string& error);
