// The export of the save folder onto a memory card, read back by the import and by a second reader
// written from the card format alone (check_card.py), on cards a second writer made (make_card.py).
#include "saves/card_export.h"
#include "saves/memory_card_writer.h"

#include "game/game_paths.h"
#include "platform/files.h"
#include "save_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace fixtures;

namespace {

using Files = std::map<std::string, std::string>;

const std::string script_dir = KORVO_SOURCE_DIR "/tests/saves/";

Files files_in(const fs::path& folder) {
  Files files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = read_text_file(e.path());
  return files;
}

Files card_folder_files(const std::vector<CardFolder>& folders, const std::string& name) {
  Files files;
  for (const CardFolder& f : folders)
    if (f.name == name)
      for (const CardFile& file : f.files) files[file.name] = file.bytes;
  return files;
}

// check_card.py's listing of the card (a line a folder), or its complaint; `extract_to` gets the PAL folder.
struct Checked {
  int code = -1;
  std::string output;
};
Checked check_card(const fs::path& card, const fs::path& extract_to = {}) {
  Checked c;
  std::string command = "/usr/bin/python3 " + shell_quote(script_dir + "check_card.py") + " " + shell_quote(card.string());
  if (!extract_to.empty()) command += " --extract BESLES-50918 " + shell_quote(extract_to.string());
  c.code = run_shell(command + " 2>&1", &c.output);
  return c;
}

class CardExport : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_.root = dir_.path();
    paths_.game_dir = dir_ / "game";
    std::string save = make_save(31);
    set_slot(save, 2, {1, 0, 3, 1, 42, 900});
    refresh_save_checksum(save);
    write_text_file(save_folder() / "BESLES-50918", save);
    write_text_file(save_folder() / "icon.sys", noise(964, 12));
    write_text_file(save_folder() / "view.ico", noise(3000, 13));
    write_text_file(tree_ / "BASLUS-20764" / "BASLUS-20764", noise(9000, 4));
    write_text_file(tree_ / "BASLUS-20764" / "icon.sys", noise(964, 8));
  }
  fs::path save_folder() const { return paths_.game_dir / "mc0" / "BESLES-50918"; }
  // A card of the second writer's from tree_: "" plain, "--ecc" with its error-correcting codes.
  fs::path make_card(const std::string& option) {
    const fs::path card = dir_ / "Mcd001.ps2";
    EXPECT_EQ(run_shell("/usr/bin/python3 " + shell_quote(script_dir + "make_card.py") + " " + shell_quote(card.string()) +
                        " " + shell_quote(tree_.path().string()) + " " + option),
              0);
    return card;
  }

  TempFolder dir_, tree_;
  GamePaths paths_;
};

// The four kinds of card the import reads: with and without spare bytes, holding the game's folder or not.
TEST_F(CardExport, every_kind_of_card_reads_back_the_save_folder_and_keeps_its_other_saves) {
  struct Kind {
    const char* option;
    bool has_folder;
  };
  for (const Kind kind : {Kind{"", false}, Kind{"", true}, Kind{"--ecc", false}, Kind{"--ecc", true}}) {
    SCOPED_TRACE(std::string(kind.option) + (kind.has_folder ? " with the folder" : " without it"));
    fs::remove_all(tree_ / "BESLES-50918");
    if (kind.has_folder) {
      write_text_file(tree_ / "BESLES-50918" / "BESLES-50918", make_save(5));
      write_text_file(tree_ / "BESLES-50918" / "old.ico", noise(20000, 3));  // must not stay behind
    }
    const fs::path card = make_card(kind.option);
    const std::string before = read_text_file(card);
    std::vector<CardFolder> folders_before;
    std::string error;
    ASSERT_TRUE(read_card_saves(card, folders_before, error)) << error;

    CardExportResult result;
    ASSERT_TRUE(export_save_to_card(save_folder(), card, result, error)) << error;
    EXPECT_FALSE(result.created);
    EXPECT_EQ(result.replaced, kind.has_folder);
    EXPECT_EQ(read_text_file(result.backup), before) << "the card as it was, beside it";
    EXPECT_EQ(fs::file_size(card), before.size());
    EXPECT_FALSE(fs::exists(with_suffix(card, ".tmp")));

    std::vector<CardFolder> folders;
    ASSERT_TRUE(read_card_saves(card, folders, error)) << error;
    EXPECT_EQ(card_folder_files(folders, "BESLES-50918"), files_in(save_folder()));
    EXPECT_EQ(card_folder_files(folders, "BASLUS-20764"), card_folder_files(folders_before, "BASLUS-20764"));
    TempFolder imported;
    for (const CardFolder& f : folders)
      if (f.name == "BESLES-50918") {
        ASSERT_TRUE(import_card_folder(f, imported.path(), dir_ / "backups", error)) << error;
      }
    EXPECT_EQ(files_in(imported / "BESLES-50918"), files_in(save_folder()));

    TempFolder extracted;
    const Checked checked = check_card(card, extracted / "out");
    ASSERT_EQ(checked.code, 0) << checked.output;
    EXPECT_EQ(checked.output, "BASLUS-20764: BASLUS-20764 icon.sys\nBESLES-50918: BESLES-50918 icon.sys view.ico\n");
    EXPECT_EQ(files_in(extracted / "out"), files_in(save_folder()));
  }
}

