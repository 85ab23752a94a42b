// Installing mods from files: text packs and the hook copied, archives made by real zip tools sorted
// into Packs, and hostile archives (written with Python's zipfile, which writes any name and links)
// that must change nothing outside Packs.
#include "mods/mod_install.h"
#include "mods/zip_directory.h"
#include "mods/zip_unpack.h"
#include "platform/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Packs' own listing, without the record of installs (its own tests look at it).
std::set<std::string> packs_of(const TempFolder& root) {
  std::set<std::string> names = listing(root / "Packs");
  names.erase("mods-installed.txt");
  return names;
}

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
  resize_sparse((write_text_file(work / "huge.txt", ""), work / "huge.txt"), mod_file_max_bytes + 1);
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
      {work / "huge.txt", false, "Not installed: huge.txt is too large (more than 256.0 MB)."},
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
    EXPECT_EQ(message, "Installed mods.zip: 1 textures, 1 other files.") << tool;
    EXPECT_EQ(packs_of(root), (std::set<std::string>{"replacements/", "replacements/7a03b91e0f47047c-1.png", "lang/",
                                                     "lang/fr2.txt"}))
        << tool << ": the staging folder is gone with what stayed in it";
    EXPECT_EQ(read_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png"), "texture");
  }
}

// A mod's notes are no language, however their names are written; a language whose name only resembles
// one is still installed.
TEST(ModInstall, readme_licence_changelog_and_credits_stay_behind_in_any_case) {
  const char* const notes[] = {"README.txt", "readme.txt", "ReadMe.TXT", "docs/readme-fr.txt", "LICENSE.txt",
                               "license.txt", "License.Txt", "CHANGELOG.txt", "changelog-1.2.txt", "CREDITS.txt",
                               "credits.txt", "Credits.TXT"};
  const char* const languages[] = {"fr.txt", "pt-BR.TXT", "read.txt", "me.txt"};
  std::vector<std::pair<std::string, std::string>> files;
  // Each note in a folder of its own, so a file system that ignores case keeps them all apart.
  for (std::size_t i = 0; i < std::size(notes); ++i) files.emplace_back("n" + std::to_string(i) + "/" + notes[i], "notes");
  for (const char* name : languages) files.emplace_back(name, "text");
  TempFolder root, work;
  std::string message;
  ASSERT_TRUE(install_mod_file(root.path(), zip_with("zip -q -r", work, files), message));
  EXPECT_EQ(message, "Installed mods.zip: 0 textures, 4 other files.");
  EXPECT_EQ(packs_of(root), (std::set<std::string>{"lang/", "lang/fr.txt", "lang/pt-BR.TXT", "lang/read.txt", "lang/me.txt"}));

  EXPECT_FALSE(install_mod_file(root.path(), zip_with("zip -q -r", work, {{"Readme.txt", "only notes"}}), message));
  EXPECT_EQ(message, nothing_usable);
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
                                                         "Packs/lang/caf\u00e9.txt", "Packs/mods-installed.txt"}));
  EXPECT_FALSE(fs::exists(work / "x.png"));
  EXPECT_FALSE(fs::exists(work.path().parent_path() / "x.png"));

  ASSERT_TRUE(install_mod_file(root.path(), work / "cp437.zip", message)) << message;
  EXPECT_EQ(read_text_file(root / fs::path(u8"Packs/lang/resum\u00e9.txt")), "cp437 name");
}

// An archive in memory, for the directory reader.
class Bytes final : public ZipBytes {
 public:
  explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) const override {
    if (offset >= bytes_.size()) return 0;
    count = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return std::int64_t(count);
  }

 private:
  std::string bytes_;
};

// Builds a zip in memory with zipfile, then lets `patch` (Python, with `data` the archive's bytearray and
// `cd` where its central directory starts) change it before it is written.
fs::path crafted_zip(const fs::path& archive, const std::string& body, const std::string& patch) {
  const std::string script =
      "import io, struct, sys, zipfile\n"
      "out = io.BytesIO()\n"
      "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n" + body + "\nz.close()\n"
      "data = bytearray(out.getvalue())\n"
      "cd = struct.unpack('<I', data[-6:-2])[0]\n" + patch + "\nopen(sys.argv[1], 'wb').write(data)\n";
  write_text_file(archive.string() + ".py", script);
  EXPECT_EQ(run_shell("/usr/bin/python3 " + shell_quote(archive.string() + ".py") + " " + shell_quote(archive.string())), 0);
  return archive;
}

