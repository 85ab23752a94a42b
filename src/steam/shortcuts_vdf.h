// Steam's per-user list of non-Steam games, shortcuts.vdf: its binary key-value tree, read and written back
// so that everything the launcher does not touch keeps its bytes, and the game's entry in it.
// parse_vdf and parse_shortcuts_file take plain bytes, so they can be driven by a fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Type codes as stored in the file.
enum VdfType : std::uint8_t {
  vdf_map = 0,
  vdf_text = 1,
  vdf_int32 = 2,
  // 3, 4 and 6 carry 4 bytes, 7 and 10 carry 8; kept as raw bytes.
};

struct VdfNode {
  std::uint8_t type = vdf_map;
  std::string key;   // bytes, no NUL
  std::string text;  // type 1
  std::int32_t number = 0;  // type 2
  std::string raw;   // the value bytes of types 3, 4, 6, 7, 10
  std::vector<VdfNode> children;  // type 0, in file order
};

// The texts the launcher puts into its entry.
struct ShortcutRecord {
  std::string AppName;
  std::string Exe;
  std::string StartDir;
  std::string icon;
  std::string LaunchOptions;
};

// A library of 5,000 games takes 2 MB and 100,000 items (15,000 games fit both caps); a file past
// either cap is refused, so the tree never holds more than about 64 MB of nodes.
inline constexpr std::uint64_t max_shortcuts_file_bytes = 8u << 20;
inline constexpr std::size_t max_shortcuts_items = 500'000;

// Reads the items of one map from `position` up to and including its closing 0x08; they replace
// node.children (whose nodes are reused). The root is level 0; a map deeper than 32 levels, a cut item,
// an unknown type code or more than max_shortcuts_items items in all fails (the last one setting
// `too_many` when given), and then node is unchanged.
bool parse_vdf(std::string_view bytes, std::size_t& position, VdfNode& node, int level, bool* too_many = nullptr);
// A whole file: the root map, then nothing or exactly one more 0x08; the root's first "shortcuts" item, when
// there is one, is a map. On failure the root is left empty; `too_large`, when given, tells a file past a cap
// from a damaged one.
bool parse_shortcuts_file(std::string_view bytes, VdfNode& root, bool* too_large = nullptr);
// The root's children followed by 0x08.
std::string serialize_vdf(const VdfNode& root);

// A missing or empty file loads as a root holding one empty "shortcuts" map. False: the file is damaged,
// unreadable or past a cap (then `too_large` is set, when given), and must not be written back.
// `file_bytes`, when given, is where the file is read to, so a caller loading again reuses its storage.
bool load_shortcuts(const std::filesystem::path& path, VdfNode& tree, std::string* file_bytes = nullptr,
                    bool* too_large = nullptr);
// Backs an existing file up into backup_folder as shortcuts.vdf.bak-<local time> ("-2", "-3"... when that
// name is taken), then replaces it through "<path>.tmp". On failure error_text says why and the old file is
// unchanged.
bool save_shortcuts(const std::filesystem::path& path, const VdfNode& tree, const std::filesystem::path& backup_folder,
                    std::string& error_text);

// The root's first "shortcuts" child, appended as an empty map when there is none.
VdfNode& ensure_shortcuts_map(VdfNode& tree);
// Whether an entry is named app_name (its AppName, else its appname).
bool has_shortcut(const VdfNode& tree, std::string_view app_name);
// Removes every entry of that name and renumbers the rest 0, 1, 2...; true when one was removed.
bool remove_shortcuts(VdfNode& tree, std::string_view app_name);
// Adds the entry, or refreshes the last one of that name; returns its shortcut id.
std::uint32_t upsert_shortcut(VdfNode& tree, const ShortcutRecord& record);
// The shortcut ids the entries of that name (every entry, when app_name is empty) go by: each one's appid
// and the id of its own Exe and name (they differ when the entry's program has moved since it was written).
std::vector<std::uint32_t> shortcut_ids(const VdfNode& tree, std::string_view app_name = {});
// CRC-32 of Exe followed by AppName, with bit 31 set.
std::uint32_t shortcut_id(std::string_view exe, std::string_view app_name);
