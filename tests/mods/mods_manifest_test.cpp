// The record of installed mods: what each install wrote, removing exactly that, turning a texture pack
// off and on, and a damaged record rebuilt from what is on disk. Zips are made by the real zip tool.
#include "mods/mod_install.h"
#include "mods/mods_manifest.h"
#include "mods/packs.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Installs zips and loose files into a temporary root, then compares what lies below Packs with
// what the record says about it. A test usually builds an archive with zip(), passes it to
// install(), and reads the outcome back through manifest() for the record and files() for the
// disk. The two views are compared because a record can name the right files while the folder
// holds others. Later installs take files over from earlier ones, so the order of the install
// calls decides the expected lists.
struct InstalledMods : ::testing::Test {
  TempFolder root, work;
  // Declared after root because members are initialised in order and this path is built from it.
  fs::path packs = root / "Packs";

  // Writes the files into a source folder and zips from inside it, so the entry names are relative
  // to the archive's top. The zip tool adds to an archive that already exists, and the source
  // folder would keep its old files too, so a name should be used once per test. The exit status
  // is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
  fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path source = work / (name + ".source");
    for (const auto& [file, bytes] : files) write_text_file(source / file, bytes);
    const fs::path archive = work / name;
    EXPECT_EQ(run_shell("cd " + shell_quote(source.string()) + " && zip -qr " + shell_quote(archive.string()) + " ."), 0);
    return archive;
  }
  // A failed ASSERT leaves this helper but not the test that called it, so later checks still run.
  void install(const fs::path& file) {
    std::string message;
    ASSERT_TRUE(install_mod_file(root.path(), file, message)) << message;
  }
  // Every file below Packs, relative, with its bytes; the record itself left out.
  std::map<std::string, std::string> files() {
    // A map sorts by path, so the order in which the folder is walked does not matter. Empty
    // folders do not show up, and Packs has to exist or the iterator throws.
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(packs))
      if (entry.is_regular_file() && entry.path().filename() != "mods-installed.txt")
        found[entry.path().lexically_relative(packs).generic_string()] = read_text_file(entry.path());
    return found;
  }
  // Reads strictly: a damaged record fails the test here, where load_mods_manifest would rebuild
  // it.
  ModsManifest manifest() {
    ModsManifest m;
    bool damaged = false;
    EXPECT_TRUE(read_mods_manifest(root.path(), m, damaged));
    EXPECT_FALSE(damaged);
    return m;
  }
  // The pointer leads into m, so it must not outlive it. Calls such as pack(manifest(),
  // name)->files work because the temporary lives until the whole expression is done.
  const InstalledPack* pack(const ModsManifest& m, const std::string& name) {
    for (const InstalledPack& p : m.packs)
      if (p.name == name) return &p;
    return nullptr;
  }
};

}  // namespace

TEST_F(InstalledMods, each_install_is_recorded_with_its_files_size_and_date) {
  write_text_file(work / "de.txt", "hallo");
  // The literal is split because E is a hex digit: written in one piece, the escape would take it
  // in as part of the number.
  write_text_file(work / "BRNXHook.elf", "\x7f" "ELF");
  // Taken before the first install, so the recorded time can be held between this and the time
  // after it.
  const std::time_t before = std::time(nullptr);
  install(zip("trees.zip", {{"textures/a.png", "aaaa"}, {"textures/b.DDS", "bb"}, {"readme.txt", "notes"}, {"fr.txt", "salut"}}));
  install(work / "de.txt");
  install(work / "BRNXHook.elf");

  const ModsManifest m = manifest();  // read back as a new run would
  ASSERT_EQ(m.packs.size(), 3u);
  EXPECT_EQ(m.packs[0].name, "trees.zip");
  EXPECT_EQ(m.packs[0].kind, PackKind::zip);
  // The archive's textures folder is dropped, .DDS counts as a texture despite its capitals, and
  // readme.txt is neither a texture nor a language and so is not listed.
  EXPECT_EQ(m.packs[0].files, (std::vector<std::string>{"lang/fr.txt", "replacements/a.png", "replacements/b.DDS"}));
  // 4 for a.png, 2 for b.DDS and 5 for fr.txt; the readme's 5 bytes are not counted.
  EXPECT_EQ(m.packs[0].bytes, 11u);
  EXPECT_GE(m.packs[0].installed, before);
  EXPECT_LE(m.packs[0].installed, std::time(nullptr));
  EXPECT_TRUE(pack_has_textures(m.packs[0]));
  EXPECT_EQ(m.packs[1].kind, PackKind::text_pack);
  EXPECT_EQ(m.packs[1].files, (std::vector<std::string>{"lang/de.txt"}));
  EXPECT_FALSE(pack_has_textures(m.packs[1]));
  EXPECT_EQ(m.packs[2].kind, PackKind::hook);
  EXPECT_EQ(m.packs[2].files, (std::vector<std::string>{"BRNXHook.elf"}));
  EXPECT_EQ(m.packs[2].bytes, 4u);

  // The same pack again replaces its record instead of adding one.
  install(zip("trees2.zip", {{"a.png", "new a"}}));
  // The new archive is built under another name and moved over the old one, since zipping to
  // trees.zip again would have kept the old entries in it.
  fs::rename(work / "trees2.zip", work / "trees.zip");
  install(work / "trees.zip");
  const ModsManifest again = manifest();
  EXPECT_EQ(again.packs.size(), 3u);
  EXPECT_EQ(again.packs.back().name, "trees.zip");
  // The second trees.zip holds a.png alone, yet the files of the first install stay listed: the
  // new record is the union of both, so a later removal still finds them.
  EXPECT_EQ(again.packs.back().files, (std::vector<std::string>{"lang/fr.txt", "replacements/a.png", "replacements/b.DDS"}));
  EXPECT_EQ(pack(again, "trees2.zip"), nullptr);  // its only file was written again by the later one
}

