/*
 * Tests how settings are read from a file, looked up and saved again. A lookup takes the
 * environment variable first, then the file's value, then the default, while a save writes the
 * file's values and defaults without the variables. Loading also fixes the path that a later save
 * writes to, and a file that could not be read whole is refused at that save. Most of the tests
 * clear the variables first, then write a file, load it, and compare lookups or the bytes on disk.
 */
#include "settings/settings_store.h"

#include "platform/files.h"

#include "support/default_settings.h"
#include "support/test_support.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

// Clears every override so the tests see the file and the defaults.
struct NoOverrides {
  // Null removes the variable; an empty string would still count as an override. A test that sets
  // a variable of its own has to do so after creating this.
  ScopedEnv env[10] = {{"BRNX_FULLSCREEN", nullptr}, {"BRNX_ASPECT", nullptr},   {"BRNX_FILTER", nullptr},
                       {"QRTX_GS_SSAA", nullptr},    {"QRTX_GS_RESOLUTION", nullptr}, {"BRNX_FRAMERATE", nullptr},
                       {"BRNX_MONITOR", nullptr},    {"BRNX_LANGUAGE", nullptr}, {"BRNX_CLASSIC", nullptr},
                       {"BRNX_ISO", nullptr}};
};

TEST(SettingsStore, a_missing_file_saves_as_every_default_byte_for_byte) {
  NoOverrides clean;
  TempFolder dir;
  SettingsStore store;
  store.load(dir / "settings.ini");
  EXPECT_EQ(store.get("launcher.close_on_play"), "1");
  ASSERT_TRUE(store.save());
  // The whole file is compared, so a change to a default, to the order of the keys or to the
  // spacing shows up here.
  EXPECT_EQ(read_text_file(dir / "settings.ini"), kDefaultFile);
  EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
}

TEST(SettingsStore, reading_follows_the_line_rules) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    const char* expected;
  };
  // The default for fullscreen is 0, so an expected 1 means that the line was taken and a 0 that
  // it was passed over. A pair is split at the first equals sign, which leaves a=b=c whole as a
  // value.
  const Case cases[] = {
      {"byte-order mark and CRLF", "\xEF\xBB\xBF[display]\r\nfullscreen=1\r\n", "display.fullscreen", "1"},
      {"blanks around the pair", "[display]\n \t fullscreen \t=\t 1 \t\n", "display.fullscreen", "1"},
      {"blanks inside the brackets", "[ display ]\nfullscreen=1\n", "display.fullscreen", "1"},
      {"value holding '='", "[display]\naspect = a=b=c\n", "display.aspect", "a=b=c"},
      {"last line wins", "[display]\naspect=16:9\naspect=5:4\n", "display.aspect", "5:4"},
      {"empty value reads as default", "[display]\naspect =\n", "display.aspect", "4:3"},
      {"section case matters", "[Display]\nfullscreen=1\n", "display.fullscreen", "0"},
      {"name case matters", "[display]\nFullscreen=1\n", "display.fullscreen", "0"},
      {"comments and junk skipped", "# x=1\n; y=2\n[display]\njunk line\nfullscreen=1", "display.fullscreen", "1"},
      {"key before any section", "display.fullscreen = 1\n", "display.fullscreen", "0"},
      {"the last line needs no line feed", "[game]\nlanguage=fr", "game.language", "fr"},
      {"lone CRs end lines", "[display]\rfullscreen=1\raspect=16:9\r", "display.aspect", "16:9"},
  };
  NoOverrides clean;
  for (const Case& c : cases) {
    // A new folder and a new store for each case keep one case's values out of the next.
    TempFolder dir;
    write_text_file(dir / "settings.ini", c.text);
    SettingsStore store;
    store.load(dir / "settings.ini");
    EXPECT_EQ(store.get(c.key), c.expected) << c.name;
  }
  // A key is the section, a dot and the name. Before any section the first part is empty, so the
  // key starts with a dot and cannot match display.fullscreen.
  EXPECT_EQ(parse_settings_text("display.fullscreen = 1\n").unknown_keys,
            std::vector<std::string>{".display.fullscreen"});
}

TEST(SettingsStore, the_environment_wins_but_never_reaches_the_file) {
  NoOverrides clean;
  TempFolder dir;
  write_text_file(dir / "settings.ini", "[display]\nfullscreen = 0\n");
  SettingsStore store;
  store.load(dir / "settings.ini");
  // Set after the load and still seen, so the environment is looked up when a value is asked for
  // and not when the file is read.
  ScopedEnv fullscreen("BRNX_FULLSCREEN", "1");
  ScopedEnv language("BRNX_LANGUAGE", "");
  EXPECT_EQ(store.get("display.fullscreen"), "1");
  EXPECT_TRUE(store.is_set_by_environment("display.fullscreen"));
  EXPECT_EQ(store.get("game.language"), "") << "an empty variable still wins";
  EXPECT_FALSE(store.is_set_by_environment("launcher.close_on_play"));
  ASSERT_TRUE(store.save());
  // The store answers 1 at this point, but the file has to keep its own 0, or a variable set for
  // one run would become permanent.
  EXPECT_NE(read_text_file(dir / "settings.ini").find("\nfullscreen = 0\n"), std::string::npos);
}

