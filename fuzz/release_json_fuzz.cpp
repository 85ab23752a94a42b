// The release JSON from the update server: the tag, the notes and the assets.
#include "fuzz_input.h"
#include "updates/releases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json = fuzz::as_text(data, size);
  for (const char* key : {"tag_name", "body", "name"}) {
    const std::string value = json_string_value(json, key);
    fuzz::check(value.size() <= json.size(), "an unescaped value is never longer than its text");
  }
  for (const ReleaseAsset& asset : parse_release_assets(json))
    fuzz::check(!asset.url.empty(), "an asset has its download address");
  return 0;
}