TEST_F(InstalledMods, removing_deletes_its_own_files_and_not_those_a_later_pack_wrote_again) {
  write_text_file(packs / "replacements/by-hand.png", "the player's");
  install(zip("first.zip", {{"a.png", "first a"}, {"shared.png", "first shared"}, {"sub/first.txt", "first text"}}));
  install(zip("second.zip", {{"shared.png", "second shared"}, {"b.png", "second b"}}));
  // shared.png has left this list because second.zip wrote it last; a file belongs to one pack at
  // a time.
  EXPECT_EQ(pack(manifest(), "first.zip")->files, (std::vector<std::string>{"lang/first.txt", "replacements/a.png"}));

  std::string message;
  ASSERT_TRUE(remove_pack(root.path(), "first.zip", message));
  // The two are lang/first.txt and replacements/a.png; shared.png is no longer counted.
  EXPECT_EQ(message, "Removed first.zip (2 files).");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"replacements/b.png", "second b"},
                                                         {"replacements/by-hand.png", "the player's"},
                                                         {"replacements/shared.png", "second shared"}}));
  EXPECT_TRUE(fs::is_directory(packs / "lang"));  // Packs' own folders stay, though empty

  ASSERT_TRUE(remove_pack(root.path(), "second.zip", message));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"replacements/by-hand.png", "the player's"}}));
  // The file put there by hand before any record was kept is listed as found.
  ASSERT_EQ(manifest().packs.size(), 1u);
  EXPECT_EQ(manifest().packs[0].name, "Packs/replacements");
  EXPECT_EQ(manifest().packs[0].files, (std::vector<std::string>{"replacements/by-hand.png"}));
  EXPECT_FALSE(remove_pack(root.path(), "second.zip", message));
  EXPECT_EQ(message, "Not removed: second.zip is not installed.");
}

TEST_F(InstalledMods, a_texture_pack_turned_off_is_out_of_the_games_sight_and_comes_back) {
  install(zip("hd.zip", {{"t/a.png", "hd a"}, {"t/shared.png", "hd shared"}}));
  install(zip("other.zip", {{"o.png", "other o"}}));
  std::string message;
  ASSERT_TRUE(set_pack_off(root.path(), "hd.zip", true, message)) << message;
  // The folder is joined as a path so that the expected separator is the platform's own.
  EXPECT_EQ(message, "Turned hd.zip off: its files are kept in " + (fs::path("Packs") / "turned-off").string() + ".");
  bool capped = false;
  EXPECT_EQ(count_textures(root.path(), capped), 1u);  // the game sees only the other pack
  EXPECT_EQ(texture_packs_text(manifest()), "From other.zip.");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"replacements/o.png", "other o"},
                                                         {"turned-off/hd.zip/replacements/a.png", "hd a"},
                                                         {"turned-off/hd.zip/replacements/shared.png", "hd shared"}}));
  EXPECT_TRUE(pack(manifest(), "hd.zip")->off);
  // 4 bytes of "hd a" and 9 of "hd shared": the size is still known while the files are kept
  // elsewhere.
  EXPECT_EQ(pack(manifest(), "hd.zip")->bytes, 13u);
  // Turning off a pack that is already off is refused.
  EXPECT_FALSE(set_pack_off(root.path(), "hd.zip", true, message));

  // While it is off, a later pack writes one of its files: that file is the later pack's from then on.
  install(zip("later.zip", {{"shared.png", "later shared"}}));
  ASSERT_TRUE(set_pack_off(root.path(), "hd.zip", false, message)) << message;
  EXPECT_EQ(message, "Turned hd.zip on.");
  EXPECT_EQ(texture_packs_text(manifest()), "From hd.zip, other.zip and later.zip.");
  // a.png moves back, but the kept copy of shared.png must not overwrite the later pack's file.
  // That copy is gone as well, since turned-off no longer exists.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"replacements/a.png", "hd a"},
                                                         {"replacements/o.png", "other o"},
                                                         {"replacements/shared.png", "later shared"}}));
  EXPECT_FALSE(fs::exists(packs / "turned-off"));

  // Removing a pack that is off deletes its files where they are kept.
  ASSERT_TRUE(set_pack_off(root.path(), "hd.zip", true, message));
  ASSERT_TRUE(remove_pack(root.path(), "hd.zip", message));
  // By now hd.zip owns a.png alone, so removing it leaves shared.png in place.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"replacements/o.png", "other o"},
                                                         {"replacements/shared.png", "later shared"}}));
  EXPECT_FALSE(fs::exists(packs / "turned-off"));
}

