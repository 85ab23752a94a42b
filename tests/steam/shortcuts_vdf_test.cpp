/*
 * Checks the loading, editing and saving of binary shortcuts.vdf trees against bytes written by
 * hand and against Python's vdf module, so that a mistake shared by the reader and the writer
 * under test still shows. Python scripts make or inspect files in a temporary folder, load() turns
 * a file into a VdfNode tree, the shortcut functions change that tree, and save() or
 * serialize_vdf() gives the bytes to compare. The last test also measures heap use with
 * heap_peak_of().
 */
#include "steam/shortcuts_vdf.h"

#include "platform/files.h"
#include "heap_peak.h"
#include "python_vdf.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// One type byte 0 for a map, nine letters, the key's closing 0 and two 0x08 that end the map and
// the root: 1 + 9 + 1 + 2 = 13 bytes. The s suffix keeps the zeros inside the text, where a plain
// C string would end at the first.
const std::string empty_file = "\0shortcuts\0\x08\x08"s;

// Other games' entries as a Steam of another launcher would leave them: keys this launcher does not know,
// and values of every fixed-size type it keeps without reading them.
const char* const others_script = R"(
def entry(name, extra):
    e = vdf.VDFDict()
    e['appid'] = -123456
    e['AppName'] = name
    e['Exe'] = '"/usr/bin/' + name + '"'
    e['LastPlayTime'] = 1700000000
    e['tags'] = {'0': 'favourite'}
    for k, v in extra: e[k] = v
    return e
shortcuts = vdf.VDFDict()
shortcuts['0'] = entry('Other One', [('ScaleFactor', 1.25), ('Pointer', vdf.POINTER(77)), ('Colour', vdf.COLOR(0x11223344))])
shortcuts['1'] = entry('Other Two', [('Big', vdf.UINT_64(2**63 + 5)), ('Signed', vdf.INT_64(-9)), ('UnknownKey', 'kept')])
shortcuts['2'] = entry('Other Three', [])
open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': shortcuts}))
)";

// The quotes around Exe and StartDir are part of the values, while the icon path has none; the
// Python printout in the first test expects exactly this.
ShortcutRecord game_record() {
  return {"Brennix", "\"/games/Korvo Recomp/KorvoLauncher\"", "\"/games/Korvo Recomp\"",
          "/games/Korvo Recomp/KorvoLauncher", "--play"};
}

// Uses EXPECT because ASSERT cannot return from a function with a result; after a failed load the
// test goes on with whatever the tree holds.
VdfNode load(const fs::path& path) {
  VdfNode tree;
  EXPECT_TRUE(load_shortcuts(path, tree));
  return tree;
}

// A failed ASSERT leaves only this helper, so the calling test still runs its next lines.
void save(const fs::path& path, const VdfNode& tree, const fs::path& backups) {
  std::string error;
  ASSERT_TRUE(save_shortcuts(path, tree, backups, error)) << error;
}

// A tree made from a Python dictionary literal of entries.
VdfNode tree_from_python(const TempFolder& dir, const std::string& shortcuts_literal) {
  run_python_vdf(dir.path(), "open('made.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': " + shortcuts_literal + "}))\n");
  return load(dir / "made.vdf");
}

// Lists the entries in tree order as "0:Other, 1:Last, ", taking either spelling of the name key;
// an entry without a name shows as its key and a colon.
std::string shortcut_names(const VdfNode& tree) {
  std::string names;
  for (const VdfNode& child : tree.children)
    if (child.key == "shortcuts")
      for (const VdfNode& entry : child.children) {
        names += entry.key + ":";
        for (const VdfNode& value : entry.children)
          if (value.key == "AppName" || value.key == "appname") names += value.text + ",";
        names += " ";
      }
  return names;
}

}  // namespace

