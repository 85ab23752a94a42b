// The freedesktop menu entry: its Exec line for any folder name, where it is written, and taking it out.
#include "platform/desktop_entry_text.h"
#include "platform/desktop_menu.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds menu entries and reads single keys back out of them, first as plain text and then as
// files in a temporary data folder. The environment is pointed at that folder before an entry is
// added, so the menu of whoever runs the tests is left alone. An entry passes through being added,
// found, refreshed after a move and removed, and files of other programs beside it must survive.
std::string line_of(const std::string& text, const std::string& key) {
  // The newline in front ties the key to the start of a line, so Exec is not found inside TryExec.
  // The very first line can never match; in an entry that is the group header.
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // The 2 skips the newline and the equals sign. With Exec found at 15, right after "[Desktop
  // Entry]", the value starts at 15 + 4 + 2 = 21.
  const std::size_t start = at + key.size() + 2;
  // If no newline follows, the length becomes huge and substr cuts it at the end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

TEST(DesktopEntry, exec_line_quotes_every_folder_name_and_names_the_launcher_back) {
  // Two layers of escaping apply: one inside the quotes, then one for the file's string values,
  // which doubles each backslash. A single backslash in a folder name thus becomes two and then
  // four, and a quote gets two in front. A percent sign is doubled because it would otherwise
  // start a field code.
  struct Case {
    const char* launcher;
    const char* exec;
  } cases[] = {
      {"/home/p/Korvo Recomp/KorvoLauncher", R"("/home/p/Korvo Recomp/KorvoLauncher")"},
      {"/g/say \"hi\"/KorvoLauncher", R"("/g/say \\"hi\\"/KorvoLauncher")"},
      {"/g/$HOME `x`/KorvoLauncher", R"("/g/\\$HOME \\`x\\`/KorvoLauncher")"},
      {"/g/100%/KorvoLauncher", R"("/g/100%%/KorvoLauncher")"},
      {"/g/back\\slash/KorvoLauncher", R"("/g/back\\\\slash/KorvoLauncher")"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_TRUE(desktop_entry_text(c.launcher, "/d/icon.png", text)) << c.launcher;
    EXPECT_EQ(line_of(text, "Exec"), c.exec) << c.launcher;
    // Reading the launcher back must undo both layers exactly.
    EXPECT_EQ(desktop_entry_launcher(text), fs::path(c.launcher));
    EXPECT_EQ(line_of(text, "Type"), "Application");
  }
  // A line break cannot stand in an Exec line, so the name is refused and the output keeps its old
  // text.
  std::string text = "kept";
  EXPECT_FALSE(desktop_entry_text("/g/two\nlines/KorvoLauncher", "/d/icon.png", text));
  EXPECT_EQ(text, "kept");
}

TEST(DesktopEntry, written_under_the_data_folder_and_removed_alone) {
  TempFolder dir;
  ScopedEnv home("HOME", dir / "home");
  struct Case {
    const char* what;
    const char* data_home;  // nullptr: unset
    fs::path expected;
  } cases[] = {
      {"XDG_DATA_HOME", nullptr, dir / "home/.local/share"},
      {"an absolute XDG_DATA_HOME", "", dir / "data"},
      {"a relative XDG_DATA_HOME, which is ignored", "relative/data", dir / "home/.local/share"},
  };
  for (const Case& c : cases) {
    const std::string absolute = (dir / "data").string();
    // Null leaves the variable unset, an empty value is replaced by the absolute folder known only
    // at run time, and anything else is passed as written.
    ScopedEnv data("XDG_DATA_HOME", c.data_home == nullptr ? nullptr : *c.data_home ? c.data_home : absolute.c_str());
    const fs::path entry = c.expected / "applications/korvo-recomp-launcher.desktop";
    const fs::path icon = c.expected / "icons/hicolor/256x256/apps/korvo-recomp-launcher.png";
    fs::create_directories(c.expected / "applications");
    write_text_file(c.expected / "applications/other.desktop", "[Desktop Entry]\n");
    // The first and third cases share a folder, so this also shows that the first cleaned up after
    // itself.
    EXPECT_FALSE(applications_menu_has_entry()) << c.what;
    EXPECT_EQ(add_to_applications_menu("/opt/korvo/KorvoLauncher", "PNG bytes"), "") << c.what;
    EXPECT_TRUE(applications_menu_has_entry()) << c.what;
    EXPECT_EQ(read_text_file(icon), "PNG bytes") << c.what;
    EXPECT_EQ(line_of(read_text_file(entry), "Icon"), icon.string()) << c.what;
    EXPECT_EQ(line_of(read_text_file(entry), "Exec"), "\"/opt/korvo/KorvoLauncher\"") << c.what;
    EXPECT_EQ(remove_from_applications_menu(), "") << c.what;
    EXPECT_FALSE(fs::exists(entry) || fs::exists(icon)) << c.what;
    EXPECT_TRUE(fs::exists(c.expected / "applications/other.desktop")) << c.what;
    EXPECT_EQ(remove_from_applications_menu(), "") << c.what << ": nothing to remove is no failure";
  }
}

TEST(DesktopEntry, refreshed_only_when_its_launcher_was_moved_away) {
  TempFolder dir;
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  const fs::path entry = dir / "data/applications/korvo-recomp-launcher.desktop";
  const fs::path old_place = dir / "old/KorvoLauncher", new_place = dir / "new/KorvoLauncher";
  EXPECT_FALSE(refresh_moved_applications_menu_entry(new_place, "icon")) << "no entry: none is made";
  EXPECT_FALSE(fs::exists(entry));

  fs::create_directories(old_place.parent_path());
  // The old launcher has to exist as a file, because an entry counts as current while the program
  // it names is still there.
  write_text_file(old_place, "launcher");
  ASSERT_EQ(add_to_applications_menu(old_place, "icon"), "");
  EXPECT_FALSE(refresh_moved_applications_menu_entry(new_place, "icon")) << "another copy while the first stands";
  EXPECT_EQ(desktop_entry_launcher(read_text_file(entry)), old_place);

  // Now the entry points at nothing, so it may be rewritten for the new place.
  fs::remove(old_place);
  EXPECT_TRUE(refresh_moved_applications_menu_entry(new_place, "icon"));
  EXPECT_EQ(desktop_entry_launcher(read_text_file(entry)), new_place);

  // Same file name but different content: an entry this program did not write must stay as it is,
  // although its command leads nowhere here.
  write_text_file(entry, "[Desktop Entry]\nExec=someone-else\n");
  EXPECT_FALSE(refresh_moved_applications_menu_entry(old_place, "icon")) << "an entry of another hand";
  EXPECT_EQ(read_text_file(entry), "[Desktop Entry]\nExec=someone-else\n");
}

}  // namespace
