/*
 * Turns the save file's raw bytes into a slot summary and sound settings, writes changed sound
 * settings back, and reads place names from the boot program. The save readers check the exact
 * file size before using any fixed offset, as those offsets are not checked one by one. A write
 * edits a copy in memory, renews the check sum last and then replaces the file. Place names take
 * another path: ElfImage maps memory addresses to file offsets, and place_names_from_elf follows
 * pointers through it in batches.
 */
#include "saves/save_file.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "saves/save_backups.h"

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Offsets of the fields the launcher reads, from the file's start and from a slot's start.
constexpr std::size_t music_offset = 72, effects_offset = 76, speech_offset = 80, output_offset = 84;
// These count from the start of a slot, so slot 2's in-use field lies at 4904 + 21552 + 132 = byte
// 26588 of the file.
constexpr std::size_t slot_in_use = 132, slot_co_op = 136, slot_place = 200, slot_character = 204,
                      slot_progress = 220, slot_experience = 19364;

// Stores the low byte first, matching read_le32. It overwrites in place and never grows the
// string, so the caller must make sure that at + 4 is within it.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The bits are copied with memcpy because reading an integer through a float pointer is undefined
// behaviour in C++.
float get_float(std::string_view bytes, std::size_t at) {
  std::uint32_t bits = read_le32(bytes, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void put_float(std::string& bytes, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put_u32(bytes, at, bits);
}

// Built once, on the first call, and shared afterwards. Entry 128 shows the loop at work: seven
// shifts bring it down to 1, and the eighth step drops that bit and leaves 0xEDB88320.
const std::array<std::uint32_t, 256>& checksum_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// The type is unsigned, so only the upper end needs a limit: 200 becomes 3.
std::uint8_t clamp_output(std::uint8_t output) { return output > 3 ? 3 : output; }

}  // namespace

fs::path memory_card_folder(const fs::path& game_dir) { return game_dir / "mc0"; }
fs::path save_file_path(const fs::path& game_dir) {
  return memory_card_folder(game_dir) / std::string(save_name) / std::string(save_name);
}
fs::path backups_folder(const fs::path& root) { return root / "saves" / "backups"; }
fs::path boot_program_path(const fs::path& game_dir) { return game_dir / std::string(boot_file_name); }

// As the register starts at 0, leading zero bytes leave it at 0, so the sum alone cannot tell how
// many there were. The size is checked separately.
std::uint32_t save_checksum(std::string_view bytes) {
  const auto& table = checksum_table();
  std::uint32_t crc = 0;
  for (unsigned char b : bytes) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
  return crc;
}

// The sum skips its own four bytes, so storing it does not alter what it covers. Call this after
// the last edit, since a later change to byte 4 or beyond makes the sum stale.
void refresh_save_checksum(std::string& bytes) {
  put_u32(bytes, 0, save_checksum(std::string_view(bytes).substr(4)));
}

// `slot` counts from 1. A 0 would wrap round in the unsigned subtraction, and neither end is
// checked here.
std::uint32_t slot_in_use_field(std::string_view bytes, std::size_t slot) {
  return read_le32(bytes, save_slot_offset + save_slot_size * (slot - 1) + slot_in_use);
}

// A wrong size returns before any field is read, which keeps every offset below inside `bytes`.
// The last slot ends at byte 198872, four short of the file's end.
SaveSummary summarise_save(std::string_view bytes) {
  SaveSummary s;
  s.read = true;
  s.size_ok = bytes.size() == save_file_size;
  if (!s.size_ok) return s;
  s.checksum_ok = read_le32(bytes, 0) == save_checksum(bytes.substr(4));
  for (std::size_t k = 0; k < save_slot_count; ++k) {
    const std::size_t base = save_slot_offset + save_slot_size * k;
    SlotSummary& slot = s.slots[k];
    slot.in_use = read_le32(bytes, base + slot_in_use) == 1;
    slot.co_op = read_le32(bytes, base + slot_co_op) != 0;
    slot.place = read_le32(bytes, base + slot_place);
    // Read as signed, so 0xFFFFFFFF becomes -1, for which character_name returns nullptr.
    slot.character = static_cast<std::int32_t>(read_le32(bytes, base + slot_character));
    slot.progress = read_le32(bytes, base + slot_progress);
    slot.experience = read_le32(bytes, base + slot_experience);
  }
  return s;
}

SaveSummary read_save_summary(const fs::path& path) {
  std::string bytes;
  // One byte past the right size is enough to tell a wrong size; a huge foreign file is not read whole.
  const bool complete = read_whole_file(path, bytes, save_file_size + 1);
  // An incomplete read that still brought in more than save_file_size bytes means a file that is
  // too long: it goes on and is reported as read with a wrong size. Any other incomplete read
  // counts as no save.
  if (!complete && bytes.size() <= save_file_size) return {};
  return summarise_save(bytes);
}

const char* character_name(std::int32_t character) {
  switch (character) {
    case 0: return "Jin Varo";
    case 1: return "Bael Tun";
    default: return nullptr;
  }
}

namespace {

// The fields are 64 bits wide although the file stores 32-bit values, so adding an address and a
// size cannot wrap.
struct Segment {
  std::uint64_t offset, address, size;
};

// The loadable segments of a 32-bit little-endian ELF file, and bounds-checked reads of its memory image.
class ElfImage {
 public:
  static constexpr std::uint64_t not_found = ~std::uint64_t(0);

  // Keeps only a view, so the file's bytes must outlive this object. The header fields are read
  // unchecked; place_names_from_elf makes sure of 52 bytes first.
  explicit ElfImage(std::string_view file) : file_(file) {
    const std::uint64_t table = read_le32(file, 28);
    const std::uint64_t entry_size = get_u16(42), count = get_u16(44);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = table + i * entry_size;
      // `at` never gets smaller as `i` grows, so once one header does not fit, no later one can.
      if (at + 32 > file.size()) break;
      if (read_le32(file, at) == 1) segments_.push_back({read_le32(file, at + 4), read_le32(file, at + 8), read_le32(file, at + 16)});
    }
  }

  // Where `n` bytes at each memory address lie in the file (not_found when no segment holds them all),
  // taken from the first segment in header order that holds them. One pass over the segments for all
  // addresses: a crafted program may have 65,535 segments, and scanning them per address is quadratic.
  std::vector<std::uint64_t> locate_all(const std::vector<std::uint64_t>& addresses, std::uint64_t n) const {
    std::vector<std::uint64_t> found(addresses.size(), not_found);
    // Sorted by address so that lower_bound jumps to a segment's first candidate. The mapped index
    // puts each answer in its request's place, even when an address occurs twice.
    std::multimap<std::uint64_t, std::size_t> pending;
    for (std::size_t i = 0; i < addresses.size(); ++i) pending.emplace(addresses[i], i);
    for (const Segment& s : segments_) {
      if (pending.empty()) break;
      if (s.offset >= file_.size()) continue;
      // Clipped to the bytes the file really has, so an offset handed out here can be read without
      // another check.
      const std::uint64_t end = s.address + std::min<std::uint64_t>(s.size, file_.size() - s.offset);
      // Addresses in the segment whose n bytes run past its end wait for a later segment.
      for (auto it = pending.lower_bound(s.address); it != pending.end() && it->first < end;) {
        // With a segment at 0x1000 of size 0x100 and file offset 0x80, four bytes at 0x1010 are
        // found at 0x90, while four at 0x10FE would end at 0x1102 and are passed over.
        if (it->first + n > end) {
          ++it;
          continue;
        }
        found[it->second] = s.offset + (it->first - s.address);
        // Erasing a found address is what lets the first matching segment win.
        it = pending.erase(it);
      }
    }
    return found;
  }

  // The 32-bit value at each address, or none.
  std::vector<std::optional<std::uint32_t>> read_u32s(const std::vector<std::uint64_t>& addresses) const {
    // One result per address in the same order, so callers can match them up by position.
    std::vector<std::optional<std::uint32_t>> values;
    for (std::uint64_t at : locate_all(addresses, 4))
      values.push_back(at == not_found ? std::nullopt : std::optional(read_le32(file_, at)));
    return values;
  }

 private:
  std::uint64_t get_u16(std::size_t at) const { return read_le16(file_, at); }

  std::string_view file_;
  std::vector<Segment> segments_;
};

// The supported disc's program keeps its table of 256 place records here.
constexpr std::uint64_t place_table_address = 0x4E1260;
constexpr std::size_t place_name_limit = 48;
constexpr std::size_t place_count = 256;

}  // namespace

