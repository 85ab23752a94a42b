// The zip reader of mod installs: the bounded central directory survey, then libarchive reading every
// entry with the caps applied, writing nothing. libarchive is not built with the sanitizers, so the
// archive ends at an unreadable page: a read past its end faults instead of passing unseen.
#include "fuzz_input.h"
#include "mods/zip_directory.h"
#include "mods/zip_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GuardedBytes archive(fuzz::as_text(data, size));
  std::string error;
  const UnpackFault fault = read_zip_in_memory(archive.view(), error);
  fuzz::check(fault == UnpackFault::none || !error.empty(), "a refusal says why");
  fuzz::check(fault != UnpackFault::no_space && fault != UnpackFault::name_too_long && fault != UnpackFault::cannot_write,
              "reading into nowhere meets no disk");
  return 0;
}
