#include "gfx/image.h"

#include "gfx/image_limits.h"
#include "platform/files.h"

#include <cstdlib>

namespace {

// The most one buffer of stb's may grow to during the decode running on this thread; 0 for no limit.
// stb grows the buffer it inflates a PNG's data into without bound.
thread_local std::size_t stb_buffer_limit = 0;

void* stb_realloc(void* buffer, std::size_t size) {
  if (stb_buffer_limit != 0 && size > stb_buffer_limit) return nullptr;
  return std::realloc(buffer, size);
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(buffer, size) stb_realloc(buffer, size)
#define STBI_FREE(buffer) std::free(buffer)
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// stb_image_write's own deflate is several times slower than zlib. Run-length matching on rows filtered
// by their left neighbour was the fastest of zlib's ways on the launcher's pictures and on HD textures,
// and gave the smallest files on the textures.
unsigned char* zlib_compress(unsigned char* data, int size, int* out_size, int) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return nullptr;
  const uLong bound = deflateBound(&stream, uLong(size));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  stream.next_in = data;
  stream.avail_in = uInt(size);
  stream.next_out = out;
  stream.avail_out = uInt(bound);
  const bool done = out && deflate(&stream, Z_FINISH) == Z_STREAM_END;
  *out_size = int(stream.total_out);
  deflateEnd(&stream);
  if (done) return out;
  std::free(out);
  return nullptr;
}

}  // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS zlib_compress
#include <stb/stb_image_write.h>

namespace {

// Pictures the launcher shows are small; a file past 256 MiB is not one of them.
constexpr std::uint64_t max_image_file_bytes = 256u << 20;

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

}  // namespace

ImageKind image_kind_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".png") return ImageKind::Png;
  if (extension == ".jpg" || extension == ".jpeg") return ImageKind::Jpeg;
  return ImageKind::None;
}

Image load_image_memory(std::string_view bytes, ImageKind kind, std::size_t max_pixels) {
  Image image;
  std::string why;
  if (bytes.size() > std::size_t(INT32_MAX) || !image_within_limits(bytes, kind, max_pixels, why)) return image;
  std::string kept;
  if (kind == ImageKind::Png && !(kept = png_without_empty_data_chunks(bytes)).empty()) bytes = kept;
  stb_buffer_limit = kind == ImageKind::Png ? std::size_t(png_buffer_limit(bytes)) : 0;
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                        &channels, 4);
  stb_buffer_limit = 0;
  if (!data) return image;
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(data);
  return image;
}

Image load_image_file(const std::filesystem::path& path, std::size_t max_pixels) {
  const ImageKind kind = image_kind_of(path);
  std::string bytes;
  if (kind == ImageKind::None || !read_whole_file(path, bytes, max_image_file_bytes)) return {};
  return load_image_memory(bytes, kind, max_pixels);
}

bool export_image(const Image& image, const std::filesystem::path& path) {
  if (image.empty()) return false;
  // One filter for every row: trying all five per row doubled the encoding time for files of about the same size.
  static const bool filter_chosen = (stbi_write_force_png_filter = 1, true);
  (void)filter_chosen;
  std::string png;
  if (!stbi_write_png_to_func(append_bytes, &png, image.width, image.height, 4, image.pixels.data(), image.width * 4))
    return false;
  return write_file_replacing(path, png);
}

bool encode_png(const Image& image, std::string& png) {
  png.clear();
  if (image.empty()) return false;
  static const bool filter_chosen = (stbi_write_force_png_filter = 1, true);  // as export_image
  (void)filter_chosen;
  return stbi_write_png_to_func(append_bytes, &png, image.width, image.height, 4, image.pixels.data(), image.width * 4);
}