TEST(ShortcutsFile, other_entries_survive_an_add_an_update_and_a_remove_byte_for_byte) {
  TempFolder dir;
  run_python_vdf(dir.path(), others_script);
  const fs::path file = dir / "shortcuts.vdf";
  // Kept for the last check, where the file has to be back to these exact bytes after all three
  // edits.
  const std::string original = read_text_file(file);

  VdfNode tree = load(file);
  const std::uint32_t id = upsert_shortcut(tree, game_record());
  // Makes the first backup, the only file in that folder when the script below opens the first
  // name listdir() gives.
  save(file, tree, dir / "backups");
  EXPECT_EQ(id, shortcut_id(game_record().Exe, "Brennix"));

  // What we wrote loads in the other implementation, with the other games untouched and ours complete.
  const std::string added = run_python_vdf(dir.path(), std::string(R"(
old = vdf.binary_loads(open('backups/' + __import__('os').listdir('backups')[0], 'rb').read(), mapper=vdf.VDFDict)
new = vdf.binary_loads(open('shortcuts.vdf', 'rb').read(), mapper=vdf.VDFDict)
for k in ('0', '1', '2'):
    for (ka, va), (kb, vb) in zip(old['shortcuts'][k].items(), new['shortcuts'][k].items()):
        assert ka == kb and va == vb and type(va) == type(vb), (k, ka)
game = new['shortcuts']['3']
print(list(game.keys()))
print(game['appid'] & 0xffffffff, game['AppName'], game['Exe'], game['StartDir'], game['icon'], game['LaunchOptions'])
print(game['IsHidden'], game['AllowOverlay'], game['AllowDesktopConfig'], repr(game['FlatpakAppID']), dict(game['tags']))
)"));
  // The id has bit 31 set and the file keeps it as a signed number, so the script masks it with
  // 0xffffffff before it is compared with the unsigned id.
  EXPECT_EQ(added,
            "['appid', 'AppName', 'Exe', 'StartDir', 'icon', 'ShortcutPath', 'LaunchOptions', 'IsHidden', 'OpenVR', "
            "'Devkit', 'DevkitOverrideAppID', 'LastPlayTime', 'AllowDesktopConfig', 'AllowOverlay', 'DevkitGameID', "
            "'FlatpakAppID', 'tags']\n" +
                std::to_string(id) +
                " Brennix \"/games/Korvo Recomp/KorvoLauncher\" \"/games/Korvo Recomp\" /games/Korvo Recomp/KorvoLauncher "
                "--play\n0 1 1 '' {}\n");

  // Steam records a play and a tag; an update keeps them and changes only what the launcher sets.
  run_python_vdf(dir.path(), R"(
d = vdf.binary_loads(open('shortcuts.vdf', 'rb').read())
g = d['shortcuts']['3']
g['LastPlayTime'] = 1712345678; g['IsHidden'] = 1; g['tags'] = {'0': 'Brennix fans'}; g['StartDir'] = '"/elsewhere"'
open('shortcuts.vdf', 'wb').write(vdf.binary_dumps(d))
)");
  tree = load(file);
  upsert_shortcut(tree, game_record());
  save(file, tree, dir / "backups");
  // Still four entries, so the update found entry 3 instead of adding another. StartDir is the
  // launcher's again, while the play time, hidden flag and tag set in between stay.
  EXPECT_EQ(run_python_vdf(dir.path(), R"(
g = vdf.binary_loads(open('shortcuts.vdf', 'rb').read(), mapper=vdf.VDFDict)['shortcuts']
print(len(g), g['3']['LastPlayTime'], g['3']['IsHidden'], dict(g['3']['tags']), g['3']['StartDir'])
)"),
            "4 1712345678 1 {'0': 'Brennix fans'} \"/games/Korvo Recomp\"\n");

  // The launcher's entry was the last one, so taking it out leaves the others with their keys 0 to
  // 2.
  tree = load(file);
  EXPECT_TRUE(remove_shortcuts(tree, "Brennix"));
  save(file, tree, dir / "backups");
  EXPECT_EQ(read_text_file(file), original);
}

TEST(ShortcutsFile, loads_only_well_formed_files) {
  // A list with one entry "0" holding one text; its two 0x08 close the entry and the list, and the
  // cases add the root's. The literal is split before AppName because the A would otherwise be
  // read as a hex digit of \x01, and the key 0 is written \x30 so that it does not join the \0
  // before it.
  const std::string entry = "\0shortcuts\0\0\x30\0\x01""AppName\0Brennix\0\x08\x08"s;
  std::string deep = "\0shortcuts\0"s;  // shortcuts is level 1; each further map one deeper
  for (int level = 2; level <= 32; ++level) deep += "\0m\0"s;
  // Copied while every map in deep is still open; the extra map is closed right here, so both
  // strings need their outer maps closed below.
  std::string too_deep = deep + "\0m\0"s + "\x08"s;
  // 31 bytes close levels 2 to 32, then one closes shortcuts and one the root.
  deep += std::string(31, '\x08') + "\x08\x08"s;
  too_deep += std::string(32, '\x08') + "\x08"s;
  // The first 15 bytes of entry end with the type byte in front of AppName, and the first 26 end
  // after "Bre", so neither cut reaches the zero that would end its string.
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
    std::string written = {};  // what saving the loaded tree writes, when not the same bytes
  } cases[] = {
      {"one entry", entry + "\x08"s, true},
      {"one extra 0x08", entry + "\x08\x08"s, true, entry + "\x08"s},
      {"two extra 0x08", entry + "\x08\x08\x08"s, false},
      {"without the root's 0x08", entry, false},
      {"cut in a key", entry.substr(0, 15), false},
      {"cut in a text", entry.substr(0, 26), false},
      {"cut in an integer", "\0shortcuts\0\x02n\0\x01\x02"s, false},
      {"cut in an 8-byte value", "\0shortcuts\0\x07n\0\x01\x02\x03\x04\x05\x06\x07"s, false},
      {"a type-5 value", "\0shortcuts\0\x05w\0\0\0\x08\x08"s, false},
      {"32 levels below the root", deep, true},
      {"33 levels below the root", too_deep, false},
      {"a text before the list", "\x01shortcuts\0x\0"s + entry + "\x08"s, false},
      {"an integer in place of the list", "\x02shortcuts\0\x01\0\0\0\x08"s, false},
      {"a list after another map", "\0other\0\x01shortcuts\0x\0\x08"s + entry + "\x08"s, true},
  };
  TempFolder dir;
  // The last three cases belong together: a text or an integer named shortcuts is refused at the
  // root, but a text of that name inside another map does no harm.
  for (const auto& c : cases) {
    write_text_file(dir / "shortcuts.vdf", c.bytes);
    VdfNode tree;
    EXPECT_EQ(load_shortcuts(dir / "shortcuts.vdf", tree), c.loads) << c.name;
    if (c.loads) {
      // Only the case with one extra 0x08 sets written: the spare byte is accepted on loading and
      // dropped on saving.
      EXPECT_EQ(serialize_vdf(tree), c.written.empty() ? c.bytes : c.written) << c.name;
    }
  }
}

