// Installing mods from files: text packs and the hook copied, archives made by real zip tools sorted
// into Packs, and hostile archives (written with Python's zipfile, which writes any name and links)
// that must change nothing outside Packs.
#include "mods/mod_install.h"
#include "mods/zip_unpack.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::string wrong_kind = "Not installed: the launcher takes a .zip, a text pack (.txt) or BRNXHook (.elf).";
const std::string nothing_usable = "Not installed: the zip holds no textures, text packs or BRNXHook.";
const std::string unreadable = "Not installed: the zip could not be unpacked.";

// A relative path as UTF-8 text with '/' between its parts, on every platform.
std::string generic_text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Every path below `folder`, relative, folders marked with a final '/'.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(generic_text(fs::relative(it->path(), folder)) + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return names;
}

// Packs' own listing.
std::set<std::string> packs_of(const TempFolder& root) { return listing(root / "Packs"); }

// Zips `files` (relative name -> bytes) with a real tool, run inside the folder holding them.
fs::path zip_with(const std::string& tool, const TempFolder& work, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& archive_name = "mods.zip") {
  const fs::path source = work / "source";
  fs::remove_all(source);
  for (const auto& [name, bytes] : files) write_text_file(source / name, bytes);
  const fs::path archive = work / archive_name;
  fs::remove(archive);
  EXPECT_EQ(run_shell("cd " + shell_quote(source.string()) + " && " + tool + " " + shell_quote(archive.string()) + " * >/dev/null"), 0);
  return archive;
}

// Runs a Python snippet with `z`, an open zipfile.ZipFile writing `archive`.
fs::path python_zip(const fs::path& archive, const std::string& body) {
  const std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" + body +
                             "\nz.close()\n";
  write_text_file(archive.string() + ".py", script);
  EXPECT_EQ(run_shell("/usr/bin/python3 " + shell_quote(archive.string() + ".py") + " " + shell_quote(archive.string())), 0);
  return archive;
}

TEST(ModInstall, single_files_go_by_their_extension) {
  TempFolder root, work;
  write_text_file(work / "fr.TXT", "bonjour");
  write_text_file(work / "BRNXHook.elf", "\x7f" "ELF hook");
  write_text_file(work / "pack.7z", "7z");
  write_text_file(root / "Packs/lang/fr.TXT", "old text");
  struct Case {
    fs::path file;
    bool installed;
    std::string message;
  } cases[] = {
      {work / "fr.TXT", true, "Installed fr.TXT."},
      {work / "BRNXHook.elf", true, "Installed BRNXHook.elf."},
      {work / "pack.7z", false, wrong_kind},
      {work / "noext", false, wrong_kind},
      {work / "gone.txt", false, "Not installed: gone.txt could not be copied."},
      {work.path(), false, wrong_kind},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(install_mod_file(root.path(), c.file, message), c.installed) << c.file;
    EXPECT_EQ(message, c.message) << c.file;
  }
  EXPECT_EQ(read_text_file(root / "Packs/lang/fr.TXT"), "bonjour") << "an older pack of that name is replaced";
  EXPECT_EQ(read_text_file(root / "Packs/BRNXHook.elf"), "\x7f" "ELF hook");
  EXPECT_EQ(packs_of(root), (std::set<std::string>{"lang/", "lang/fr.TXT", "BRNXHook.elf"}));
}

TEST(ModInstall, a_folder_named_like_a_text_pack_is_not_copied_and_loses_nothing) {
  TempFolder root;
  fs::create_directories(root / "picked.txt");
  write_text_file(root / "Packs/lang/picked.txt", "kept");
  std::string message;
  EXPECT_FALSE(install_mod_file(root.path(), root / "picked.txt", message));
  EXPECT_EQ(message, "Not installed: picked.txt could not be copied.");
  EXPECT_EQ(read_text_file(root / "Packs/lang/picked.txt"), "kept");
  EXPECT_FALSE(fs::exists(root / "Packs/lang/picked.txt.tmp"));
}

