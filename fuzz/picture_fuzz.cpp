// A picture's bytes as the launcher decodes them, once as a PNG and once as a JPEG, with its limits on:
// either refused or decoded whole, width x height RGBA pixels within the pixel limit, only as the kind
// its signature says, and never in conflict with the limits' own verdict. The pixel limit is a sixteenth
// of the launcher's, so every input decodes quickly; the other limits are the launcher's own. Allocations
// past libFuzzer's malloc limit (its RSS limit) count as findings, so an inflated surplus shows up too.
#include "fuzz_input.h"
#include "gfx/image.h"
#include "gfx/image_limits.h"

namespace {

constexpr std::size_t fuzz_max_pixels = max_image_pixels / 16;

bool has_signature(std::string_view bytes, ImageKind kind) {
  if (kind == ImageKind::Png) return bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
  return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // zlib and stb read the bytes beside code the sanitizers do not all see: a read past the end faults.
  const fuzz::GuardedBytes guarded(fuzz::as_text(data, size));
  const std::string_view bytes = guarded.view();
  int decoded = 0;
  for (ImageKind kind : {ImageKind::Png, ImageKind::Jpeg}) {
    std::string why;
    const bool within = image_within_limits(bytes, kind, fuzz_max_pixels, why);
    fuzz::check(within == why.empty(), "a refusal says why, and only a refusal");
    const Image image = load_image_memory(bytes, kind, fuzz_max_pixels);
    if (image.empty()) continue;
    ++decoded;
    fuzz::check(within, "nothing past a limit is decoded");
    fuzz::check(has_signature(bytes, kind), "a picture decodes only as the kind its signature says");
    fuzz::check(image.width > 0 && image.height > 0 &&
                    std::size_t(image.width) * std::size_t(image.height) <= fuzz_max_pixels,
                "the picture's size is within the pixel limit");
    fuzz::check(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4,
                "the picture is decoded whole, as RGBA");
  }
  fuzz::check(decoded <= 1, "no bytes decode as both kinds");
  return 0;
}
