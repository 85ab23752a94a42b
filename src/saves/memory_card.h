// PS2 memory card images (.ps2) as PCSX2 keeps them: the card's file system read from an image in memory
// (superblock, indirect FAT, FAT, clusters of pages, 512-byte directory entries), and the import of one
// save folder of the card into the game's save folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct CardFile {
  std::string name;
  std::string bytes;
};

struct CardFolder {
  std::string name;
  std::vector<CardFile> files;  // in directory order
};

// The game's save folders on a card: the PAL release's (the one this port plays) and the US release's.
inline constexpr std::string_view pal_card_folder = "BESLES-50918";
inline constexpr std::string_view us_card_folder = "BASLUS-20764";
// "PAL" or "US" for the game's save folder names (whole name, case kept), else nullptr.
const char* card_folder_release(std::string_view name);

// Every top-level folder of the card with the files in it. False with `error` set when the image cannot be
// read, is not a formatted card, has an unknown format, or is damaged (then `folders` is left empty).
bool read_card_saves(const std::filesystem::path& card, std::vector<CardFolder>& folders, std::string& error);
// The image's bytes, with read_card_saves' checks before the whole is read (its first bytes, its size).
bool read_card_file(const std::filesystem::path& card, std::string& image, std::string& error);
// The same on an image already in memory.
bool read_card_image(std::string_view image, std::vector<CardFolder>& folders, std::string& error);

// Writes the folder's files into mc0/BESLES-50918 after backing up the save file there; the file named
// after the card folder becomes BESLES-50918. Names that could leave the folder are never written.
// The backup's path goes into `made` when given (empty when there was no save file to back up).
bool import_card_folder(const CardFolder& folder, const std::filesystem::path& mc0,
                        const std::filesystem::path& backups, std::string& error,
                        std::filesystem::path* made = nullptr);
