/*
 * Defines the name constants for Linux; the header's extern declarations give these const objects
 * external linkage, so the include must stay.
 */
#include "platform/names.h"

const std::string_view launcher_program_name = "KorvoLauncher";
const std::string_view game_program_name = "ps2EntryRunner";
const std::string_view program_suffix = "";
const std::string_view library_suffix = ".so";
const std::string_view package_asset_name = "KorvoRecomp-files-linux-x86_64.kvpak";
const std::string_view system_chooses_text = "the system";
const std::string_view system_error_word = "error";
