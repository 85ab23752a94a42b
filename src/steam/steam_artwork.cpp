#include "steam/steam_artwork.h"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "game/game_paths.h"
#include "gfx/logo.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "resources/embedded.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view logo_position_json =
    R"({"nVersion":1,"logoPosition":{"pinnedPosition":"BottomLeft","nWidthPct":90,"nHeightPct":100}})";
constexpr Color backdrop_top{58, 14, 14, 255};
constexpr Color backdrop_bottom{21, 21, 23, 255};
constexpr Color black{0, 0, 0, 255};
constexpr std::string_view background_key = header_texture_key;

std::string not_written(const fs::path& grid_folder) {
  return "the pictures could not be written to " + path_to_utf8(grid_folder);
}

Image load_texture(const fs::path& root, std::string_view key) {
  const fs::path file = find_replacement_file(root, key);
  return file.empty() ? Image{} : load_image_file(file, std::size_t(max_texture_pixels));
}

bool fits(std::int64_t width, std::int64_t height) { return width * height <= max_texture_pixels; }

Rect whole(const Image& image) { return {0, 0, float(image.width), float(image.height)}; }

// The texture scaled to cover the whole canvas, keeping its shape; share_x and share_y place the cut
// (0.5: centred).
void cover(Image& canvas, const Image& texture, float share_x, float share_y) {
  const float width = float(canvas.width), height = float(canvas.height);
  const float s = std::max(width / float(texture.width), height / float(texture.height));
  const Rect source{(float(texture.width) - width / s) * share_x, (float(texture.height) - height / s) * share_y,
                    width / s, height / s};
  image_draw(canvas, texture, source, whole(canvas), white);
}

// A copy of the texture at width x height, blended in with its top left corner at (x, y).
void draw_resized(Image& canvas, const Image& texture, int width, int height, int x, int y) {
  Image copy = image_copy(texture);
  image_resize(copy, width, height);
  image_draw(canvas, copy, whole(copy), {float(x), float(y), float(width), float(height)}, white);
}

// The other side of a copy resized to `side` along one edge, in the texture's proportions (integer
// division, at least 1). Wide enough for a strip of a texture: fits() decides before it is drawn.
std::int64_t proportional(int side, int along, int across) {
  return std::max<std::int64_t>(1, std::int64_t(across) * side / along);
}

void double_alpha(Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    image.pixels[i] = std::uint8_t(std::min(2 * image.pixels[i], 255));
}

// Colours times tenths (13 for 1.3) held to 255, and every pixel opaque.
void brighten_opaque(Image& image, int tenths) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c)
      image.pixels[i + c] = std::uint8_t(std::min(image.pixels[i + c] * tenths / 10, 255));
    image.pixels[i + 3] = 255;
  }
}

// The logo texture's dark ground becomes transparent.
void alpha_from_brightness(Image& image) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const int brightest = std::max({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
    image.pixels[i + 3] = std::uint8_t(std::clamp((brightest - 6) * 16, 0, 255));
  }
}

// The alpha crop; a texture with nothing above the threshold is left with nothing at all.
void alpha_crop_or_clear(Image& image, float threshold) {
  const Rect border = image_alpha_border(image, threshold);
  if (border.width > 0)
    image_crop(image, border);
  else
    image = {};
}

enum Texture { A, B, C, D, E, F };
using HdTextures = std::array<Image, 6>;

// Prepares the six textures as the pictures use them; false when one is missing or its preparation
// leaves it empty or too large to draw.
bool prepare_hd_textures(HdTextures& t) {
  if (std::any_of(t.begin(), t.end(), [](const Image& image) { return image.empty(); })) return false;
  double_alpha(t[A]);
  double_alpha(t[B]);
  image_resize(t[B], t[A].width, t[A].height);
  image_draw(t[B], t[A], whole(t[A]), whole(t[B]), white);
  brighten_opaque(t[B], 13);

  double_alpha(t[C]);
  image_crop(t[C], {0, 8, float(t[C].width), float(t[C].height - 16)});
  brighten_opaque(t[C], 17);

  alpha_from_brightness(t[D]);
  alpha_crop_or_clear(t[D], 0.02f);
  for (Texture side : {E, F}) {
    double_alpha(t[side]);
    alpha_crop_or_clear(t[side], 0.06f);
  }
  if (std::any_of(t.begin(), t.end(), [](const Image& image) { return image.empty(); })) return false;
  // The largest copy made of each of D, E and F; the others are smaller, so every side drawn fits an int.
  return fits(proportional(585, t[F].height, t[F].width), 585) &&
         fits(proportional(600, t[E].height, t[E].width), 600) &&
         fits(1200, proportional(1200, t[D].width, t[D].height));
}