// The same archive from each real tool, stored and deflated: every one sorts alike.
TEST(ModInstall, archives_from_real_tools_are_sorted_into_packs) {
  const std::vector<std::pair<std::string, std::string>> files{
      {"readme.txt", "read me"},
      {"pack/README.txt", "dropped"},
      {"textures/a/b/7a03b91e0f47047c-1.png", "texture"},
      {"lang/fr2.txt", "texte"},
      {"notes.md", "left alone"},
  };
  for (const char* tool : {"zip -q -r", "zip -q -r -0", "bsdtar --format zip -cf",
                           "bsdtar --format zip --options zip:compression=store -cf"}) {
    TempFolder root, work;
    std::string message;
    EXPECT_TRUE(install_mod_file(root.path(), zip_with(tool, work, files), message)) << tool;
    EXPECT_EQ(message, "Installed mods.zip: 1 textures, 2 other files.") << tool;
    EXPECT_EQ(packs_of(root), (std::set<std::string>{"replacements/", "replacements/7a03b91e0f47047c-1.png", "lang/",
                                                     "lang/fr2.txt", "lang/readme.txt"}))
        << tool << ": the staging folder is gone with what stayed in it";
    EXPECT_EQ(read_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png"), "texture");
  }
}

TEST(ModInstall, same_named_files_end_as_one_and_an_archive_without_mods_changes_nothing) {
  TempFolder root, work;
  std::string message;
  ASSERT_TRUE(install_mod_file(root.path(), zip_with("zip -q -r", work, {{"a/x.dds", "first"}, {"b/x.dds", "second"}}), message));
  EXPECT_EQ(message, "Installed mods.zip: 2 textures, 0 other files.") << "each move counts";
  EXPECT_EQ(packs_of(root), (std::set<std::string>{"replacements/", "replacements/x.dds"}));
  const std::string kept = read_text_file(root / "Packs/replacements/x.dds");
  EXPECT_TRUE(kept == "first" || kept == "second") << kept;

  const auto before = packs_of(root);
  EXPECT_FALSE(install_mod_file(root.path(), zip_with("zip -q -r", work, {{"doc/a.md", "#"}, {"shot.jpg", "jpeg"}}), message));
  EXPECT_EQ(message, nothing_usable);
  EXPECT_EQ(packs_of(root), before);
}

TEST(ModInstall, unreadable_archives_install_nothing_and_leave_no_staging_folder) {
  TempFolder work;
  const fs::path good = zip_with("zip -q -r -0", work, {{"7a03b91e0f47047c-1.png", std::string(100000, 'a')},
                                                         {"zz.png", std::string(100000, 'b')}});
  const std::string bytes = read_text_file(good);
  // A deflated entry with one byte of its data changed: its check sum no longer matches.
  const fs::path deflated = python_zip(work / "damaged.zip", "z.writestr('a.png', 'x' * 5000)\nz.writestr('b.png', bytes(range(256)) * 64)");
  std::string damaged = read_text_file(deflated);
  damaged[damaged.find("b.png") + 5 + 40] ^= 0x55;

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut.zip", bytes.substr(0, bytes.size() / 2)},
      {"cut-end.zip", bytes.substr(0, bytes.size() - 10)},
      {"text.zip", "this is not an archive\n"},
      {"empty.zip", ""},
      {"damaged.zip", damaged},
  };
  for (const Case& c : cases) {
    TempFolder root;
    write_text_file(work / c.name, c.bytes);
    std::string message;
    EXPECT_FALSE(install_mod_file(root.path(), work / c.name, message)) << c.name;
    EXPECT_EQ(message, unreadable) << c.name;
    EXPECT_TRUE(packs_of(root).empty()) << c.name << " left: " << *packs_of(root).begin();
  }
}

