// The release JSON from the update server: the tag, the notes and the assets. Values are shown in the
// window, so a text that is UTF-8 must give values that are UTF-8 too, whatever its escapes say.
#include "fuzz_input.h"
#include "updates/releases.h"

namespace {

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, halves of pairs and values past the last character are not UTF-8.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json = fuzz::as_text(data, size);
  const bool utf8 = is_utf8(json);
  for (const char* key : {"tag_name", "body", "name"}) {
    const std::string value = json_string_value(json, key);
    fuzz::check(value.size() <= json.size(), "an unescaped value is never longer than its text");
    fuzz::check(!utf8 || is_utf8(value), "UTF-8 text gives UTF-8 values");
  }
  for (const ReleaseAsset& asset : parse_release_assets(json)) {
    fuzz::check(!asset.url.empty(), "an asset has its download address");
    fuzz::check(!utf8 || (is_utf8(asset.name) && is_utf8(asset.url)), "UTF-8 text gives UTF-8 names");
  }
  return 0;
}