// Python that appends `count` central directory entries copied from the first, renamed k<i>.png, all
// pointing at the first entry's data, and rewrites the end record: one deflated stream many times over.
std::string repeat_first_entry(int count) {
  return "first = data[cd:data.rfind(b'PK\\5\\6')]\n"
         "name_length = struct.unpack('<H', first[28:30])[0]\n"
         "copies = b''.join(first[:28] + struct.pack('<H', len(b'k%d.png' % i)) + first[30:46] + b'k%d.png' % i"
         " for i in range(" + std::to_string(count) + "))\n"
         "end = data[data.rfind(b'PK\\5\\6'):]\n"
         "total = 1 + " + std::to_string(count) + "\n"
         "end[8:16] = struct.pack('<HHI', total, total, len(first) + len(copies))\n"
         "data = data[:cd] + first + copies + end\n";
}

// The bombs: each is a few KB and is refused before a byte is written, with what it would have done.
TEST(ModInstall, zip_bombs_are_refused_before_anything_is_written) {
  TempFolder work;
  // 300 MiB of zeros deflate to about 300 KB: 1000 bytes out per byte in.
  write_text_file(work / "ratio/7a03b91e0f47047c-1.png", "");
  resize_sparse(work / "ratio/7a03b91e0f47047c-1.png", 300u << 20);
  ASSERT_EQ(run_shell("cd " + shell_quote((work / "ratio").string()) + " && zip -q ../ratio.zip *"), 0);
  // Many entries of one deflated stream of 1 MiB of zeros: 101 MiB from a few KB.
  crafted_zip(work / "shared.zip", "z.writestr('k.png', bytes(1 << 20))", repeat_first_entry(100));
  // An entry whose stored data holds the whole local record of another entry.
  crafted_zip(work / "nested.zip",
              "inner = io.BytesIO()\n"
              "with zipfile.ZipFile(inner, 'w') as i: i.writestr('inner.png', 'x' * 1000)\n"
              "inner = inner.getvalue()\n"
              "record = inner[:struct.unpack('<I', inner[-6:-2])[0]]\n"
              "z.writestr(zipfile.ZipInfo('outer.png'), record, zipfile.ZIP_STORED)",
              "inner_cd = inner[struct.unpack('<I', inner[-6:-2])[0]:inner.rfind(b'PK\\5\\6')]\n"
              "data_at = 30 + len('outer.png')\n"
              "inner_cd = inner_cd[:42] + struct.pack('<I', data_at) + inner_cd[46:]\n"
              "end = data[data.rfind(b'PK\\5\\6'):]\n"
              "outer_cd = data[cd:data.rfind(b'PK\\5\\6')]\n"
              "end[8:16] = struct.pack('<HHI', 2, 2, len(outer_cd) + len(inner_cd))\n"
              "data = data[:cd] + outer_cd + inner_cd + end\n");
  // Declares 1000 bytes for a MiB of zeros, in its local header and its central directory alike; the
  // honest entry after it declares enough that the sum alone would not stop it.
  crafted_zip(work / "lying.zip",
              "z.writestr('big.png', bytes(1 << 20))\n"
              "z.writestr(zipfile.ZipInfo('pad.png'), bytes(range(256)) * 8192, zipfile.ZIP_STORED)",
              "data[22:26] = struct.pack('<I', 1000)\n"
              "data[cd + 24:cd + 28] = struct.pack('<I', 1000)\n");

  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"ratio.zip", "Not installed: the zip is too large (it would unpack to 300.0 MB from " +
                        format_megabytes(fs::file_size(work / "ratio.zip")) + ")."},
      {"shared.zip", "Not installed: the zip is damaged (its entries overlap)."},
      {"nested.zip", "Not installed: the zip is damaged (its entries overlap)."},
      {"lying.zip", "Not installed: the zip is too large (big.png unpacks to more than its declared size)."},
  };
  for (const Case& c : cases) {
    TempFolder root;
    std::atomic<std::uint64_t> written{0};
    std::string message;
    EXPECT_FALSE(install_mod_file(root.path(), work / c.name, message, &written)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_TRUE(packs_of(root).empty()) << c.name << " left: " << *packs_of(root).begin();
    EXPECT_LE(written.load(), 1u << 20) << c.name << ": written before it was stopped";
  }
}

