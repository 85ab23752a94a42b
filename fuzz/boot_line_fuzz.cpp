// SYSTEM.CNF's BOOT2 line: the boot program's name comes out of one line, without its version.
#include "fuzz_input.h"
#include "game/game_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string boot = read_boot_program(fuzz::as_text(data, size));
  fuzz::check(boot.find_first_of("\r\n;") == std::string::npos, "the name holds no line end and no version");
  return 0;
}
