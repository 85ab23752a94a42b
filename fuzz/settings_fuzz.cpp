// settings.ini as the launcher reads it from disk, and the file it writes back. Every value read comes
// back unchanged when the written file is read again, and CR, LF and CR LF all end a line alike (files
// edited on other systems keep their values).
#include "fuzz_input.h"
#include "settings/settings_store.h"

namespace {

// The text with every line end made `end`.
std::string with_line_ends(std::string_view text, char end) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += text[i] == '\r' || text[i] == '\n' ? end : text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  const std::string_view text = fuzz::as_text(data, size);
  SettingsStore store;
  store.load(file.hold(text));
  const ParsedSettings parsed = parse_settings_text(text);
  fuzz::check(parsed.values == store.values(), "the file reads as its text does");
  for (char end : {'\n', '\r'}) {
    const ParsedSettings other = parse_settings_text(with_line_ends(text, end));
    fuzz::check(other.values == parsed.values && other.unknown_keys == parsed.unknown_keys,
                "every kind of line end reads alike");
  }

  const ParsedSettings again = parse_settings_text(render_settings_text(store));
  fuzz::check(again.unknown_keys.empty(), "the written file holds only keys of the schema");
  for (const auto& [key, value] : store.values()) {
    if (value.empty()) continue;  // written as the default
    auto it = again.values.find(key);
    fuzz::check(it != again.values.end() && it->second == value, "a value read survives writing and reading");
  }
  return 0;
}
