// The program and library file names of this platform. Every rule and message built from a program's
// name uses these constants, so the texts say "ps2EntryRunner" here and "ps2EntryRunner.exe" on Windows.
#pragma once

#include <string_view>

// The launcher's own program file ("KorvoLauncher").
extern const std::string_view launcher_program_name;
// The game's program file ("ps2EntryRunner").
extern const std::string_view game_program_name;
// Suffixes of program and library files that the flat-layout clean-up removes (".exe"/".dll" on Windows).
extern const std::string_view program_suffix;
extern const std::string_view library_suffix;
// The release asset that holds this platform's files ("KorvoRecomp-files-linux-x86_64.kvpak"; on
// Windows "KorvoRecomp-files.kvpak"): one release carries both, and each launcher reads its own.
extern const std::string_view package_asset_name;
// Shown where a text says that the operating system picks something ("Windows" on Windows).
extern const std::string_view system_chooses_text;
// Stands before a system error number in messages ("error 2: ..." here, "Windows error 2: ..." on Windows).
extern const std::string_view system_error_word;