std::string id_file(std::string_view id_text, std::string_view suffix) {
  return std::string(id_text) + std::string(suffix);
}

// Runs the jobs side by side, each on a thread of its own, and returns when all have ended; a job whose
// thread cannot be started runs on the calling thread. The pictures share only what they read.
void run_together(const std::vector<std::function<void()>>& jobs) {
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  for (const std::function<void()>& job : jobs) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// One picture drawn and encoded; `png` is that picture's own result (empty when it could not be drawn or
// encoded), so the jobs share nothing.
struct Picture {
  std::string file_name;
  std::function<Image()> draw;
  std::string png;
};

// Draws and encodes the pictures side by side.
void draw_pictures(std::vector<Picture>& pictures) {
  std::vector<std::function<void()>> jobs;
  for (Picture& picture : pictures)
    jobs.push_back([&picture] {
      if (!encode_png(picture.draw(), picture.png)) picture.png.clear();
    });
  run_together(jobs);
}

// Moves what was drawn into `drawn`; false when any picture is missing.
bool take_pictures(std::vector<Picture>& pictures, DrawnArtwork& drawn) {
  bool all = true;
  for (Picture& picture : pictures) {
    if (picture.png.empty()) all = false;
    else drawn.files.emplace_back(std::move(picture.file_name), std::move(picture.png));
  }
  return all;
}

}  // namespace

void darken_rows(Image& image, float top, float bottom) {
  for (int y = 0; y < image.height; ++y) {
    const float c = image.height > 1 ? top + float(y) * (bottom - top) / float(image.height - 1) : top;
    std::uint8_t* row = &image.pixels[std::size_t(y) * std::size_t(image.width) * 4];
    for (int x = 0; x < image.width; ++x)
      for (int channel = 0; channel < 3; ++channel) {
        std::uint8_t& value = row[std::size_t(x) * 4 + std::size_t(channel)];
        value = std::uint8_t(float(value) * (1 - c) + 7 * c);
      }
  }
}

Image make_backdrop(const Image& background, int width, int height) {
  Image backdrop = gen_image_gradient_linear(width, height, 0, backdrop_top, backdrop_bottom);
  if (background.empty()) return backdrop;
  cover(backdrop, background, 0.5f, 0.55f);
  image_color_brightness(backdrop, -45);
  image_color_tint(backdrop, {255, 225, 215, 255});
  return backdrop;
}

void draw_title(const Font& font, Image& image, float x, float y, float size) {
  // The line is set and scaled once in white; its shadow and its colour are tinted copies of it.
  const Image line = image_text_ex(font, steam_title, size, size * 0.05f, white);
  const Rect all = whole(line);
  image_draw(image, line, all, {x + 3, y + 3, all.width, all.height}, {0, 0, 0, 200});
  image_draw(image, line, all, {x, y, all.width, all.height}, {236, 230, 218, 255});
}

void export_and_free(Image& image, const fs::path& grid_folder, std::string_view file_name, bool& all_written) {
  if (!export_image(image, grid_folder / path_from_utf8(file_name))) all_written = false;
  image = {};
}

namespace {

Image hd_portrait(const HdTextures& t) {
  Image portrait = gen_image_color(600, 900, black);
  cover(portrait, t[B], 0.45f, 0);
  darken_rows(portrait, 70 / 255.0f, 30 / 255.0f);
  const int f_width = int(proportional(585, t[F].height, t[F].width));
  draw_resized(portrait, t[F], f_width, 585, 290 - f_width, 900 - 585);
  draw_resized(portrait, t[E], int(proportional(600, t[E].height, t[E].width)), 600, 310, 900 - 600);
  draw_resized(portrait, t[D], 540, int(proportional(540, t[D].width, t[D].height)), (600 - 540) / 2, 36);
  return portrait;
}

Image hd_wide(const HdTextures& t) {
  Image wide = gen_image_color(920, 430, black);
  cover(wide, t[C], 0.5f, 0.5f);
  darken_rows(wide, 90 / 255.0f, 60 / 255.0f);
  const int height = int(proportional(500, t[D].width, t[D].height));
  draw_resized(wide, t[D], 500, height, (920 - 500) / 2, (430 - height) / 2);
  return wide;
}

Image hd_hero(const HdTextures& t) {
  Image hero = gen_image_color(1920, 620, black);
  cover(hero, t[C], 0.5f, 0.45f);
  return hero;
}

Image hd_logo(const HdTextures& t) {
  Image logo = image_copy(t[D]);
  image_resize(logo, 1200, int(proportional(1200, t[D].width, t[D].height)));
  return logo;
}

// What the launcher's own pictures are drawn from.
struct LauncherArt {
  const Image& logo;
  const Image& background;  // empty: the plain gradient
  const Font& font;
};

Image launcher_portrait(const LauncherArt& art) {
  Image portrait = make_backdrop(art.background, 600, 900);
  image_draw(portrait, art.logo, whole(art.logo), {80, 150, 440, 440}, white);
  const float title_width = measure_text_ex(art.font, steam_title, 56, 2.8f).width;
  draw_title(art.font, portrait, (600 - title_width) * 0.5f, 640, 56);
  return portrait;
}

Image launcher_wide(const LauncherArt& art) {
  Image wide = make_backdrop(art.background, 920, 430);
  image_draw(wide, art.logo, whole(art.logo), {40, 45, 340, 340}, white);
  draw_title(art.font, wide, 400, 180, 54);
  return wide;
}

Image launcher_logo(const LauncherArt& art) {
  Image picture = gen_image_color(1200, 400, blank);
  image_draw(picture, art.logo, whole(art.logo), {0, 0, 400, 400}, white);
  draw_title(art.font, picture, 430, 140, 88);
  return picture;
}

}  // namespace

