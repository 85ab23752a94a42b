// Images in memory as 8-bit RGBA, loading them from files and bytes (PNG, JPEG, BMP... via stb_image) and
// writing them as PNG (stb_image_write). The window's textures and the Steam pictures are drawn from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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
// As load_image_file, but a picture of more than max_pixels is refused from its header, before it is decoded.
Image load_image_file(const std::filesystem::path& path, std::size_t max_pixels);

// Writes the image as a PNG file through a temporary file and a rename; false when it is empty or the
// file cannot be written.
bool export_image(const Image& image, const std::filesystem::path& path);
// The image as the bytes of a PNG file, as export_image writes it; false when it is empty or cannot be encoded.
bool encode_png(const Image& image, std::string& png);
