/*
 * Tests the launcher's command line reader and the start-up clean-up of a flat install folder. The
 * first test passes argument lists through read() and checks the resulting options, including
 * missing values and repeated options. The clean-up tests build small install trees in temporary
 * folders, run clean_up_flat_layout and look at which files are left.
 */
#include "app/command_line.h"
#include "platform/names.h"
#include "app/startup.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Puts a program name in front, since a real argument list has one at index 0; the cases then list
// only what a user would type.
CommandLineOptions read(std::vector<const char*> args) {
  args.insert(args.begin(), "KorvoLauncher");
  return read_command_line(int(args.size()), args.data());
}

TEST(CommandLine, reads_each_option_in_order) {
  EXPECT_FALSE(read({}).play);
  EXPECT_TRUE(read({"--update-now"}).update_now);
  // Options match exactly: another letter case or an attached "=1" leaves the flag unset.
  EXPECT_FALSE(read({"--Update-Now", "--update-now=1"}).update_now);
  EXPECT_EQ(read({"--page", "Steam"}).start_page, "Steam");
  EXPECT_EQ(read({"--page", "steam"}).start_page, "steam") << "kept as written; the frame matches case";
  EXPECT_EQ(read({"--page"}).start_page, "") << "missing value";
  // The last of two repeated options wins.
  EXPECT_EQ(read({"--page", "Saves", "--page", "Game files"}).start_page, "Game files");
  EXPECT_EQ(read({"--steam-art"}).steam_art_folder, fs::path());
  CommandLineOptions art = read({"--steam-art", "/tmp/art", "--play"});
  EXPECT_EQ(art.steam_art_folder, fs::path("/tmp/art"));
  EXPECT_TRUE(art.play);
  // The folder argument is looked at once more as "--page" would be.
  CommandLineOptions odd = read({"--steam-art", "--page", "Graphics"});
  EXPECT_EQ(odd.steam_art_folder, fs::path("--page"));
  EXPECT_EQ(odd.start_page, "Graphics");
  EXPECT_EQ(read({"--install", "/d/brennix.iso"}).install_image, fs::path("/d/brennix.iso"));
  // An unknown argument is passed over and does not stop the ones after it from being read.
  EXPECT_TRUE(read({"unknown", "--help"}).help);
  EXPECT_TRUE(read({"--rollback"}).rollback);
  EXPECT_EQ(read({"--export-card", "/c/Mcd001.ps2"}).export_card, fs::path("/c/Mcd001.ps2"));
  EXPECT_EQ(read({"--export-card"}).export_card, fs::path()) << "missing value";
  CommandLineOptions user = read({"--steam-add", "--steam-user", "1234"});
  EXPECT_TRUE(user.steam_add);
  EXPECT_EQ(user.steam_user, "1234");
  EXPECT_EQ(read({"--steam-user"}).steam_user, "") << "missing value";
}

TEST(Startup, flat_layout_copies_of_bin_files_are_removed) {
  TempFolder dir;
  const std::string library = "libgame" + std::string(library_suffix);
  std::string upper = "LIBUPPER" + std::string(library_suffix);
  // Upper-cases the whole name, suffix included: with a ".so" suffix it becomes "LIBUPPER.SO". The
  // cast is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // All four names lie both in bin and beside it, so only the name can decide which outer copy
  // goes: the game program and the library are removed, the other two stay.
  for (const std::string& name : {std::string(game_program_name), library, upper, std::string("notes.txt")}) {
    write_text_file(dir / "bin" / name, "new");
    write_text_file(dir / name, "old");
  }
  // The launcher has no copy in bin and must survive the clean-up.
  write_text_file(dir / launcher_program_name, "the launcher itself");
  clean_up_flat_layout(dir.path());
  EXPECT_FALSE(fs::exists(dir / game_program_name));
  EXPECT_FALSE(fs::exists(dir / library));
  EXPECT_TRUE(fs::exists(dir / upper)) << "the suffix test is case-sensitive";
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / launcher_program_name));
  EXPECT_TRUE(fs::exists(dir / "bin" / game_program_name));
}

// The library lies in both places, but bin lacks the game program, so the outer copy must stay:
// without that program the bin layout does not count as complete.
TEST(Startup, nothing_is_cleaned_without_the_program_in_bin) {
  TempFolder dir;
  write_text_file(dir / "bin" / "libgame.so", "new");
  write_text_file(dir / "libgame.so", "old");
  clean_up_flat_layout(dir.path());
  EXPECT_TRUE(fs::exists(dir / "libgame.so"));
}

}  // namespace