// Read in rounds, each one pass over the segments: the table's pointers, the records they point at, then
// every byte of every name.
PlaceNames place_names_from_elf(std::string_view file) {
  PlaceNames names;
  // 52 bytes is the length of a 32-bit ELF header. The literal is split because E is a hex digit
  // and would otherwise be taken into the \x7F escape.
  if (file.size() < 52 || file.substr(0, 4) != std::string_view("\x7F" "ELF", 4)) return names;
  const ElfImage elf(file);
  std::vector<std::uint64_t> slots;
  // Each table entry is a four-byte pointer, so place 255 has its pointer at 0x4E1260 + 1020 =
  // 0x4E165C.
  for (std::uint64_t i = 0; i < place_count; ++i) slots.push_back(place_table_address + 4 * i);
  const std::vector<std::optional<std::uint32_t>> records = elf.read_u32s(slots);

  // These three lists grow together: position p in each belongs to the same place, although places
  // without a readable pointer are skipped.
  std::vector<std::uint32_t> places;
  std::vector<std::uint64_t> record_starts, name_fields;
  for (std::uint32_t i = 0; i < place_count; ++i) {
    if (!records[i]) continue;
    places.push_back(i);
    record_starts.push_back(*records[i]);
    // Widened before the addition, so a pointer close to the 32-bit limit does not wrap to a low
    // address.
    name_fields.push_back(std::uint64_t(*records[i]) + 28);
  }
  const std::vector<std::uint64_t> whole_records = elf.locate_all(record_starts, 32);
  const std::vector<std::optional<std::uint32_t>> name_addresses = elf.read_u32s(name_fields);

  std::vector<std::uint32_t> named;
  std::vector<std::uint64_t> name_bytes;  // place_name_limit addresses for each place in `named`
  for (std::size_t p = 0; p < places.size(); ++p) {
    if (whole_records[p] == ElfImage::not_found || !name_addresses[p]) continue;
    named.push_back(places[p]);
    // Each byte is located on its own, so a name near the end of a segment keeps the bytes that
    // exist instead of being lost whole.
    for (std::uint64_t k = 0; k < place_name_limit; ++k) name_bytes.push_back(*name_addresses[p] + k);
  }
  const std::vector<std::uint64_t> bytes = elf.locate_all(name_bytes, 1);
  for (std::size_t p = 0; p < named.size(); ++p) {
    std::string name;
    for (std::size_t k = 0; k < place_name_limit; ++k) {
      // The addresses lie in runs of 48, so byte 5 of the third name (p = 2) is at 2 * 48 + 5 =
      // 101.
      const std::uint64_t at = bytes[p * place_name_limit + k];
      if (at == ElfImage::not_found || file[at] == 0) break;
      const unsigned char c = static_cast<unsigned char>(file[at]);
      name += (c >= 32 && c <= 126) ? char(c) : '?';
    }
    // A place with an empty name gets no entry, and lookups treat it like an unknown place.
    if (!name.empty()) names[named[p]] = std::move(name);
  }
  return names;
}