TEST(ShortcutsFile, a_missing_or_empty_file_is_an_empty_list_and_saves_as_13_bytes_without_a_backup) {
  TempFolder dir;
  const fs::path file = dir / "config" / "shortcuts.vdf";
  // Neither the file nor its config folder exists yet, so the save below has to create both.
  VdfNode tree = load(file);
  EXPECT_EQ(serialize_vdf(tree), empty_file);
  save(file, tree, dir / "backups");
  EXPECT_EQ(read_text_file(file), empty_file);
  // With no old file there is nothing to copy, and not even the backups folder is made.
  EXPECT_FALSE(fs::exists(dir / "backups"));

  write_text_file(file, "");
  EXPECT_EQ(serialize_vdf(load(file)), empty_file);
  // Loading did not touch the file, so Python reads zero bytes here and also finds an empty tree.
  EXPECT_EQ(run_python_vdf(dir.path(), "print(vdf.binary_loads(open('config/shortcuts.vdf', 'rb').read()))\n"), "{}\n");
}

TEST(ShortcutsFile, saving_backs_the_old_file_up_and_a_failed_backup_changes_nothing) {
  TempFolder dir;
  const fs::path file = dir / "shortcuts.vdf";
  write_text_file(file, empty_file);
  VdfNode tree = load(file);
  upsert_shortcut(tree, game_record());
  save(file, tree, dir / "backups");
  save(file, tree, dir / "backups");  // within the same second: a second backup, not a replaced one
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(dir / "backups")) backups.push_back(entry.path().filename().string());
  // Directory order is not fixed. The names have to sort by age, since the first is expected to
  // hold the empty list that the first save replaced.
  std::sort(backups.begin(), backups.end());
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].rfind("shortcuts.vdf.bak-", 0), 0u) << backups[0];
  EXPECT_EQ(read_text_file(dir / "backups" / backups[0]), empty_file);

  // The backups folder is a file: nothing can be copied into it.
  const std::string before = read_text_file(file);
  write_text_file(dir / "blocked", "");
  // Makes the tree differ from the file, so a write in spite of the failed backup would show in
  // the comparison below.
  remove_shortcuts(tree, "Brennix");
  std::string error;
  EXPECT_FALSE(save_shortcuts(file, tree, dir / "blocked", error));
  EXPECT_EQ(error, "the old shortcuts.vdf could not be backed up");
  EXPECT_EQ(read_text_file(file), before);
  EXPECT_FALSE(fs::exists(with_suffix(file, ".tmp")));
}

