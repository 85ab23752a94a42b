#include "steam/shortcuts_vdf.h"

#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "saves/save_backups.h"

#include <zlib.h>

#include <ctime>

namespace fs = std::filesystem;

namespace {

constexpr char end_of_map = 0x08;
constexpr int deepest_level = 32;

// The number of value bytes of the fixed-size types, 0 for the others.
std::size_t fixed_size(std::uint8_t type) {
  switch (type) {
    case vdf_int32:
    case 3:
    case 4:
    case 6:
      return 4;
    case 7:
    case 10:
      return 8;
    default:
      return 0;
  }
}

// Moves past the next NUL; false when there is none.
bool skip_past_nul(std::string_view bytes, std::size_t& position) {
  const std::size_t nul = bytes.find('\0', position);
  if (nul == std::string_view::npos) return false;
  position = nul + 1;
  return true;
}

// Parsing runs twice over the bytes: the first pass checks them and counts the items of every map, so
// the second builds each map's vector at its final size, with no growing and no moving of nodes (the
// Steam page parses the file in every frame).
struct Scan {
  std::vector<std::uint32_t> counts;  // the items of each map, in file order
  std::size_t items = 0;
  bool too_many = false;
};

bool scan_map(std::string_view bytes, std::size_t& position, int level, Scan& scan) {
  if (level < 0 || level > deepest_level) return false;
  std::vector<std::uint32_t>& counts = scan.counts;
  const std::size_t index = counts.size();
  counts.push_back(0);
  while (position < bytes.size()) {
    const auto type = std::uint8_t(bytes[position++]);
    if (type == end_of_map) return true;
    if (++scan.items > max_shortcuts_items) {
      scan.too_many = true;
      return false;
    }
    if (!skip_past_nul(bytes, position)) return false;
    if (type == vdf_map) {
      if (!scan_map(bytes, position, level + 1, scan)) return false;
    } else if (type == vdf_text) {
      if (!skip_past_nul(bytes, position)) return false;
    } else {
      const std::size_t size = fixed_size(type);
      if (size == 0 || bytes.size() - position < size) return false;
      position += size;
    }
    ++counts[index];
  }
  return false;  // the data ended before the map's 0x08
}

std::string_view until_nul(std::string_view bytes, std::size_t& position) {
  const std::size_t nul = bytes.find('\0', position);
  const std::string_view text = bytes.substr(position, nul - position);
  position = nul + 1;
  return text;
}

// Bytes that scan_map accepted, with the counts it recorded from `next` on. The node's children become
// the map's items; nodes already there are reused with their storage, so parsing the same file into the
// same tree again allocates almost nothing.
void build_map(std::string_view bytes, std::size_t& position, VdfNode& node, const std::vector<std::uint32_t>& counts,
               std::size_t& next) {
  node.children.resize(counts[next++]);
  for (VdfNode& child : node.children) {
    const auto type = std::uint8_t(bytes[position++]);
    child.type = type;
    child.key = until_nul(bytes, position);
    child.number = 0;
    child.text.clear();
    child.raw.clear();
    if (type == vdf_map) {
      build_map(bytes, position, child, counts, next);
      continue;
    }
    child.children.clear();
    if (type == vdf_text) {
      child.text = until_nul(bytes, position);
      continue;
    }
    const std::size_t size = fixed_size(type);
    if (type == vdf_int32) {
      child.number = std::int32_t(read_le32(bytes, position));
    } else {
      child.raw.assign(bytes.data() + position, size);
    }
    position += size;
  }
  ++position;  // the map's 0x08
}

void serialize_items(const VdfNode& map, std::string& out) {
  for (const VdfNode& child : map.children) {
    out += char(child.type);
    out += child.key;
    out += '\0';
    switch (child.type) {
      case vdf_map:
        serialize_items(child, out);
        break;
      case vdf_text:
        out += child.text;
        out += '\0';
        break;
      case vdf_int32: {
        const auto n = std::uint32_t(child.number);
        const char b[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        out.append(b, 4);
        break;
      }
      default:
        out += child.raw;
    }
  }
  out += end_of_map;
}

VdfNode* find_child(VdfNode& map, std::string_view key) {
  for (VdfNode& child : map.children)
    if (child.key == key) return &child;
  return nullptr;
}

const VdfNode* find_child(const VdfNode& map, std::string_view key) {
  return find_child(const_cast<VdfNode&>(map), key);
}

VdfNode* shortcuts_map(VdfNode& tree) { return find_child(tree, "shortcuts"); }

// A first child of the key that is not a text reads as the empty text.
bool name_child_is(const VdfNode& entry, std::string_view key, std::string_view app_name) {
  const VdfNode* child = find_child(entry, key);
  if (!child) return false;
  return (child->type == vdf_text ? std::string_view(child->text) : std::string_view()) == app_name;
}

bool entry_matches(const VdfNode& entry, std::string_view app_name) {
  return name_child_is(entry, "AppName", app_name) || name_child_is(entry, "appname", app_name);
}

VdfNode text_node(std::string key, std::string text) {
  VdfNode node;
  node.type = vdf_text;
  node.key = std::move(key);
  node.text = std::move(text);
  return node;
}

VdfNode int_node(std::string key, std::int32_t number) {
  VdfNode node;
  node.type = vdf_int32;
  node.key = std::move(key);
  node.number = number;
  return node;
}

VdfNode map_node(std::string key) {
  VdfNode node;
  node.key = std::move(key);
  return node;
}

// Replaces the first child of the node's key in its place, or appends it.
void set_child(VdfNode& entry, VdfNode node) {
  if (VdfNode* old = find_child(entry, node.key)) *old = std::move(node);
  else entry.children.push_back(std::move(node));
}

void set_child_when_absent(VdfNode& entry, VdfNode node) {
  if (!find_child(entry, node.key)) entry.children.push_back(std::move(node));
}

// The file's bytes as shortcuts.vdf.bak-<local time> in `backups`, "-2", "-3"... when that name is taken.
// Written through the backup's own name plus ".tmp", so no temporary name is ever built on another one.
bool back_up_shortcuts(const fs::path& path, const fs::path& backups) {
  std::string bytes;
  if (!read_whole_file(path, bytes, max_shortcuts_file_bytes + 1)) return false;
  create_folders(backups);
  const std::string base = path_to_utf8(path.filename()) + ".bak-" + backup_time_stamp(std::time(nullptr));
  fs::path candidate = backups / path_from_utf8(base);
  for (int n = 2;; ++n) {
    const FileKind kind = file_kind(candidate);
    if (kind == FileKind::NotFound) break;
    if (kind == FileKind::None) return false;  // a folder that cannot be looked into
    candidate = backups / path_from_utf8(base + "-" + std::to_string(n));
  }
  return write_file_replacing(candidate, bytes);
}

}  // namespace

bool parse_vdf(std::string_view bytes, std::size_t& position, VdfNode& node, int level, bool* too_many) {
  Scan scan;
  std::size_t end = position;
  const bool scanned = scan_map(bytes, end, level, scan);
  if (too_many) *too_many = scan.too_many;
  if (!scanned) return false;
  std::size_t next = 0;
  build_map(bytes, position, node, scan.counts, next);
  return true;
}

bool parse_shortcuts_file(std::string_view bytes, VdfNode& root, bool* too_large) {
  root.type = vdf_map;
  root.key.clear();
  root.text.clear();
  root.raw.clear();
  root.number = 0;
  std::size_t position = 0;
  bool too_many = false;
  const bool parsed = bytes.size() <= max_shortcuts_file_bytes && parse_vdf(bytes, position, root, 0, &too_many);
  if (too_large) *too_large = bytes.size() > max_shortcuts_file_bytes || too_many;
  const std::size_t left = bytes.size() - position;
  // A "shortcuts" item that is not a map could not hold the game's entry: the entry would be dropped
  // when the tree is written, so such a file is left alone like any other damaged one.
  const VdfNode* list = find_child(root, "shortcuts");
  const bool list_is_map = !list || list->type == vdf_map;
  if (parsed && list_is_map && (left == 0 || (left == 1 && bytes[position] == end_of_map))) return true;
  root.children.clear();
  return false;
}

std::string serialize_vdf(const VdfNode& root) {
  std::string out;
  serialize_items(root, out);
  return out;
}

bool load_shortcuts(const fs::path& path, VdfNode& tree, std::string* file_bytes, bool* too_large) {
  std::string own_bytes;
  std::string& bytes = file_bytes ? *file_bytes : own_bytes;
  if (too_large) *too_large = false;
  // One byte past the cap is enough to know the file is too large.
  if (!read_whole_file(path, bytes, max_shortcuts_file_bytes + 1)) {
    const bool past_cap = bytes.size() > max_shortcuts_file_bytes;
    // Only a file that is not there counts as empty: one that cannot be read is never replaced.
    if (past_cap || file_kind(path) != FileKind::NotFound) {
      if (too_large) *too_large = past_cap;
      bytes.clear();
      tree = VdfNode{};
      return false;
    }
    bytes.clear();
  }
  if (bytes.empty()) {
    tree = VdfNode{};
    ensure_shortcuts_map(tree);
    return true;
  }
  return parse_shortcuts_file(bytes, tree, too_large);
}

bool save_shortcuts(const fs::path& path, const VdfNode& tree, const fs::path& backup_folder,
                    std::string& error_text) {
  create_folders(path.parent_path());
  if (const FileKind kind = file_kind(path); kind != FileKind::NotFound && kind != FileKind::None) {
    if (!back_up_shortcuts(path, backup_folder)) {
      error_text = "the old shortcuts.vdf could not be backed up";
      return false;
    }
  }
  if (!write_file_replacing(path, serialize_vdf(tree))) {
    error_text = "shortcuts.vdf could not be written";
    return false;
  }
  return true;
}

VdfNode& ensure_shortcuts_map(VdfNode& tree) {
  if (VdfNode* map = shortcuts_map(tree)) return *map;
  tree.children.push_back(map_node("shortcuts"));
  return tree.children.back();
}

bool has_shortcut(const VdfNode& tree, std::string_view app_name) {
  const VdfNode* map = find_child(tree, "shortcuts");
  if (!map) return false;
  for (const VdfNode& entry : map->children)
    if (entry_matches(entry, app_name)) return true;
  return false;
}

bool remove_shortcuts(VdfNode& tree, std::string_view app_name) {
  VdfNode* map = shortcuts_map(tree);
  if (!map) return false;
  std::vector<VdfNode>& entries = map->children;
  const std::size_t before = entries.size();
  std::erase_if(entries, [app_name](const VdfNode& entry) { return entry_matches(entry, app_name); });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = std::to_string(i);
  return entries.size() != before;
}

std::uint32_t upsert_shortcut(VdfNode& tree, const ShortcutRecord& record) {
  VdfNode& map = ensure_shortcuts_map(tree);
  const std::uint32_t id = shortcut_id(record.Exe, record.AppName);
  VdfNode* entry = nullptr;
  for (VdfNode& candidate : map.children)
    if (candidate.type == vdf_map && entry_matches(candidate, record.AppName)) entry = &candidate;
  if (!entry) {
    map.children.push_back(map_node(std::to_string(map.children.size())));
    entry = &map.children.back();
  }
  set_child(*entry, int_node("appid", std::int32_t(id)));
  set_child(*entry, text_node("AppName", record.AppName));
  set_child(*entry, text_node("Exe", record.Exe));
  set_child(*entry, text_node("StartDir", record.StartDir));
  set_child(*entry, text_node("icon", record.icon));
  set_child_when_absent(*entry, text_node("ShortcutPath", ""));
  set_child(*entry, text_node("LaunchOptions", record.LaunchOptions));
  for (const char* key : {"IsHidden", "OpenVR", "Devkit", "DevkitOverrideAppID", "LastPlayTime"})
    set_child_when_absent(*entry, int_node(key, 0));
  for (const char* key : {"AllowDesktopConfig", "AllowOverlay"}) set_child_when_absent(*entry, int_node(key, 1));
  for (const char* key : {"DevkitGameID", "FlatpakAppID"}) set_child_when_absent(*entry, text_node(key, ""));
  set_child_when_absent(*entry, map_node("tags"));
  return id;
}

std::vector<std::uint32_t> shortcut_ids(const VdfNode& tree, std::string_view app_name) {
  std::vector<std::uint32_t> ids;
  const VdfNode* map = find_child(tree, "shortcuts");
  if (!map) return ids;
  const auto text_of = [](const VdfNode& entry, const char* key, const char* other_key) -> std::string_view {
    const VdfNode* child = find_child(entry, key);
    if (!child) child = find_child(entry, other_key);
    return child && child->type == vdf_text ? std::string_view(child->text) : std::string_view();
  };
  for (const VdfNode& entry : map->children) {
    if (entry.type != vdf_map || (!app_name.empty() && !entry_matches(entry, app_name))) continue;
    if (const VdfNode* appid = find_child(entry, "appid"); appid && appid->type == vdf_int32)
      ids.push_back(std::uint32_t(appid->number));
    const std::string_view exe = text_of(entry, "Exe", "exe");
    if (!exe.empty()) ids.push_back(shortcut_id(exe, text_of(entry, "AppName", "appname")));
  }
  return ids;
}

std::uint32_t shortcut_id(std::string_view exe, std::string_view app_name) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(exe.data()), uInt(exe.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(app_name.data()), uInt(app_name.size()));
  return std::uint32_t(crc) | 0x80000000u;
}
