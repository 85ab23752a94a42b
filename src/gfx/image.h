// Images in memory as 8-bit RGBA, loading them from PNG and JPEG files and bytes (stb_image) and writing
// them as PNG (stb_image_write). The window's textures and the Steam pictures are drawn from these.
// Every load is bounded: a file is decoded only as the kind its name says, and only when its bytes keep
// within the limits of image_limits.h, so no picture can hold the caller for long or take much memory.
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

// The kinds of picture the launcher decodes.
enum class ImageKind { None, Png, Jpeg };

// No picture of more pixels than this is decoded (a 4096 x 4096 RGBA image holds 64 MiB).
inline constexpr std::size_t max_image_pixels = std::size_t(4096) * 4096;

// The kind a file's name says: ".png" a PNG, ".jpg" or ".jpeg" a JPEG, in any case; None for any other.
ImageKind image_kind_of(const std::filesystem::path& path);

// The image in the file, converted to RGBA; an empty image when it cannot be read, its bytes are not of
// the kind its name says, it has more than max_pixels or it breaks a limit of image_limits.h.
Image load_image_file(const std::filesystem::path& path, std::size_t max_pixels = max_image_pixels);
// The same for an encoded picture of the given kind held in memory.
Image load_image_memory(std::string_view bytes, ImageKind kind = ImageKind::Png,
                        std::size_t max_pixels = max_image_pixels);

// Writes the image as a PNG file through a temporary file and a rename; false when it is empty or the
// file cannot be written.
bool export_image(const Image& image, const std::filesystem::path& path);
// The image as the bytes of a PNG file, as export_image writes it; false when it is empty or cannot be encoded.
bool encode_png(const Image& image, std::string& png);