TEST_F(CardExport, a_card_named_anew_is_formatted_and_takes_later_exports) {
  const fs::path card = dir_ / "memcards" / "New.ps2";
  fs::create_directories(card.parent_path());
  bool ok = false;
  EXPECT_EQ(export_card_action(paths_, card, ok), "Exported onto a new memory card, New.ps2.");
  ASSERT_TRUE(ok);
  EXPECT_EQ(fs::file_size(card), 8650752u);
  EXPECT_FALSE(fs::exists(with_suffix(card, ".bak")));
  TempFolder extracted;
  Checked checked = check_card(card, extracted / "out");
  ASSERT_EQ(checked.code, 0) << checked.output;
  EXPECT_EQ(checked.output, "BESLES-50918: BESLES-50918 icon.sys view.ico\n");
  EXPECT_EQ(files_in(extracted / "out"), files_in(save_folder()));

  // Again over the folder it holds, with a smaller set of files: the freed clusters are reused, none leak.
  fs::remove(save_folder() / "view.ico");
  EXPECT_EQ(export_card_action(paths_, card, ok), "Replaced BESLES-50918 on New.ps2 (its copy as it was: New.ps2.bak).");
  ASSERT_TRUE(ok);
  checked = check_card(card);
  ASSERT_EQ(checked.code, 0) << checked.output;
  EXPECT_EQ(checked.output, "BESLES-50918: BESLES-50918 icon.sys\n");
  std::vector<CardFolder> folders;
  std::string error;
  ASSERT_TRUE(read_card_saves(card, folders, error)) << error;
  EXPECT_EQ(card_folder_files(folders, "BESLES-50918"), files_in(save_folder()));
}

