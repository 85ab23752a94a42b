/*
 * Defines the name constants for Windows, with .exe and .dll endings; without the header's extern
 * declarations these consts would be file-local.
 */
#include "platform/names.h"

const std::string_view launcher_program_name = "KorvoLauncher.exe";
const std::string_view game_program_name = "ps2EntryRunner.exe";
const std::string_view program_suffix = ".exe";
const std::string_view library_suffix = ".dll";
const std::string_view package_asset_name = "KorvoRecomp-files.kvpak";
const std::string_view system_chooses_text = "Windows";
const std::string_view system_error_word = "Windows error";
