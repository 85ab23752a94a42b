/*
 * Picks the logo by falling through from one source to the next whenever a picture comes back
 * empty.
 */
#include "gfx/logo.h"

#include "gfx/image_resize.h"

#include "mods/packs.h"
#include "resources/embedded.h"

Image load_logo_image(const std::filesystem::path& root) {
  if (Image built_in = load_image_memory(logo_resource()); !built_in.empty()) return built_in;
  if (std::filesystem::path file = find_asset_file(root, "logo-1024.png"); !file.empty()) return load_image_file(file);
  return {};
}

Image load_window_logo_image(const std::filesystem::path& root) {
  if (Image built_in = load_image_memory(logo_small_resource()); !built_in.empty()) return built_in;
  Image logo = load_logo_image(root);
  // The shape is not kept, so a 1024 x 512 file would come out stretched.
  return logo.empty() ? logo : resize_image(logo, 256, 256);
}
