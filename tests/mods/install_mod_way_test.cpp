// "--install-mod FILE" on the built launcher: the installer's message on stdout, and the exit code says
// whether something was installed.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallModWay, prints_the_message_and_exits_by_the_outcome) {
  TempFolder root, work;
  ScopedEnv game_root("BRNX_ROOT", root.path().c_str());
  ScopedEnv display("DISPLAY", nullptr);
  write_text_file(work / "source/textures/7a03b91e0f47047c-1.png", "texture");
  write_text_file(work / "source/de.txt", "Hallo");
  ASSERT_EQ(run_shell("cd " + shell_quote((work / "source").string()) + " && zip -q -r ../mods.zip ."), 0);
  write_text_file(work / "notes.7z", "7z");
  write_text_file(work / "broken.zip", "not a zip");

  struct Case {
    fs::path file;
    int exit_code;
    std::string output;
  } cases[] = {
      {work / "mods.zip", 0, "Installed mods.zip: 1 textures, 1 other files.\n"},
      {work / "notes.7z", 1, "Not installed: the launcher takes a .zip, a text pack (.txt) or BRNXHook (.elf).\n"},
      {work / "broken.zip", 1, "Not installed: the zip could not be unpacked.\n"},
      {work / "missing.elf", 1, "Not installed: missing.elf could not be copied.\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    const int status = run_shell(program_runner() + shell_quote(launcher_program().string()) + " --install-mod " +
                                     program_argument(c.file), &out);
    std::erase(out, '\r');  // a Windows program ends its console lines in CR LF
    EXPECT_EQ(status, c.exit_code) << c.file;
    EXPECT_EQ(out, c.output) << c.file;
  }
  EXPECT_EQ(read_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png"), "texture");
  EXPECT_EQ(read_text_file(root / "Packs/lang/de.txt"), "Hallo");

  std::string help;
  EXPECT_EQ(run_shell(program_runner() + shell_quote(launcher_program().string()) + " --help", &help), 0);
  EXPECT_NE(help.find("--install-mod FILE"), std::string::npos);
}

#ifndef _WIN32  // FIFOs and the launcher killed: the Linux build
// A FIFO opened for reading waits for a writer: a mod file is opened without waiting, and refused.
TEST(InstallModWay, a_fifo_named_like_a_mod_is_refused_at_once) {
  TempFolder root, work;
  ScopedEnv game_root("BRNX_ROOT", root.path().c_str());
  ScopedEnv display("DISPLAY", nullptr);
  struct Case {
    const char* name;
    std::string output;
  } cases[] = {
      {"pipe.zip", "Not installed: the zip could not be unpacked.\n"},
      {"pipe.txt", "Not installed: pipe.txt could not be copied.\n"},
      {"pipe.elf", "Not installed: pipe.elf could not be copied.\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run_shell("mkfifo " + shell_quote((work / c.name).string())), 0);
    std::string out;
    // timeout ends a launcher that waits on the FIFO (exit status 124) instead of hanging the test.
    const int status = run_shell("timeout 20 " + shell_quote(launcher_program().string()) + " --install-mod " +
                                     shell_quote((work / c.name).string()), &out);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

// What a killed install left is gone once the launcher starts again, by either way.
TEST(InstallModWay, the_next_start_clears_the_leftovers_of_a_killed_install) {
  TempFolder work;
  write_text_file(work / "notes.7z", "7z");
  for (const char* way : {"--install-mod", "window"}) {
    TempFolder root;
    ScopedEnv game_root("BRNX_ROOT", root.path().c_str());
    ScopedEnv display("DISPLAY", nullptr);  // the window's start then ends at the missing display
    write_text_file(root / "Packs/.incoming/textures/half.png", "half");
    write_text_file(root / "Packs/.download-hdtextures/hdtextures-1.zip.part", "half");
    write_text_file(root / "Packs/.download-retired/retired-1.zip.part", "half");
    write_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png.tmp", "half");
    write_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png", "whole");
    const std::string arguments = way == std::string("window") ? "" : " --install-mod " + shell_quote((work / "notes.7z").string());
    EXPECT_EQ(run_shell("timeout 20 " + shell_quote(launcher_program().string()) + arguments + " >/dev/null 2>&1"), 1) << way;
    EXPECT_FALSE(fs::exists(root / "Packs/.incoming")) << way;
    EXPECT_FALSE(fs::exists(root / "Packs/replacements/7a03b91e0f47047c-1.png.tmp")) << way;
    EXPECT_EQ(read_text_file(root / "Packs/replacements/7a03b91e0f47047c-1.png"), "whole") << way;
    // A job's part cut short is resumed by its next Download; a folder of no job is cleared by the
    // window's start only (a window's download may be under way while a script installs).
    EXPECT_EQ(read_text_file(root / "Packs/.download-hdtextures/hdtextures-1.zip.part"), "half") << way;
    EXPECT_EQ(fs::exists(root / "Packs/.download-retired"), way == std::string("--install-mod")) << way;
  }
}
#endif

}  // namespace
