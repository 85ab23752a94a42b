// The disc image reader over a crafted image: the listing, the lookups the install check makes, and
// SYSTEM.CNF's BOOT2 line read out of the image. Every listed path must stay inside the folder it is
// copied into.
#include "fuzz_input.h"
#include "game/game_paths.h"
#include "iso9660/image.h"

namespace {

bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string_view part = path.substr(from, slash - from);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    from = slash + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  iso9660::Image image;
  const bool opened = image.open(file.hold(fuzz::as_text(data, size)));
  fuzz::check(opened || !image.error().empty(), "a refused image has a message");
  for (const iso9660::Entry& entry : image.entries())
    fuzz::check(stays_inside(entry.path), "listed paths stay inside the target folder");
  if (auto cnf = image.find("SYSTEM.CNF")) {
    std::string text;
    if (image.read_entry(*cnf, text)) read_boot_program(text);
  }
  if (auto boot = image.find(boot_file_name)) {
    std::string head(64, '\0');
    image.read_at(boot->offset, head.data(), std::min<std::uint64_t>(boot->size, head.size()));
  }
  return 0;
}
