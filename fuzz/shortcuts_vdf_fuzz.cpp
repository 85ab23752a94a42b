// shortcuts.vdf, Steam's binary key-value tree. A file that parses is written back byte for byte (less the
// one spare 0x08 the reader tolerates), its tree nests at most 32 maps below the root and parses again to
// the same tree, also into a tree still holding an earlier file's nodes (the Steam page reuses its tree).
// Adding the game's entry to what parsed and removing it again both give files that read.
#include "fuzz_input.h"
#include "steam/shortcuts_vdf.h"

namespace {

// Every field, unused ones too: a reused node must not keep what an earlier file put there.
bool same_tree(const VdfNode& a, const VdfNode& b) {
  if (a.type != b.type || a.key != b.key || a.text != b.text || a.number != b.number || a.raw != b.raw ||
      a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!same_tree(a.children[i], b.children[i])) return false;
  return true;
}

// The level of the deepest map; the root is level 0.
int deepest_map(const VdfNode& node, int level) {
  int deepest = level;
  for (const VdfNode& child : node.children)
    if (child.type == vdf_map) deepest = std::max(deepest, deepest_map(child, level + 1));
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GuardedBytes guarded(fuzz::as_text(data, size));
  const std::string_view bytes = guarded.view();
  static VdfNode reused;  // holds the previous input's tree
  const bool reused_parsed = parse_shortcuts_file(bytes, reused);
  VdfNode tree;
  const bool parsed = parse_shortcuts_file(bytes, tree);
  fuzz::check(parsed == reused_parsed, "a reused tree reads the file alike");
  fuzz::check(same_tree(tree, reused), "a reused tree keeps nothing of the earlier file");
  if (!parsed) {
    fuzz::check(tree.children.empty(), "a damaged file leaves the root empty");
    return 0;
  }
  fuzz::check(deepest_map(tree, 0) <= 32, "maps nest at most 32 levels below the root");

  const std::string written = serialize_vdf(tree);
  const bool spare_end = written.size() + 1 == bytes.size() && bytes.back() == 0x08;
  fuzz::check(written == bytes.substr(0, written.size()) && (written.size() == bytes.size() || spare_end),
              "a file is written back byte for byte");
  VdfNode again;
  fuzz::check(parse_shortcuts_file(written, again) && same_tree(again, tree), "the written file reads as the same tree");

  ShortcutRecord record{"Fuzzed Game", "\"/opt/game/run\"", "\"/opt/game/\"", "/opt/game/icon.png", "--play"};
  upsert_shortcut(tree, record);
  fuzz::check(has_shortcut(tree, record.AppName), "an added entry is found");
  fuzz::check(parse_shortcuts_file(serialize_vdf(tree), again) && has_shortcut(again, record.AppName),
              "a file with the added entry reads and holds it");
  remove_shortcuts(tree, record.AppName);
  fuzz::check(!has_shortcut(tree, record.AppName), "a removed entry is gone");
  fuzz::check(parse_shortcuts_file(serialize_vdf(tree), again), "a file with the entry removed reads");
  return 0;
}