TEST(SettingsStore, keys_outside_the_schema_are_ignored) {
  SettingsStore store;
  // An unknown key is dropped without an error. Upper and lower case count, so Display.fullscreen
  // is unknown too.
  store.set("display.bogus", "1");
  store.set("Display.fullscreen", "1");
  EXPECT_TRUE(store.values().empty());
  EXPECT_EQ(store.get("display.bogus"), "");
  EXPECT_EQ(find_setting_def("display.Fullscreen"), nullptr);
}

// A value is one line of the file: a line break in it (a disc image's file name may hold one) would
// write settings of its own into the file.
TEST(SettingsStore, a_value_with_a_line_break_is_not_taken) {
  NoOverrides clean;
  TempFolder dir;
  SettingsStore store;
  store.load(dir / "settings.ini");
  store.set("game.iso", "/games/first.iso");
  // Written as it stands, this value would end its line early and add a display section with
  // fullscreen set to 1. The first path is kept instead.
  store.set("game.iso", "/games/x\n[display]\nfullscreen = 1\n.iso");
  ASSERT_TRUE(store.save());
  // Read through a second store, since the first could answer from memory and hide what is in the
  // file.
  SettingsStore reread;
  reread.load(dir / "settings.ini");
  EXPECT_EQ(reread.get("game.iso"), "/games/first.iso");
  EXPECT_EQ(reread.get("display.fullscreen"), "0");
  EXPECT_EQ(store.get("game.iso"), "/games/first.iso") << "memory and file agree";
}

TEST(SettingsStore, a_failed_save_keeps_the_old_file_and_leaves_no_tmp) {
  TempFolder dir;
  // Root ignores permission bits, so the folder is made read-only the way that binds everyone: a
  // read-only mount.
  const fs::path mounted = dir / "ro";
  SmallDisk disk(mounted, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
  // The file has to be written before the remount, after which the disk takes no more writes.
  write_text_file(mounted / "settings.ini", "[game]\nlanguage = fr\n");
  ASSERT_TRUE(disk.remount("ro"));
  SettingsStore store;
  store.load(mounted / "settings.ini");
  store.set("game.language", "de");
  EXPECT_FALSE(store.save());
  save_settings_and_report(store);
  EXPECT_EQ(status_line().text, "The settings could not be written to " + (mounted / "settings.ini").string() + ".");
  EXPECT_EQ(read_text_file(mounted / "settings.ini"), "[game]\nlanguage = fr\n");
  EXPECT_FALSE(fs::exists(mounted / "settings.ini.tmp"));
  EXPECT_EQ(store.get("game.language"), "de") << "the change stays in memory";
}

// None of these may hang or be read into memory, and none is replaced by a file of defaults.
TEST(SettingsStore, a_file_that_cannot_be_read_whole_is_never_saved_over) {
  NoOverrides clean;
  TempFolder dir;
  // The padding of 2 MiB is one long comment line after the language, so the part that is read
  // still gives "fr" although the file is over the limit.
  const std::string big = "[game]\nlanguage = fr\n" + std::string(2 << 20, '#');
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* language;  // what the part read gives
  };
  const Case cases[] = {
      {"larger than 1 MiB", [&](const fs::path& p) { write_text_file(p, big); }, "fr"},
#ifndef _WIN32  // Windows has no named pipes in the file system, nor (under Wine) links, nor /dev/zero
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "en"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "en"},
#endif
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "en"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own numbered file. The large one is settings1.ini, and its bytes are
    // compared after the loop.
    const fs::path path = dir / ("settings" + std::to_string(++n) + ".ini");
    c.make(path);
    // symlink_status looks at the link and not at its target, so a link replaced by a plain file
    // would be noticed.
    const auto kind_before = fs::symlink_status(path).type();
    SettingsStore store;
    store.load(path);
    EXPECT_EQ(store.get("game.language"), c.language) << c.name;
    store.set("game.language", "de");
    // The store has a change to write and still refuses, because the load before it did not get
    // the whole file.
    EXPECT_FALSE(store.save()) << c.name;
    EXPECT_EQ(fs::symlink_status(path).type(), kind_before) << c.name;
    EXPECT_FALSE(fs::exists(with_suffix(path, ".tmp"))) << c.name;
  }
  EXPECT_EQ(read_text_file(dir / "settings1.ini"), big);

  std::string full = "[game]\nlanguage = fr\n";  // exactly 1 MiB: read whole, so it may be saved over
  // The resize counts the two lines already there, so the file is 1,048,576 bytes in total. A file
  // of exactly the limit is accepted.
  full.resize(1 << 20, '#');
  write_text_file(dir / "full.ini", full);
  SettingsStore store;
  store.load(dir / "full.ini");
  EXPECT_EQ(store.get("game.language"), "fr");
  store.set("game.language", "de");
  EXPECT_TRUE(store.save());
}

TEST(SettingsStore, a_good_save_reports_the_file_name) {
  TempFolder dir;
  SettingsStore store;
  store.load(dir / "settings.ini");
  save_settings_and_report(store);
  // Success names just the file, while the failure message gives the full path.
  EXPECT_EQ(status_line().text, "Saved to settings.ini.");
}

}  // namespace