TEST_F(InstalledMods, a_damaged_record_is_rebuilt_from_what_is_on_disk_and_nothing_is_deleted) {
  install(zip("hd.zip", {{"a.png", "a"}, {"deep/b.png", "b"}}));
  write_text_file(work / "de.txt", "hallo");
  install(work / "de.txt");
  // Lies beside Packs, so neither a rebuild nor a removal may list or change it.
  write_text_file(root / "outside.png", "not in Packs");
  const std::map<std::string, std::string> before = files();
  // Each text is damaged in another way; the fifth lacks the newline that should end its last
  // line.
  const std::string damaged_records[] = {
      "",                                                  // emptied
      "korvo-mods 1\npack\tzip\ton\t1\t2\thd.zip\nfile\t../../outside.png\n",  // a path out of Packs
      "korvo-mods 1\nfile\treplacements/a.png\n",          // a file of no pack
      "korvo-mods 1\npack\tzip\tmaybe\t1\t2\thd.zip\n",    // neither on nor off
      "korvo-mods 1\npack\tzip\ton\t1\t2\thd.zip",         // cut short
      "\x89PNG not a manifest at all\n",
  };
  for (const std::string& text : damaged_records) {
    write_text_file(mods_manifest_path(root.path()), text);
    bool rebuilt = false;
    const ModsManifest m = load_mods_manifest(root.path(), &rebuilt);
    EXPECT_TRUE(rebuilt) << text;
    ASSERT_EQ(m.packs.size(), 2u) << text;
    EXPECT_EQ(m.packs[0].name, "de.txt");
    // The name hd.zip is lost with the record, so both textures are grouped under their folder,
    // while the text pack is named after its own file.
    EXPECT_EQ(m.packs[1].name, "Packs/replacements");
    EXPECT_EQ(m.packs[1].kind, PackKind::found);
    EXPECT_EQ(m.packs[1].files, (std::vector<std::string>{"replacements/a.png", "replacements/b.png"}));
    EXPECT_EQ(m.packs[1].bytes, 2u);
    EXPECT_GT(m.packs[1].installed, 0);
    EXPECT_EQ(files(), before) << text;
    EXPECT_EQ(read_text_file(root / "outside.png"), "not in Packs");
    // The strict read succeeds only if the rebuild also replaced the damaged text on disk.
    EXPECT_EQ(manifest().packs.size(), 2u) << "the rebuilt record is written: " << text;
  }
  // What was found can be removed like any pack; what lies outside Packs never.
  write_text_file(mods_manifest_path(root.path()), damaged_records[1]);
  std::string message;
  // The damaged record names hd.zip, but it is rebuilt before the lookup, so that name is unknown.
  EXPECT_FALSE(remove_pack(root.path(), "hd.zip", message));
  ASSERT_TRUE(remove_pack(root.path(), "Packs/replacements", message)) << message;
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"lang/de.txt", "hallo"}}));
  EXPECT_EQ(read_text_file(root / "outside.png"), "not in Packs");
}

TEST(PackTexts, sizes_dates_and_names) {
  // 1023 is the last size shown in bytes. Kilobytes are rounded to whole numbers, so 1536, which
  // is 1.5 KB, gives 2 KB, while larger units keep one decimal: 2684354560 / 1073741824 = 2.5.
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"}, {1, "1 byte"}, {1023, "1023 bytes"}, {1536, "2 KB"}, {1468006, "1.4 MB"},
               {2684354560ull, "2.5 GB"}};
  for (const Case& c : cases) EXPECT_EQ(pack_size_text(c.bytes), c.text) << c.bytes;
  // The time below is 18:30:05 in UTC, so a zone six hours ahead would already show the 15th.
  // tzset makes the C library take up the changed variable.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(pack_date_text(1739557805), "14 Feb 2025");
  // Zero stands for no known date.
  EXPECT_EQ(pack_date_text(0), "-");
  // Refused are empty names, absolute paths, parts that are empty, "." or "..", and names with a
  // backslash, colon or tab. A tab would also split a line of the record, whose fields are
  // separated by tabs.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a//b", "a\\b", "c:x", "a\tb", "a/./b"})
    EXPECT_FALSE(safe_pack_file_name(bad)) << bad;
  // The last name begins a part with two dots without being "..", so parts must be compared whole.
  for (const char* good : {"BRNXHook.elf", "replacements/a.png", "lang/caf\u00e9.txt", "replacements/..a.png"})
    EXPECT_TRUE(safe_pack_file_name(good)) << good;
}
