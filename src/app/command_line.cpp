/*
 * Turns argv into a CommandLineOptions value and holds the help text. The reader makes one pass
 * from left to right and only fills in fields: it prints nothing and reports no error. Options
 * that exclude each other can all end up set, so which one wins is left to the caller. The option
 * names stand twice, in the comparisons and in the help text, and must be kept in step by hand.
 */
#include "app/command_line.h"

#include "platform/text.h"

#include <string_view>

CommandLineOptions read_command_line(int argc, const char* const* argv) {
  // A field left at its default means the option was not given, so an empty value for --page gives
  // the same result as no --page at all.
  CommandLineOptions options;
  // Starts at 1 because argv[0] is the program's name; with no arguments the defaults are
  // returned.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--update-now") {
      options.update_now = true;
      continue;
    }
    if (arg == "--steam-art" && i + 1 < argc) {
      options.steam_art_folder = path_from_utf8(argv[++i]);
      arg = argv[i];  // the folder is looked at once more, as "--page" below
    }
    // The bound is tested before ++i, so an option standing last without its value matches nothing
    // and is dropped. The ++i then takes the value out of the loop's sight: "--page --play" sets
    // start_page to "--play" and leaves play false.
    if (arg == "--page" && i + 1 < argc) options.start_page = argv[++i];
    else if (arg == "--play") options.play = true;
    else if (arg == "--install" && i + 1 < argc) options.install_image = path_from_utf8(argv[++i]);
    else if (arg == "--rollback") options.rollback = true;
    else if (arg == "--export-card" && i + 1 < argc) options.export_card = path_from_utf8(argv[++i]);
    else if (arg == "--steam-add") options.steam_add = true;
    else if (arg == "--steam-remove") options.steam_remove = true;
    else if (arg == "--steam-user" && i + 1 < argc) options.steam_user = argv[++i];
    else if (arg == "--install-mod" && i + 1 < argc) options.install_mod = path_from_utf8(argv[++i]);
    else if (arg == "--desktop-entry") options.desktop_entry = true;
    else if (arg == "--remove-desktop-entry") options.remove_desktop_entry = true;
    else if (arg == "--help") options.help = true;
    else if (arg == "--version") options.version = true;
  }
  return options;
}

// Adjacent literals joined into one string, so each printed line needs its own \n. The extern
// declaration in the header gives this const external linkage; without that include other files
// could not link to it.
const char* const usage_text =
    "usage: KorvoLauncher [options]\n"
    "\n"
    "With no options the launcher opens its window.\n"
    "\n"
    "  --play               start the game first; the window opens after it closes\n"
    "                       (unless launcher.reopen_after_game is 0)\n"
    "  --page NAME          select that tab when the window opens (Graphics, Sound, Game, Saves,\n"
    "                       \"Mods & HD\", Updates, Steam, \"Game files\")\n"
    "  --install IMAGE      install the game's files from a disc image, without a window\n"
    "  --install-mod FILE   install a mod (.zip, text pack .txt or BRNXHook .elf) into Packs, without a window\n"
    "  --update-now         update the launcher and the game's files from the latest release\n"
    "  --rollback           put back the files the last update replaced (one step back), without a window\n"
    "  --export-card CARD   write the save onto a PCSX2 memory card (.ps2), replacing the game's folder there\n"
    "                       (the card kept as CARD.bak first), or onto a new 8 MB card when CARD does not exist\n"
    "  --steam-art FOLDER   write the Steam pictures into FOLDER\n"
    "  --steam-add          add the game to the Steam library, or update its entry, without a\n"
    "                       window (a running Steam is closed for it and opened again)\n"
    "  --steam-remove       remove the game from the Steam library, the same way\n"
    "  --steam-user ID      with --steam-add or --steam-remove: the Steam account (its folder under userdata)\n"
    "                       the change goes to, instead of the one chosen on the Steam tab or the most recent\n"
    "  --desktop-entry      add the launcher, where it stands, to the desktop's applications menu\n"
    "                       (Linux: a .desktop entry and its icon under XDG_DATA_HOME or ~/.local/share)\n"
    "  --remove-desktop-entry  remove that entry and its icon\n"
    "  --version            print the launcher's version\n"
    "  --help               print this text\n"
    "\n"
    "One launcher runs at a time on a game root: a second window brings the first to the front and\n"
    "ends; --install, --install-mod, --update-now, --steam-add and --steam-remove wait up to 5 s\n"
    "for a launcher that runs there, then give up without changing anything.\n";