// Each limit, made small, against archives from the real tool; the shipped limits pass them all.
TEST(ModInstall, the_directory_survey_holds_each_limit_and_sums_what_is_declared) {
  TempFolder work;
  const fs::path plain = zip_with("zip -q -r", work, {{"a.png", std::string(2000, 'a')}, {"b.png", std::string(1000, 'b')},
                                                      {"c.txt", "c"}}, "plain.zip");
  const fs::path forced64 = zip_with("zip -q -r -fz", work, {{"a.png", std::string(2000, 'a')}, {"b.png", "b"}}, "zip64.zip");
  // Bytes before the archive, as in a self-extracting zip: its offsets count from the zip's own start.
  write_text_file(work / "prefixed.zip", std::string(5000, 'p') + read_text_file(plain));
  const ZipLimits shipped = mod_zip_limits;
  auto with = [&](auto change) {
    ZipLimits limits = shipped;
    change(limits);
    return limits;
  };
  struct Case {
    fs::path archive;
    ZipLimits limits;
    ZipFault fault;
    std::uint64_t entries, bytes;  // when it passes
  } cases[] = {
      {plain, shipped, ZipFault::none, 3, 3001},
      {forced64, shipped, ZipFault::none, 2, 2001},
      {work / "prefixed.zip", shipped, ZipFault::none, 3, 3001},
      {plain, with([](ZipLimits& l) { l.entries = 2; }), ZipFault::too_many_entries},
      {plain, with([](ZipLimits& l) { l.entry_bytes = 1999; }), ZipFault::entry_too_large},
      {plain, with([](ZipLimits& l) { l.total_bytes = 3000; }), ZipFault::too_large},
      {plain, with([](ZipLimits& l) { l.ratio = 1, l.ratio_floor_bytes = 0; }), ZipFault::too_large},
      {plain, with([](ZipLimits& l) { l.ratio = 1, l.ratio_floor_bytes = 3001; }), ZipFault::none, 3, 3001},
  };
  for (const Case& c : cases) {
    ZipSurvey survey;
    std::string error;
    EXPECT_EQ(survey_zip(Bytes(read_text_file(c.archive)), c.limits, survey, error), c.fault) << c.archive << ": " << error;
    if (c.fault != ZipFault::none) continue;
    EXPECT_EQ(survey.entries, c.entries) << c.archive;
    EXPECT_EQ(survey.unpacked_bytes, c.bytes) << c.archive;
  }
  for (const fs::path& archive : {forced64, work / "prefixed.zip"}) {
    TempFolder root;
    std::string message;
    EXPECT_TRUE(install_mod_file(root.path(), archive, message)) << archive << ": " << message;
  }
}

TEST(ModInstall, an_entry_name_too_long_for_the_disk_is_named_in_the_message) {
  TempFolder root, work;
  const std::string name(300, 'n');
  const fs::path archive = python_zip(work / "long.zip", "z.writestr('ok.png', 'x')\nz.writestr('" + name + ".png', 'x')");
  std::string message;
  EXPECT_FALSE(install_mod_file(root.path(), archive, message));
  EXPECT_EQ(message, "Not installed: a name in the zip is too long (" + name.substr(0, 60) + "...).");
  EXPECT_TRUE(packs_of(root).empty());
}

// Real full disks: a tmpfs too small for what the zip declares, and one that runs out of files part-way.
TEST(ModInstall, a_full_disk_is_told_as_such_and_leaves_packs_as_it_was) {
  TempFolder work;
  const fs::path big = zip_with("zip -q -r -0", work, {{"7a03b91e0f47047c-1.png", random_bytes(3u << 20)}}, "big.zip");
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 40; ++i) many.push_back({"t" + std::to_string(i) + ".png", "x"});
  const fs::path small_files = zip_with("zip -q -r", work, many, "many.zip");
  {
    SmallDisk disk(work / "small", "size=1m");
    if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.refusal();
    write_text_file(work / "small/Packs/lang/old.txt", "old");
    std::string message;
    EXPECT_FALSE(install_mod_file(work / "small", big, message));
    EXPECT_TRUE(message.starts_with("Not installed: no space left on the disk (the zip unpacks to 3.0 MB, the drive has "))
        << message;
    EXPECT_EQ(listing(work / "small/Packs"), (std::set<std::string>{"lang/", "lang/old.txt"}));
  }
  SmallDisk disk(work / "few", "size=1m,nr_inodes=16");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.refusal();
  write_text_file(work / "few/Packs/lang/old.txt", "old");
  std::string message;
  EXPECT_FALSE(install_mod_file(work / "few", small_files, message));
  EXPECT_EQ(message, "Not installed: no space left on the disk.");
  EXPECT_EQ(listing(work / "few/Packs"), (std::set<std::string>{"lang/", "lang/old.txt"}));
}

TEST(ModInstall, leftovers_of_a_killed_install_are_cleared_and_nothing_else) {
  TempFolder root;
  for (const char* file : {"Packs/.incoming/textures/half.png", "Packs/BRNXHook.elf.tmp", "Packs/lang/fr.txt.tmp",
                           "Packs/replacements/7a03b91e0f47047c-1.png.tmp", "Packs/BRNXHook.elf", "Packs/lang/fr.txt",
                           "Packs/replacements/7a03b91e0f47047c-1.png", "Packs/notes/kept.tmp", "Packs/lang/fr.tmp.txt"})
    write_text_file(root / file, "bytes");
  fs::create_directories(root / "Packs/folder.tmp");
  clear_install_leftovers(root.path());
  EXPECT_EQ(packs_of(root), (std::set<std::string>{"BRNXHook.elf", "lang/", "lang/fr.txt", "lang/fr.tmp.txt",
                                                   "replacements/", "replacements/7a03b91e0f47047c-1.png", "notes/",
                                                   "notes/kept.tmp", "folder.tmp/"}));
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
