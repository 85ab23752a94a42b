// The Steam pictures as --steam-art writes them on a machine without a display: from the launcher's
// logo and title, or from HD pack textures that Pillow writes; read back with Pillow and stb_image.
#include "steam/steam_artwork.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

#include "gfx/image_ops.h"
#include "mods/packs.h"
#include "support/test_support.h"

std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ')';
}

namespace {

const char* const picture_names[] = {"1p.png", "1.png", "1_hero.png", "1_logo.png"};
const std::string logo_position =
    R"({"nVersion":1,"logoPosition":{"pinnedPosition":"BottomLeft","nWidthPct":90,"nHeightPct":100}})";

struct WayResult {
  int code = -1;
  std::string out, err;
};

// The built launcher with --steam-art, no display and the given game root.
WayResult run_steam_art(const fs::path& root, const fs::path& folder, const std::string& more = "") {
  TempFolder logs;
  WayResult result;
  result.code =
      run_shell("env -u DISPLAY -u WAYLAND_DISPLAY -u BRNX_SETTINGS BRNX_ROOT=" + program_argument(root) + " " +
                program_runner() + shell_quote(launcher_program().string()) + " --steam-art " +
                program_argument(folder) + more + " >" + shell_quote((logs / "out").string()) + " 2>" +
                shell_quote((logs / "err").string()));
  result.out = read_text_file(logs / "out");
  result.err = read_text_file(logs / "err");
  std::erase(result.out, '\r');  // a Windows program ends its console lines in CR LF
  std::erase(result.err, '\r');
  return result;
}

// Textures written by Pillow into Packs/replacements, one line per texture:
// "LETTER KIND WIDTH HEIGHT R G B A", KIND flat (one colour), text (not a picture), empty (a PNG of
// 0 x 0 pixels, written by hand since Pillow refuses it) or grey (an 8-bit grey PNG, for huge sizes).
void write_textures(const fs::path& root, const std::vector<std::string>& lines) {
  static const std::map<char, std::string_view> keys = {
      {'A', hd_texture_keys[0]}, {'B', hd_texture_keys[1]}, {'C', hd_texture_keys[2]}, {'D', hd_texture_keys[3]},
      {'E', hd_texture_keys[4]}, {'F', hd_texture_keys[5]}, {'G', header_texture_key}};
  const fs::path folder = root / "Packs" / "replacements";
  fs::create_directories(folder);
  std::string textures_list;
  for (const std::string& line : lines) textures_list += std::string(keys.at(line[0])) + line.substr(1) + "\n";
  write_text_file(folder / "textures_list.txt", textures_list);
  const char* script = R"(
import struct, sys, zlib
from PIL import Image
folder = sys.argv[1]
for line in open(folder + '/textures_list.txt'):
    key, kind, w, h, r, g, b, a = line.split()
    w, h, colour = int(w), int(h), (int(r), int(g), int(b), int(a))
    path = folder + '/' + key + '-texture.png'
    if kind == 'flat':
        Image.new('RGBA', (w, h), colour).save(path)
    elif kind == 'grey':
        Image.new('L', (w, h), colour[0]).save(path)
    elif kind == 'text':
        open(path, 'w').write('not a picture\n')
    elif kind == 'empty':
        def chunk(name, data):
            return struct.pack('>I', len(data)) + name + data + struct.pack('>I', zlib.crc32(name + data))
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 0, 0, 8, 6, 0, 0, 0))
        open(path, 'wb').write(png + chunk(b'IDAT', zlib.compress(b'')) + chunk(b'IEND', b''))
)";
  ASSERT_EQ(run_shell("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(folder.string())), 0);
  fs::remove(folder / "textures_list.txt");
}

// Each picture's size and mode as Pillow reads it: "1p.png 600x900 RGBA\n..."; a missing file shows as "-".
std::string pillow_sizes(const fs::path& folder) {
  const char* script = R"(
import os, sys
from PIL import Image
for name in sys.argv[2:]:
    path = os.path.join(sys.argv[1], name)
    if not os.path.exists(path):
        print(name, '-'); continue
    with Image.open(path) as image:
        print(name, '%dx%d' % image.size, image.mode)
)";
  std::string out;
  std::string command = "/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(folder.string());
  for (const char* name : picture_names) command += std::string(" ") + name;
  run_shell(command, &out);
  return out;
}

