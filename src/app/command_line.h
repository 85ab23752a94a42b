// The launcher's command line: which way the run takes.
#pragma once

#include <filesystem>
#include <string>

struct CommandLineOptions {
  bool update_now = false;                  // --update-now
  bool rollback = false;                    // --rollback
  std::filesystem::path export_card;        // --export-card CARD
  std::filesystem::path steam_art_folder;   // --steam-art FOLDER
  std::string start_page;                   // --page NAME, kept as written
  bool play = false;                        // --play
  std::filesystem::path install_image;      // --install IMAGE
  bool steam_add = false;                   // --steam-add
  bool steam_remove = false;                // --steam-remove
  std::string steam_user;                   // --steam-user ID
  std::filesystem::path install_mod;        // --install-mod FILE
  bool desktop_entry = false;               // --desktop-entry
  bool remove_desktop_entry = false;        // --remove-desktop-entry
  bool help = false;                        // --help
  bool version = false;                     // --version
};

// Reads argv[1..]; unknown arguments and options missing their value are ignored, a repeat overwrites.
CommandLineOptions read_command_line(int argc, const char* const* argv);

// The text --help prints.
extern const char* const usage_text;