namespace {

// The four pictures from the HD pack; false when its six textures are not all there and usable.
bool draw_hd_pack_pictures(const fs::path& root, std::string_view id_text, DrawnArtwork& drawn) {
  HdTextures t;
  std::vector<std::function<void()>> loads;
  for (std::size_t i = 0; i < t.size(); ++i)
    loads.push_back([&t, &root, i] { t[i] = load_texture(root, hd_texture_keys[i]); });
  run_together(loads);
  if (!prepare_hd_textures(t)) return false;

  std::vector<Picture> pictures = {{id_file(id_text, "p.png"), [&t] { return hd_portrait(t); }},
                                   {id_file(id_text, ".png"), [&t] { return hd_wide(t); }},
                                   {id_file(id_text, "_hero.png"), [&t] { return hd_hero(t); }},
                                   {id_file(id_text, "_logo.png"), [&t] { return hd_logo(t); }}};
  draw_pictures(pictures);
  drawn.complete = take_pictures(pictures, drawn);
  return true;
}

}  // namespace

bool compose_hd_pack_artwork(const fs::path& root, const fs::path& grid_folder, std::string_view id_text,
                             bool& all_written) {
  DrawnArtwork drawn;
  if (!draw_hd_pack_pictures(root, id_text, drawn)) return false;
  std::string ignored;
  if (!write_drawn_artwork(drawn, grid_folder, ignored)) all_written = false;
  return true;
}

DrawnArtwork draw_steam_artwork(const fs::path& root, std::uint32_t id) {
  DrawnArtwork drawn;
  const std::string id_text = std::to_string(id);
  if (draw_hd_pack_pictures(root, id_text, drawn)) {
    drawn.files.emplace_back(id_file(id_text, ".json"), std::string(logo_position_json));
    return drawn;
  }

  Image logo, background;
  Font font;
  run_together({[&] { logo = load_logo_image(root); }, [&] { background = load_texture(root, background_key); },
                [&] { font = load_font_from_memory(cinzel_resource(), 160); }});
  if (logo.empty()) {
    drawn.error_text = "the logo could not be read";
    return drawn;
  }

  const LauncherArt art{logo, background, font};
  std::vector<Picture> pictures = {
      {id_file(id_text, "p.png"), [&art] { return launcher_portrait(art); }},
      {id_file(id_text, ".png"), [&art] { return launcher_wide(art); }},
      {id_file(id_text, "_hero.png"), [&art] { return make_backdrop(art.background, 1920, 620); }},
      {id_file(id_text, "_logo.png"), [&art] { return launcher_logo(art); }}};
  draw_pictures(pictures);
  drawn.complete = take_pictures(pictures, drawn);
  return drawn;
}

bool write_drawn_artwork(const DrawnArtwork& drawn, const fs::path& grid_folder, std::string& error_text) {
  if (!drawn.error_text.empty()) {
    error_text = drawn.error_text;
    return false;
  }
  create_folders(grid_folder);
  bool all_written = drawn.complete;
  for (const auto& [name, bytes] : drawn.files)
    if (!write_file_replacing(grid_folder / path_from_utf8(name), bytes)) all_written = false;
  if (!all_written) error_text = not_written(grid_folder);
  return all_written;
}

bool write_steam_artwork(const fs::path& root, const fs::path& grid_folder, std::uint32_t id, std::string& error_text) {
  return write_drawn_artwork(draw_steam_artwork(root, id), grid_folder, error_text);
}

bool write_steam_artwork(const fs::path& grid_folder, std::uint32_t id, std::string& error_text) {
  return write_steam_artwork(locate_game_paths(exe_folder()).root, grid_folder, id, error_text);
}
