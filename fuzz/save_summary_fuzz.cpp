// The save file's digest and sound settings, from memory and from a file. Inputs of another size are also tried cut or padded to the
// save file's size, so the fuzzer reaches the slots without having to find the exact length.
#include "fuzz_input.h"
#include "saves/save_file.h"

namespace {

void summarise(std::string_view bytes) {
  const SaveSummary summary = summarise_save(bytes);
  fuzz::check(summary.read, "bytes in memory are read");
  if (!summary.size_ok)
    for (const SlotSummary& slot : summary.slots) fuzz::check(!slot.in_use && slot.place == 0, "no slots without the size");
  for (const SlotSummary& slot : summary.slots) character_name(slot.character);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  const std::string_view input = fuzz::as_text(data, size);
  summarise(input);
  std::string fitted(input.substr(0, save_file_size));
  fitted.resize(save_file_size, '\0');
  summarise(fitted);
  for (std::size_t slot = 1; slot <= save_slot_count; ++slot) slot_in_use_field(fitted, slot);

  const std::string& path = file.hold(input);
  const SaveSummary from_file = read_save_summary(path);
  const SaveSummary in_memory = summarise_save(input);
  fuzz::check(from_file.size_ok == in_memory.size_ok && from_file.checksum_ok == in_memory.checksum_ok &&
                  from_file.slots[8].experience == in_memory.slots[8].experience,
              "the file reads as its bytes do");
  SoundSettings sound;
  const bool read = read_sound_settings(path, sound);
  fuzz::check(read == (size == save_file_size), "sound settings are read exactly from a file of the right size");
  if (read) {
    for (float v : {sound.music, sound.effects, sound.speech}) fuzz::check(v >= 0.0f && v <= 1.0f, "volumes are clamped");
    fuzz::check(sound.output <= 3, "the output is one of the four");
  }
  return 0;
}