TEST(ShortcutsFile, shortcut_ids_are_the_crc_of_exe_and_name_with_bit_31) {
  // The two parts are joined with nothing between them. The CRC-32 of "abc" is 0x352441C2, and
  // setting bit 31 makes it 0xB52441C2; that of "123456789" in the next line has the bit already.
  EXPECT_EQ(shortcut_id("a", "bc"), 0xB52441C2u);
  EXPECT_EQ(shortcut_id("12345", "6789"), 0xCBF43926u);
}

TEST(ShortcutsFile, removing_takes_every_entry_of_the_name_and_renumbers_the_rest) {
  TempFolder dir;
  // Entries 0 and 7 both match, one by each spelling of the key, and the remaining 1 and 9 become
  // 0 and 1.
  VdfNode tree = tree_from_python(dir, "{'0': {'AppName': 'Brennix'}, '1': {'AppName': 'Other'}, "
                                       "'7': {'appname': 'Brennix'}, '9': {'AppName': 'Last'}}");
  EXPECT_TRUE(remove_shortcuts(tree, "Brennix"));
  EXPECT_EQ(shortcut_names(tree), "0:Other, 1:Last, ");
  EXPECT_FALSE(has_shortcut(tree, "Brennix"));
  // Nothing is left to remove, which the result reports as false.
  EXPECT_FALSE(remove_shortcuts(tree, "Brennix"));

  // A gap that was there before is closed too: once A is gone, 1 and 7 become 0 and 1.
  tree = tree_from_python(dir, "{'0': {'AppName': 'A'}, '1': {'AppName': 'B'}, '7': {'AppName': 'C'}}");
  remove_shortcuts(tree, "A");
  EXPECT_EQ(shortcut_names(tree), "0:B, 1:C, ");
}

TEST(ShortcutsFile, an_entry_known_only_by_its_lower_case_name_is_updated_in_place) {
  TempFolder dir;
  VdfNode tree = tree_from_python(dir, "{'0': {'appname': 'Brennix', 'LastPlayTime': 5}, '1': {'AppName': 'Other'}}");
  EXPECT_TRUE(has_shortcut(tree, "Brennix"));
  upsert_shortcut(tree, game_record());
  const VdfNode& entry = tree.children[0].children[0];
  // A new entry has 17 keys. LastPlayTime is already here, so 16 are appended, AppName among them,
  // because the lower-case key stays but does not stand in for it.
  ASSERT_EQ(entry.children.size(), 18u);  // its two and the sixteen others
  EXPECT_EQ(entry.children[0].key, "appname");
  EXPECT_EQ(entry.children[1].key, "LastPlayTime");
  EXPECT_EQ(entry.children[1].number, 5);
  EXPECT_EQ(entry.children[3].key, "AppName");  // appended after appid
  EXPECT_EQ(tree.children[0].children.size(), 2u);
}

TEST(ShortcutsFile, a_tree_loaded_into_again_holds_only_the_new_file) {
  TempFolder dir;
  run_python_vdf(dir.path(), others_script);
  const fs::path others = dir / "shortcuts.vdf";
  // The same keys with other types and shapes, fewer entries and more of them.
  run_python_vdf(dir.path(), R"(
open('small.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': {'0': {'appid': 'text now', 'AppName': {'nested': 1}}}}))
open('large.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': {str(i): {'AppName': 'n%d' % i} for i in range(9)}, 'more': 1}))
)");
  VdfNode tree;
  // One tree goes through all five loads, from rich to small and back, so any node, text or number
  // left from the file before would show in the written bytes.
  for (const fs::path& file : {others, dir / "small.vdf", others, dir / "large.vdf", dir / "small.vdf"}) {
    ASSERT_TRUE(load_shortcuts(file, tree)) << file;
    EXPECT_EQ(serialize_vdf(tree), read_text_file(file)) << file;
  }
  write_text_file(dir / "cut.vdf", read_text_file(others).substr(0, 100));
  // The tree still holds small.vdf at this point; a failed load has to empty it, not leave the old
  // nodes or half of the new ones.
  EXPECT_FALSE(load_shortcuts(dir / "cut.vdf", tree));
  EXPECT_TRUE(tree.children.empty());
}