TEST_F(CardExport, full_damaged_or_unknown_cards_are_refused_untouched) {
  // Every free cluster marked as the end of a chain of its own: no room left, and the card still reads.
  std::string full = read_text_file(make_card(""));
  for (std::size_t at = 9 * 1024; at < 41 * 1024; at += 4)
    if (full.compare(at, 4, "\xff\xff\xff\x7f") == 0) full.replace(at, 4, "\xff\xff\xff\xff");
  const std::string sound = read_text_file(make_card("--ecc"));
  std::string unknown = sound, truncated = sound.substr(0, sound.size() / 2), broken = sound;
  unknown[40] = unknown[41] = 0;  // page length 0
  // The FAT's last cluster (entries 7936 on, where the second writer starts its chains): each entry
  // links its cluster to itself, so every chain there comes back to where it was.
  for (std::uint32_t k = 0; k < 256; ++k) {
    const std::uint32_t page = 40 * 2 + k / 128, link = 0x80000000u | (7936 + k);
    for (int b = 0; b < 4; ++b) broken[std::size_t(page) * 528 + (k % 128) * 4 + std::size_t(b)] = char(link >> (8 * b));
  }

  // Two files whose chains share their clusters: the reader takes it (each file reads), but freeing one
  // would free the other's clusters too. The icon.sys entry of BASLUS-20764 is given its neighbour's cluster.
  std::string shared = read_text_file(make_card(""));
  const std::size_t icon_entry = shared.find(std::string("icon.sys\0", 9)) - 64;
  shared.replace(icon_entry + 16, 4, shared, icon_entry - 512 + 16, 4);
  std::vector<CardFolder> shared_folders;
  std::string shared_error;
  ASSERT_TRUE(read_card_image(shared, shared_folders, shared_error)) << shared_error;

  struct Case {
    const char* what;
    std::string image, message;
  };
  const Case cases[] = {
      {"chains sharing clusters", shared, "the card image is damaged or incomplete"},
      {"full", full, "the card is full (the save needs "},
      {"unknown page size", unknown, "the card image's format is not one the launcher knows"},
      {"cut short", truncated, "the card image is damaged or incomplete"},
      {"broken chains", broken, "the card image is damaged or incomplete"},
      {"not a card", noise(8650752, 2), "this is not a formatted PS2 memory card image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path card = dir_ / "Bad.ps2";
    write_text_file(card, c.image);
    bool ok = true;
    const std::string status = export_card_action(paths_, card, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(status.rfind("Not exported: " + c.message, 0), 0u) << status;
    EXPECT_EQ(read_text_file(card), c.image);
    EXPECT_FALSE(fs::exists(with_suffix(card, ".bak")));
    EXPECT_FALSE(fs::exists(with_suffix(card, ".tmp")));
    fs::remove(with_suffix(card, ".bak"));
  }

  // Without a save there is nothing to export, and no card is made.
  fs::remove_all(save_folder());
  bool ok = true;
  EXPECT_EQ(export_card_action(paths_, dir_ / "None.ps2", ok), "Not exported: there is no save data to export yet.");
  EXPECT_FALSE(fs::exists(dir_ / "None.ps2"));
}

// --export-card on the built launcher: no question, the status on stdout (stderr on failure), the exit code.
TEST_F(CardExport, the_command_line_way_writes_the_card_without_a_window) {
  ScopedEnv game_root("BRNX_ROOT", dir_.path().c_str());
  ScopedEnv display("DISPLAY", nullptr);
  auto run = [](const fs::path& card, std::string& out) {
    out.clear();
    const int code = run_shell(program_runner() + shell_quote(launcher_program().string()) + " --export-card " +
                                   program_argument(card) + " 2>&1", &out);
    std::erase(out, '\r');
    return code;
  };
  std::string out;
  const fs::path card = dir_ / "Mcd002.ps2";
  EXPECT_EQ(run(card, out), 0);
  EXPECT_EQ(out, "Exported onto a new memory card, Mcd002.ps2.\n");
  EXPECT_EQ(run(card, out), 0);
  EXPECT_EQ(out, "Replaced BESLES-50918 on Mcd002.ps2 (its copy as it was: Mcd002.ps2.bak).\n");
  const Checked checked = check_card(card);
  EXPECT_EQ(checked.output, "BESLES-50918: BESLES-50918 icon.sys view.ico\n");

  write_text_file(dir_ / "text.ps2", "not a card");
  EXPECT_EQ(run(dir_ / "text.ps2", out), 1);
  EXPECT_EQ(out, "Not exported: this is not a formatted PS2 memory card image.\n");

  std::string help;
  EXPECT_EQ(run_shell(program_runner() + shell_quote(launcher_program().string()) + " --help", &help), 0);
  EXPECT_NE(help.find("--export-card CARD"), std::string::npos);
  EXPECT_NE(help.find("--rollback"), std::string::npos);
}

TEST_F(CardExport, the_question_shows_both_sides_saved_games) {
  std::string theirs = make_save(5);
  set_slot(theirs, 1, {1, 0, 2, 0, 10, 100});
  refresh_save_checksum(theirs);
  const CardFolder on_card{"BESLES-50918", {{"icon.sys", "x"}, {"BESLES-50918", theirs}}};
  const std::string question = export_question(paths_, on_card);
  EXPECT_NE(question.find("The card already holds BESLES-50918: slots 1 "), std::string::npos) << question;
  EXPECT_NE(question.find(" 10 %.\nThe save here: slots 2 "), std::string::npos) << question;
  EXPECT_NE(question.find(" 42 %."), std::string::npos) << question;
  EXPECT_EQ(slots_text(summarise_save(make_save(1))), "no saved games");
  EXPECT_EQ(slots_text(summarise_save("short")), "a save file the game calls damaged");
}

}  // namespace
