// The game's save file: where it is, its fixed layout, its check sum, the digest the Saves page shows,
// the sound settings stored in it, and the place names read out of the game's boot program.
// Reading never changes the file; every write replaces it whole (write_file_replacing).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The exact size of the save file; any other size is "not of the right size".
inline constexpr std::size_t save_file_size = 198876;
// Nine slots of 21,552 bytes from byte 4904.
inline constexpr std::size_t save_slot_count = 9;
inline constexpr std::size_t save_slot_offset = 4904;
inline constexpr std::size_t save_slot_size = 21552;
// The name of the save file and of the folder holding it on the emulated card.
inline constexpr std::string_view save_name = "BESLES-50918";

inline constexpr const char* save_missing_error = "the save file is missing or not of the right size";
inline constexpr const char* save_unwritable_error = "the save file could not be written (is the game running?)";

// mc0 in the game folder, the first memory card slot ("the save folder" on the Saves page).
std::filesystem::path memory_card_folder(const std::filesystem::path& game_dir);
// mc0/BESLES-50918/BESLES-50918 in the game folder.
std::filesystem::path save_file_path(const std::filesystem::path& game_dir);
// saves/backups in the game root, outside the game folder so a reinstall leaves it alone.
std::filesystem::path backups_folder(const std::filesystem::path& root);
// The installed boot program, SLES_509.18 in the game folder, read for place names.
std::filesystem::path boot_program_path(const std::filesystem::path& game_dir);

// The game's check sum: the reflected CRC-32 table (0xEDB88320) with the register starting at 0 and no
// final inversion. "123456789" gives 0x2DFD2D88; an empty input gives 0.
std::uint32_t save_checksum(std::string_view bytes);
// Stores save_checksum of bytes 4 onward in bytes 0-3 (the file must be at least 4 bytes).
void refresh_save_checksum(std::string& bytes);

struct SlotSummary {
  bool in_use = false;    // the in-use field is exactly 1
  bool co_op = false;
  std::uint32_t place = 0;
  std::int32_t character = 0;
  std::uint32_t progress = 0;  // per cent
  std::uint32_t experience = 0;
};

struct SaveSummary {
  bool read = false;         // false: there is no save yet (or it cannot be read)
  bool size_ok = false;
  bool checksum_ok = false;  // only worked out when size_ok
  std::array<SlotSummary, save_slot_count> slots{};  // all zero unless size_ok; decoded even with a bad check sum
};

SaveSummary read_save_summary(const std::filesystem::path& path);
// The digest of bytes already in memory (read_save_summary after the read).
SaveSummary summarise_save(std::string_view bytes);

// The in-use field of slot 1-9 of a file of the right size.
std::uint32_t slot_in_use_field(std::string_view bytes, std::size_t slot);

// The playable character's name, or nullptr for a value that names none (shown as "-").
const char* character_name(std::int32_t character);

// Place index (0-255) to a printable name of at most 48 characters.
using PlaceNames = std::map<std::uint32_t, std::string>;
// Empty when the program cannot be read, is not an ELF file or its place table is not where the
// supported disc's program has it.
PlaceNames read_place_names(const std::filesystem::path& boot_program);
PlaceNames place_names_from_elf(std::string_view file);

struct SoundSettings {
  float music = 0.9f;
  float effects = 0.9f;
  float speech = 0.9f;
  std::uint8_t output = 1;  // 0 Mono, 1 Stereo, 2 Surround, 3 Digital
  bool operator==(const SoundSettings&) const = default;
};
// A volume clamped to 0.0-1.0; NaN becomes 0.0.
float clamp_volume(float volume);

// False (and `out` untouched) unless the file reads and has the right size. Values come out clamped.
bool read_sound_settings(const std::filesystem::path& path, SoundSettings& out);
// Stores the (clamped) settings and a fresh check sum. With a non-empty backups folder the file is backed
// up first, and a failed backup stops the write.
bool write_sound_settings(const std::filesystem::path& path, const SoundSettings& settings,
                          const std::filesystem::path& backups, std::string& error);