// The densest file there is: `items` texts with empty keys and values under "shortcuts", three bytes each.
std::string dense_file(std::size_t items) {
  std::string bytes = "\0shortcuts\0"s;
  // The head is 11 bytes and the end 2, so a file takes 13 + 3 x items bytes; the size cap case
  // below turns this around to find its number of items.
  bytes.reserve(bytes.size() + 3 * items + 2);
  for (std::size_t i = 0; i < items; ++i) bytes += "\x01\0\0"s;
  return bytes + "\x08\x08"s;
}

TEST(ShortcutsFile, a_file_past_its_size_or_item_cap_is_refused_as_too_large_with_memory_held_to_the_caps) {
  TempFolder dir;
  const fs::path file = dir / "shortcuts.vdf";
  // The list map is an item too: max_shortcuts_items - 1 texts in it reach the cap exactly.
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"at the item cap", dense_file(max_shortcuts_items - 1), true},
      {"one item past it", dense_file(max_shortcuts_items), false},
      {"just under the size cap, far past the item cap", dense_file((max_shortcuts_file_bytes - 13) / 3), false},
      {"one byte past the size cap", std::string(max_shortcuts_file_bytes + 1, '\x08'), false},
  };
  for (const auto& c : cases) {
    write_text_file(file, c.bytes);
    VdfNode tree;
    bool too_large = !c.loads;
    // Starts as the wrong answer, so only the call can make it right.
    bool loaded = !c.loads;
    // The case's bytes were allocated before the measurement and do not count. The third case is
    // the hard one: building a node for every three bytes of the file before checking the cap
    // would go far over the limit.
    const std::size_t peak = heap_peak_of([&] { loaded = load_shortcuts(file, tree, nullptr, &too_large); });
    EXPECT_EQ(loaded, c.loads) << c.name;
    EXPECT_EQ(too_large, !c.loads) << c.name;
    if (!c.loads) EXPECT_TRUE(tree.children.empty()) << c.name;
    // At most one node per item allowed, the file's bytes read (with their string's growth) and their counts.
    EXPECT_LE(peak, max_shortcuts_items * sizeof(VdfNode) + 3 * c.bytes.size() + (1u << 20)) << c.name;
  }
  // A library far larger than anyone's, 15,000 games as Steam lays them out, fits both caps.
  run_python_vdf(dir.path(), R"(
s = {}
for i in range(15000):
    name = 'Game number %d' % i
    s[str(i)] = {'appid': -(1 << 31) + i, 'AppName': name, 'Exe': '"/home/player/Games/%s/game"' % name,
        'StartDir': '"/home/player/Games/%s"' % name, 'icon': '/home/player/Games/%s/icon.png' % name,
        'ShortcutPath': '', 'LaunchOptions': '--fullscreen', 'IsHidden': 0, 'AllowDesktopConfig': 1,
        'AllowOverlay': 1, 'OpenVR': 0, 'Devkit': 0, 'DevkitGameID': '', 'DevkitOverrideAppID': 0,
        'LastPlayTime': 1700000000 + i, 'FlatpakAppID': '', 'tags': {'0': 'favorite', '1': 'Linux'}}
open('shortcuts.vdf', 'wb').write(vdf.binary_dumps({'shortcuts': s}))
)");
  {
    // Each game is 20 items: its own map, 17 keys and two tags. With the list map that makes
    // 15,000 x 20 + 1 = 300,001.
    VdfNode library;
    ASSERT_TRUE(load_shortcuts(file, library));
    EXPECT_EQ(library.children.front().children.size(), 15000u);
  }
  // A damaged file is not too large.
  write_text_file(file, "\0shortcuts\0\x05w\0\0\0\x08\x08"s);
  VdfNode tree;
  // Starts as true, so the call has to clear it: this small file is refused for its type-5 value,
  // not for its size.
  bool too_large = true;
  EXPECT_FALSE(load_shortcuts(file, tree, nullptr, &too_large));
  EXPECT_FALSE(too_large);
}