std::string sizes(const char* logo) {
  return std::string("1p.png 600x900 RGBA\n1.png 920x430 RGBA\n1_hero.png 1920x620 RGBA\n1_logo.png ") + logo +
         " RGBA\n";
}

// The HD pack whose pictures can be worked out by hand: flat textures of known colours.
const std::vector<std::string> flat_hd_pack = {
    "A flat 60 90 0 0 0 0",          // transparent: B stays as it is
    "B flat 30 45 100 150 200 128",  // alpha doubled to 255, colours x 1.3: (130, 195, 255)
    "C flat 400 216 50 60 70 255",   // 8 rows off each end, colours x 1.7: (85, 102, 119)
    "D flat 1000 400 220 200 90 255", "E flat 100 300 10 200 10 128", "F flat 100 300 200 10 10 128",
};

TEST(SteamArtworkWay, the_launchers_pictures_go_into_a_new_folder_without_a_display) {
  TempFolder root;
  const fs::path grid = root / "new" / "grid";
  const WayResult result = run_steam_art(root.path(), grid);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "written\n");
  EXPECT_EQ(pillow_sizes(grid), sizes("1200x400"));
  EXPECT_FALSE(fs::exists(grid / "1.json")) << "the logo position belongs to the HD pack's pictures";

  const Image portrait = load_image_file(grid / "1p.png");
  ASSERT_EQ(portrait.width, 600);
  EXPECT_EQ(get_pixel(portrait, 5, 0), (Color{58, 14, 14, 255}));
  EXPECT_EQ(get_pixel(portrait, 595, 899), (Color{21, 21, 23, 255}));
  // Each row of the gradient is one colour, except where the logo and the title were drawn.
  auto changed = [&](int x, int y) { return get_pixel(portrait, x, y) != get_pixel(portrait, 0, y); };
  int title_left = 600, title_right = -1, solid_title = 0, shadow = 0;
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 600; ++x) {
      const bool in_logo = x >= 80 && x < 520 && y >= 150 && y < 590;
      const bool in_title = y >= 640 && y < 640 + 56 + 3;
      if (!in_logo && !in_title) {
        ASSERT_FALSE(changed(x, y)) << x << "," << y;
      } else if (in_title && changed(x, y)) {
        title_left = std::min(title_left, x);
        title_right = std::max(title_right, x);
        const Color c = get_pixel(portrait, x, y), ground = get_pixel(portrait, 0, y);
        solid_title += c == Color{236, 230, 218, 255};
        shadow += c.r + 10 < ground.r && c.g + 4 < ground.g;
      }
    }
  EXPECT_TRUE(changed(300, 370)) << "the seal's middle";
  EXPECT_TRUE(changed(300, 165)) << "its gold ring near the top of the square";
  EXPECT_GT(solid_title, 100);
  EXPECT_GT(shadow, 100);
  // Centred: the shadow reaches 3 pixels further right than the letters.
  EXPECT_NEAR((title_left + title_right - 3) / 2.0, 300, 2.0) << title_left << " to " << title_right;

  const Image logo = load_image_file(grid / "1_logo.png");
  ASSERT_EQ(logo.width, 1200);
  for (auto [x, y] : {std::pair{0, 0}, {1199, 0}, {0, 399}, {1199, 399}, {415, 200}, {1199, 180}})
    EXPECT_EQ(get_pixel(logo, x, y).a, 0) << x << "," << y;
  EXPECT_EQ(get_pixel(logo, 200, 200).a, 255);
  int letters = 0;
  for (int y = 140; y < 140 + 88; ++y)
    for (int x = 430; x < 1200; ++x) letters += get_pixel(logo, x, y) == Color{236, 230, 218, 255};
  EXPECT_GT(letters, 200);
}

