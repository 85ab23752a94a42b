// The place names read out of the boot program (a 32-bit ELF file from the disc).
#include "fuzz_input.h"
#include "saves/save_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto& [index, name] : place_names_from_elf(fuzz::as_text(data, size))) {
    fuzz::check(index < 256 && !name.empty() && name.size() <= 48, "256 places, names of 1 to 48 characters");
    for (char c : name) fuzz::check(c >= 32 && c <= 126, "names are printable");
  }
  return 0;
}
