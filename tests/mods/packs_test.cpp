/*
 * Checks how the Packs folder below a game root is read: its text packs, replacement textures,
 * their count and their decoding, and the lookup of asset files. Each test lays out files in a
 * temporary root and passes that root to free functions, which look at the disk. The one state
 * carried between calls is the TextureCount cache, which the caller owns and must mark invalid
 * when files change under the same root.
 */
#include "mods/packs.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Packs, text_packs_are_the_txt_files_of_lang_sorted) {
  TempFolder root;
  EXPECT_TRUE(rebuild_text_pack_list(root.path()).empty());
  // Only the two .txt files directly in lang qualify: README.md has another extension, old.TXT
  // differs in case and x.txt lies in a subfolder. The result drops the extension and is sorted,
  // so de-CH comes before pt-BR although it was written later.
  for (const char* name : {"pt-BR.txt", "README.md", "old.TXT", "de-CH.txt", "sub/x.txt"})
    write_text_file(root / "Packs" / "lang" / name, "x");
  EXPECT_EQ(rebuild_text_pack_list(root.path()), (std::vector<std::string>{"de-CH", "pt-BR"}));
}

TEST(Packs, replacements_match_by_key_and_dash) {
  TempFolder root;
  const fs::path replacements = root / "Packs" / "replacements";
  fs::create_directories(replacements);
  EXPECT_FALSE(has_texture_pack(root.path()));
  // The two questions differ in strictness: this file makes a texture pack present, but without a
  // dash after the key it replaces nothing.
  write_text_file(replacements / "7a03b91e0f47047c.png", "no dash");
  EXPECT_TRUE(has_texture_pack(root.path()));
  EXPECT_EQ(find_replacement_file(root.path(), "7a03b91e0f47047c"), fs::path());
  write_text_file(replacements / "7a03b91e0f47047c-title.PNG", "upper case");
  EXPECT_EQ(find_replacement_file(root.path(), "7a03b91e0f47047c"), fs::path()) << "the extension is case-sensitive";
  // Removed first: where names ignore case (Windows) the new file would keep the old name's case.
  fs::remove(replacements / "7a03b91e0f47047c-title.PNG");
  write_text_file(replacements / "7a03b91e0f47047c-title.png", "x");
  EXPECT_EQ(find_replacement_file(root.path(), "7a03b91e0f47047c"), replacements / "7a03b91e0f47047c-title.png");

  EXPECT_FALSE(hd_textures_present(root.path()));
  for (std::string_view key : hd_texture_keys) write_text_file(replacements / (std::string(key) + "-a.PNG"), "x");
  EXPECT_TRUE(hd_textures_present(root.path())) << "any extension counts for presence";
}

TEST(Packs, textures_are_counted_in_every_folder_below_in_any_case_and_a_link_loop_ends) {
  TempFolder root;
  const fs::path replacements = root / "Packs" / "replacements";
  // Starts as true so that the check below proves the function itself sets it to false.
  bool capped = true;
  EXPECT_EQ(count_textures(root.path(), capped), 0u) << "no folder yet";
  EXPECT_FALSE(capped);
  for (const char* name : {"a-1.png", "b-2.DDS", "sub/deeper/c-3.Png", "notes.txt", "d.png.bak", "e.jpg"})
    write_text_file(replacements / name, "x");
  // A folder with a texture's name must not be counted, so the total stays 3: a-1.png, b-2.DDS and
  // c-3.Png.
  fs::create_directories(replacements / "folder.png");
  // Where links cannot be made (Wine), the loop is left out and the count is the same.
  std::error_code no_links;
  // The link leads back to a folder above it. A walk that followed it would go round again and
  // count the same textures more than once.
  fs::create_directory_symlink(replacements, replacements / "sub" / "loop", no_links);
  EXPECT_EQ(count_textures(root.path(), capped), 3u);
  EXPECT_FALSE(capped);

  TextureCount cache;
  EXPECT_EQ(texture_count_text(texture_count(root.path(), cache)), "3 textures are installed (Packs/replacements).");
  fs::remove(replacements / "a-1.png");
  fs::remove(replacements / "b-2.DDS");
  // The cache cannot notice the two removals by itself; clearing valid forces a new count, 3 - 2 =
  // 1.
  cache.valid = false;
  EXPECT_EQ(texture_count_text(texture_count(root.path(), cache)), "1 texture is installed (Packs/replacements).");
  TempFolder other;
  // valid is not cleared here: the change of root alone must make the cached count unusable.
  EXPECT_EQ(texture_count_text(texture_count(other.path(), cache)), "No texture pack installed.") << "another root";
}

TEST(Packs, load_replacement_image_decodes_to_rgba) {
  TempFolder root;
  // The file name has to start with the value of header_texture_key, the key the loads below ask
  // for.
  const fs::path file = root / "Packs" / "replacements" / "4c912549c69df556-hero.png";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(run_shell("convert -size 3x2 xc:'rgb(10,20,30)' " + shell_quote(file.string())), 0);
  Image image = load_replacement_image(root.path(), header_texture_key);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  // 3 x 2 pixels at 4 bytes each make 24. The colour is given without alpha, so the decoder must
  // fill in 255.
  ASSERT_EQ(image.pixels.size(), 24u);
  EXPECT_EQ(image.pixels[0], 10);
  EXPECT_EQ(image.pixels[1], 20);
  EXPECT_EQ(image.pixels[2], 30);
  EXPECT_EQ(image.pixels[3], 255);
  write_text_file(file, "not a picture");
  EXPECT_TRUE(load_replacement_image(root.path(), header_texture_key).empty());
}

// The same name is put first in Packs and then in assets, both below the root: Packs serves while
// it is alone, and assets wins once it has the file. A name found in neither gives an empty path.
TEST(Packs, assets_beside_the_program_come_before_the_roots) {
  TempFolder root;
  write_text_file(root / "Packs" / "logo-1024.png", "x");
  EXPECT_EQ(find_asset_file(root.path(), "logo-1024.png"), root / "Packs" / "logo-1024.png");
  write_text_file(root / "assets" / "logo-1024.png", "x");
  EXPECT_EQ(find_asset_file(root.path(), "logo-1024.png"), root / "assets" / "logo-1024.png");
  EXPECT_EQ(find_asset_file(root.path(), "fonts/Cinzel.ttf"), fs::path());
}

}  // namespace