TEST(SteamArtworkWay, the_hd_pack_gives_its_own_pictures_and_the_logo_position) {
  TempFolder root;
  write_textures(root.path(), flat_hd_pack);
  const fs::path grid = root / "grid";
  const WayResult result = run_steam_art(root.path(), grid);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(pillow_sizes(grid), sizes("1200x480")) << "D of 1000 x 400 at 1200 wide";
  EXPECT_EQ(read_text_file(grid / "1.json"), logo_position);
  EXPECT_EQ(logo_position.size(), 93u);

  // Between F (right edge at 290) and E (from 310) the portrait shows B darkened by rows:
  // 70/255 towards (7, 7, 7) on the first row, 30/255 on the last.
  const Image portrait = load_image_file(grid / "1p.png");
  EXPECT_EQ(get_pixel(portrait, 300, 0), (Color{96, 143, 186, 255}));
  EXPECT_EQ(get_pixel(portrait, 300, 899), (Color{115, 172, 225, 255}));
  EXPECT_EQ(get_pixel(portrait, 200, 899), (Color{200, 10, 10, 255})) << "F, its alpha doubled";
  EXPECT_EQ(get_pixel(portrait, 94, 899), (Color{115, 172, 225, 255})) << "F is 195 wide, left of 290";
  EXPECT_EQ(get_pixel(portrait, 400, 899), (Color{10, 200, 10, 255})) << "E";
  EXPECT_EQ(get_pixel(portrait, 300, 100), (Color{220, 200, 90, 255})) << "D at the top";

  const Image wide = load_image_file(grid / "1.png");
  EXPECT_EQ(get_pixel(wide, 5, 0), (Color{57, 68, 79, 255}));
  EXPECT_EQ(get_pixel(wide, 5, 429), (Color{66, 79, 92, 255}));
  EXPECT_EQ(get_pixel(wide, 460, 215), (Color{220, 200, 90, 255})) << "D in the middle";
  const Image hero = load_image_file(grid / "1_hero.png");
  for (auto [x, y] : {std::pair{0, 0}, {960, 310}, {1919, 619}})
    EXPECT_EQ(get_pixel(hero, x, y), (Color{85, 102, 119, 255})) << "C, not darkened";
  EXPECT_EQ(get_pixel(load_image_file(grid / "1_logo.png"), 600, 240), (Color{220, 200, 90, 255}));
}

TEST(SteamArtworkWay, textures_that_cannot_be_drawn_from_count_as_missing) {
  struct Case {
    const char* what;
    std::string texture;  // replaces that letter of the flat pack; empty: the letter is left out
    char letter;
    const char* logo;  // the logo picture's size: 1200x400 is the launcher's own
  } cases[] = {
      {"five of six", "", 'F', "1200x400"},
      {"not a picture", "D text 1 1 0 0 0 0", 'D', "1200x400"},
      {"0 x 0", "D empty 0 0 0 0 0 0", 'D', "1200x400"},
      {"16384 x 16384", "D grey 16384 16384 255 0 0 0", 'D', "1200x400"},
      {"fully transparent", "E flat 50 50 200 200 200 0", 'E', "1200x400"},
      {"a logo too dark to keep", "D flat 50 50 6 6 6 255", 'D', "1200x400"},
      {"too low for the 8-row trim", "C flat 1 1 50 60 70 255", 'C', "1200x400"},
      {"a strip whose copy would be too large", "E flat 4096 1 10 200 10 255", 'E', "1200x400"},
      {"1 x 1 is still a logo", "D flat 1 1 220 200 90 255", 'D', "1200x1200"},
  };
  for (const Case& c : cases) {
    TempFolder root;
    std::vector<std::string> pack;
    for (const std::string& line : flat_hd_pack)
      if (line[0] != c.letter)
        pack.push_back(line);
      else if (!c.texture.empty())
        pack.push_back(c.texture);
    write_textures(root.path(), pack);
    const WayResult result = run_steam_art(root.path(), root / "grid");
    EXPECT_EQ(result.code, 0) << c.what << ": " << result.err;
    EXPECT_EQ(pillow_sizes(root / "grid"), sizes(c.logo)) << c.what;
    EXPECT_EQ(fs::exists(root / "grid" / "1.json"), std::string_view(c.logo) != "1200x400") << c.what;
  }
}

TEST(SteamArtworkWay, a_texture_g_is_the_dimmed_background_of_the_launchers_pictures) {
  TempFolder root;
  write_textures(root.path(), {"G flat 64 32 200 100 50 255"});
  ASSERT_EQ(run_steam_art(root.path(), root / "grid").code, 0);
  // Brightness -45, then the tint (255, 225, 215): (155, 55, 5) x (1, 225/255, 215/255).
  const Image hero = load_image_file(root / "grid" / "1_hero.png");
  EXPECT_EQ(get_pixel(hero, 0, 0), (Color{155, 48, 4, 255}));
  EXPECT_EQ(get_pixel(hero, 1919, 619), (Color{155, 48, 4, 255}));
}