TEST(ModInstall, hostile_entries_write_nothing_outside_packs_and_follow_no_link) {
  TempFolder root, work, outside;
  const std::string out = linux_path(outside.path());  // Python writes the names
  const fs::path archive = python_zip(work / "hostile.zip",
      "def link(name, target):\n"
      "    i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
      "    z.writestr(i, target)\n"
      "z.writestr('../x.png', 'up one')\n"
      "z.writestr('../../x.png', 'up two')\n"
      "z.writestr('lang/../../../x.txt', 'up three')\n"
      "z.writestr('..\\\\..\\\\w.png', 'windows separators')\n"
      "z.writestr('" + out + "/abs.png', 'absolute')\n"
      "link('a.png', '/etc/passwd')\n"
      "link('d', '" + out + "')\n"
      "z.writestr('d/x.png', 'through the link')\n"
      "z.writestr('zero.png', '')\n"
      "z.writestr('caf\\u00e9.txt', 'utf-8 name')\n"
      "i = zipfile.ZipInfo('dev.png'); i.create_system = 3; i.external_attr = 0o020644 << 16\n"
      "z.writestr(i, '')\n");
  // A name in CP437 (0x82 is e acute there), as old zip tools wrote it: Python only writes UTF-8, so the
  // bytes are put in afterwards, in the local header and in the central directory.
  {
    std::string bytes = read_text_file(python_zip(work / "cp437.zip", "z.writestr('resum@.txt', 'cp437 name')"));
    for (std::size_t at; (at = bytes.find("resum@")) != std::string::npos;) bytes[at + 5] = '\x82';
    write_text_file(work / "cp437.zip", bytes);
  }

  std::string message;
  ASSERT_TRUE(install_mod_file(root.path(), archive, message)) << message;
  EXPECT_EQ(message, "Installed hostile.zip: 2 textures, 1 other files.");
  EXPECT_EQ(packs_of(root), (std::set<std::string>{"replacements/", "replacements/x.png", "replacements/zero.png",
                                                   "lang/", "lang/caf\u00e9.txt"}));
  EXPECT_EQ(read_text_file(root / "Packs/replacements/x.png"), "through the link");
  EXPECT_EQ(fs::file_size(root / "Packs/replacements/zero.png"), 0u);
  EXPECT_TRUE(listing(outside.path()).empty());
  EXPECT_EQ(listing(root.path()), (std::set<std::string>{"Packs/", "Packs/replacements/", "Packs/replacements/x.png",
                                                         "Packs/replacements/zero.png", "Packs/lang/",
                                                         "Packs/lang/caf\u00e9.txt"}));
  EXPECT_FALSE(fs::exists(work / "x.png"));
  EXPECT_FALSE(fs::exists(work.path().parent_path() / "x.png"));

  ASSERT_TRUE(install_mod_file(root.path(), work / "cp437.zip", message)) << message;
  EXPECT_EQ(read_text_file(root / fs::path(u8"Packs/lang/resum\u00e9.txt")), "cp437 name");
}

#ifdef _WIN32
TEST(ModInstall, an_entry_named_after_a_device_is_refused) {
  TempFolder root, work;
  const fs::path archive = python_zip(work / "device.zip", "z.writestr('lang/NUL', 'x')");
  std::string message;
  EXPECT_FALSE(install_mod_file(root.path(), archive, message));
  EXPECT_EQ(message, "Not installed: the zip could not be unpacked.");
}
#endif

TEST(ModInstall, entry_names_stay_below_the_folder) {
  struct Case {
    std::string name;
    std::string path;
  } cases[] = {
      {"a/b.png", "a/b.png"},      {"./a//b.png", "a/b.png"}, {"a\\b.png", "a/b.png"}, {"a/", "a"},
      {"../a.png", ""},            {"a/../../b", ""},         {"/etc/x", ""},          {"\\x.png", ""},
      {"..\\a.png", ""},           {".", ""},                 {"", ""},                {"a..b.png", "a..b.png"},
      {"resum\x82.txt", "resum\u00e9.txt"},
#ifdef _WIN32  // a drive there would take the path out of the folder
      {"C:/x.png", ""},            {"c:x.png", ""},           {"a/C:/x.png", ""},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(generic_text(safe_entry_path(c.name)), c.path) << c.name;
}

}  // namespace