PlaceNames read_place_names(const fs::path& boot_program) {
  std::string file;
  if (!read_whole_file(boot_program, file)) return {};
  return place_names_from_elf(file);
}

float clamp_volume(float volume) {
  // NaN needs its own test: it compares false with everything and would otherwise reach the last
  // line and be returned.
  if (std::isnan(volume) || volume < 0.0f) return 0.0f;
  return volume > 1.0f ? 1.0f : volume;
}

bool read_sound_settings(const fs::path& path, SoundSettings& out) {
  std::string bytes;
  if (!read_whole_file(path, bytes, save_file_size + 1) || bytes.size() != save_file_size) return false;
  out.music = clamp_volume(get_float(bytes, music_offset));
  out.effects = clamp_volume(get_float(bytes, effects_offset));
  out.speech = clamp_volume(get_float(bytes, speech_offset));
  out.output = clamp_output(static_cast<std::uint8_t>(bytes[output_offset]));
  return true;
}

bool write_sound_settings(const fs::path& path, const SoundSettings& settings, const fs::path& backups,
                          std::string& error) {
  std::string bytes;
  if (!read_whole_file(path, bytes, save_file_size + 1) || bytes.size() != save_file_size) {
    error = save_missing_error;
    return false;
  }
  // The backup comes before anything is written, and its failure leaves the save file as it was,
  // with `error` filled in by back_up_save. An empty `backups` path skips this step.
  if (!backups.empty() && back_up_save(path, backups, error, BackupReason::before_sound).empty()) return false;
  put_float(bytes, music_offset, clamp_volume(settings.music));
  put_float(bytes, effects_offset, clamp_volume(settings.effects));
  put_float(bytes, speech_offset, clamp_volume(settings.speech));
  bytes[output_offset] = char(clamp_output(settings.output));
  // Must follow the four edits above, because the sum covers them.
  refresh_save_checksum(bytes);
  if (!write_file_replacing(path, bytes)) {
    error = save_unwritable_error;
    return false;
  }
  return true;
}