TEST(SteamArtworkWay, a_grid_folder_that_cannot_be_written_fails_with_the_folder_named) {
  TempFolder dir;
  SmallDisk disk(dir / "ro", "size=1m,ro");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.refusal();
  struct Case {
    const char* what;
    fs::path grid;
    void (*prepare)(const fs::path& grid);
    int pictures_left;  // the pictures that are still written beside the one that fails
  } cases[] = {
      {"a file where the folder belongs", dir / "file", [](const fs::path& g) { write_text_file(g, "x"); }, 0},
      {"a read-only disk", dir / "ro" / "grid", [](const fs::path&) {}, 0},
      {"a folder where a picture belongs", dir / "taken",
       [](const fs::path& g) { write_text_file(g / "1.png" / "keep", "x"); }, 3},
  };
  for (const Case& c : cases) {
    c.prepare(c.grid);
    const WayResult result = run_steam_art(dir.path(), c.grid);
    EXPECT_EQ(result.code, 1) << c.what;
    EXPECT_EQ(result.err, "the pictures could not be written to " + c.grid.string() + "\n") << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    int written = 0;
    for (const char* name : picture_names) written += fs::is_regular_file(c.grid / name);
    EXPECT_EQ(written, c.pictures_left) << c.what;
  }
  EXPECT_EQ(read_text_file(dir / "taken" / "1.png" / "keep"), "x");
  EXPECT_FALSE(fs::exists(dir / "taken" / "1.png.tmp")) << "the failed picture's temporary file is removed";
}

TEST(SteamArtworkWay, with_play_the_game_runs_to_its_end_before_the_pictures_are_drawn) {
  TempFolder root;
  install_fake_game(root.path());
  const WayResult result = run_steam_art(root.path(), root / "grid", " --play");
  ASSERT_EQ(result.code, 0) << result.err;
  const fs::path record = root / "bin" / "standin-record.txt";
  ASSERT_TRUE(fs::exists(record));
  EXPECT_LE(fs::last_write_time(record), fs::last_write_time(root / "grid" / "1p.png"));
}

TEST(SteamArtwork, the_writer_names_the_files_after_the_id_and_finds_the_pack_in_the_game_root) {
  TempFolder root;
  write_textures(root.path(), flat_hd_pack);
  ScopedEnv game_root("BRNX_ROOT", root.path().c_str());
  std::string error;
  ASSERT_TRUE(write_steam_artwork(root / "grid", 4000000007u, error)) << error;
  for (const char* name : {"4000000007p.png", "4000000007.png", "4000000007_hero.png", "4000000007_logo.png"})
    EXPECT_TRUE(fs::is_regular_file(root / "grid" / name)) << name;
  EXPECT_EQ(read_text_file(root / "grid" / "4000000007.json"), logo_position);
  EXPECT_EQ(error, "");
  // Written again over the old files, as when the shortcut is updated.
  write_text_file(root / "grid" / "4000000007.json", "an older and longer position file, to be replaced whole");
  ASSERT_TRUE(write_steam_artwork(root / "grid", 4000000007u, error)) << error;
  EXPECT_EQ(read_text_file(root / "grid" / "4000000007.json"), logo_position);
}

TEST(DarkenRows, rows_are_pulled_towards_near_black_from_top_to_bottom) {
  struct Case {
    int height;
    std::vector<int> rows;  // each row's red, green and blue from a flat 200
  } cases[] = {
      {5, {147, 154, 162, 169, 177}},  // 200 x (1 - c) + 7 x c, c from 70/255 to 30/255, cut off
      {1, {147}},                      // one row takes the top's share
  };
  for (const Case& c : cases) {
    Image image = gen_image_color(3, c.height, {200, 200, 200, 99});
    darken_rows(image, 70 / 255.0f, 30 / 255.0f);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 3; ++x) {
        const int v = c.rows[std::size_t(y)];
        EXPECT_EQ(get_pixel(image, x, y), (Color{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 99})) << y;
      }
  }
}

}  // namespace
