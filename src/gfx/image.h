// Images in memory as 8-bit RGBA, and loading them from files and bytes (PNG, JPEG, BMP... via stb_image).
// The window's textures and the Steam pictures are drawn from these. Depends on nothing but stb.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
  bool empty() const { return pixels.empty(); }
};

// The image in the file, converted to RGBA; an empty image when it cannot be read or decoded.
Image load_image_file(const std::filesystem::path& path);
// The same for an encoded image held in memory.
Image load_image_memory(std::string_view bytes);
