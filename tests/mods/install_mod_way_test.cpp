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

}  // namespace
