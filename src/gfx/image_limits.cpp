#include "gfx/image_limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Bytes = std::string_view;

std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t be16(Bytes b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 8 | std::uint32_t(std::uint8_t(b[at + 1]));
}
std::uint8_t byte_at(Bytes b, std::size_t at) { return std::uint8_t(b[at]); }

bool refuse(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

std::string too_many_pixels(std::size_t max_pixels) {
  return "the picture has more than " + std::to_string(max_pixels) + " pixels";
}

// ---- PNG ---------------------------------------------------------------------------------------------

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

int png_channels(int colour_type) {
  switch (colour_type) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

bool png_depth_allowed(int colour_type, int depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// What a PNG's header and chunks say: the bytes its data inflates to, and the bytes of data it stores.
struct PngLayout {
  std::uint32_t width = 0, height = 0;
  std::uint64_t needed = 0;  // 0: the header is damaged
  std::uint64_t stored = 0;
};

PngLayout png_layout(Bytes b) {
  PngLayout layout;
  constexpr std::size_t header_at = 8;
  if (b.size() < header_at + 8 + 13 || be32(b, header_at) != 13 || b.substr(header_at + 4, 4) != "IHDR")
    return layout;
  const std::size_t fields = header_at + 8;
  layout.width = be32(b, fields);
  layout.height = be32(b, fields + 4);
  const int depth = byte_at(b, fields + 8), colour_type = byte_at(b, fields + 9);
  const int interlace = byte_at(b, fields + 12);
  layout.needed = interlace > 1 ? 0 : png_data_size(layout.width, layout.height, depth, colour_type, interlace == 1);
  for (std::size_t at = header_at; at + 8 <= b.size();) {
    const std::uint64_t length = be32(b, at);
    const Bytes type = b.substr(at + 4, 4);
    const std::size_t data = at + 8;
    if (length > b.size() - data) break;  // cut short: the decoder reports it
    if (type == "IDAT") layout.stored += length;
    if (type == "IEND") break;
    at = data + std::size_t(length) + 4;  // and the chunk's CRC
  }
  return layout;
}

bool png_within_limits(Bytes b, std::size_t max_pixels, std::string& why) {
  if (b.size() < png_signature.size() || b.substr(0, png_signature.size()) != png_signature)
    return refuse(why, "not a PNG");
  const PngLayout layout = png_layout(b);
  if (layout.needed == 0) return refuse(why, "the PNG's header is damaged");
  if (std::uint64_t(layout.width) * layout.height > max_pixels) return refuse(why, too_many_pixels(max_pixels));
  if (layout.stored > layout.needed + layout.needed / 4 + png_data_slack)
    return refuse(why, "the PNG holds far more data than its pixels need");
  return true;
}

// ---- JPEG --------------------------------------------------------------------------------------------

bool standalone_marker(std::uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }
bool restart_marker(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// From the start of a scan's entropy-coded data to the 0xFF of the marker after it. Inside the data an
// 0xFF is followed by a stuffed 0x00 or a restart marker (either after fill bytes of 0xFF); the decoder
// stops at any other.
std::size_t skip_entropy_data(Bytes b, std::size_t at) {
  while (at < b.size()) {
    if (byte_at(b, at) != 0xFF) {
      ++at;
      continue;
    }
    std::size_t next = at + 1;
    while (next < b.size() && byte_at(b, next) == 0xFF) ++next;
    if (next >= b.size()) return next;
    const std::uint8_t c = byte_at(b, next);
    if (c != 0 && !restart_marker(c)) return at;
    at = next + 1;
  }
  return at;
}

// The tables a JPEG has defined so far and its frame's components, as the decoder keeps them. The
// decoder (stb 2.27) holds them in memory it never clears, so a scan that uses a table no segment
// defined reads whatever lay there, indexes among them included.
struct JpegTables {
  bool huffman[2][4] = {};  // DC, AC
  bool quantisation[4] = {};
  bool framed = false, progressive = false;
  int components = 0;
  int component_id[4] = {}, component_table[4] = {};
};

int byte_or_zero(Bytes b, std::size_t at) { return at < b.size() ? int(byte_at(b, at)) : 0; }

// A DHT segment's tables at `at` (just past its length), read as the decoder reads them: table after table
// until the segment's length is used up, even past its end, and zeros past the end of the file. False
// for a table of more than 256 codes, which stb 2.27 builds past its end.
bool read_huffman_tables(Bytes b, std::size_t at, std::size_t length, JpegTables& tables) {
  for (long left = long(length) - 2; left > 0;) {
    const int which = byte_or_zero(b, at);
    int codes = 0;
    for (std::size_t i = 1; i <= 16; ++i) codes += byte_or_zero(b, at + i);
    if (codes > 256) return false;
    if (which >> 4 <= 1 && (which & 15) <= 3) tables.huffman[which >> 4][which & 15] = true;
    at += 17 + std::size_t(codes);
    left -= 17 + codes;
  }
  return true;
}

void read_quantisation_tables(Bytes b, std::size_t at, std::size_t length, JpegTables& tables) {
  for (long left = long(length) - 2; left > 0;) {
    const int which = byte_or_zero(b, at);
    if (which >> 4 > 1 || (which & 15) > 3) return;  // the decoder stops there
    tables.quantisation[which & 15] = true;
    const std::size_t size = which >> 4 ? 129 : 65;
    at += size;
    left -= long(size);
  }
}

void read_frame(Bytes b, std::size_t at, std::uint8_t marker, JpegTables& tables) {
  tables.framed = true;
  tables.progressive = marker == 0xC2;
  tables.components = std::min(byte_or_zero(b, at + 7), 4);
  for (int i = 0; i < tables.components; ++i) {
    tables.component_id[i] = byte_or_zero(b, at + 8 + 3 * std::size_t(i));
    tables.component_table[i] = byte_or_zero(b, at + 10 + 3 * std::size_t(i)) & 3;
  }
}

// Whether every table the scan at `at` (just past the marker) decodes with has been defined: each of its
// components' quantisation table, and the Huffman tables its kind of scan reads (a progressive DC scan
// only DC tables, and none when refining; a progressive AC scan only AC tables; a baseline scan both).
bool scan_tables_defined(Bytes b, std::size_t at, const JpegTables& tables) {
  if (!tables.framed) return true;  // the decoder refuses a scan before the frame
  const std::size_t count = std::size_t(byte_or_zero(b, at + 2));
  const std::size_t spectral = at + 3 + 2 * count;
  const int start = byte_or_zero(b, spectral), high = byte_or_zero(b, spectral + 2) >> 4;
  const bool uses_dc = !tables.progressive || (start == 0 && high == 0);
  const bool uses_ac = !tables.progressive || start > 0;
  for (std::size_t i = 0; i < count && i < 4; ++i) {
    const int id = byte_or_zero(b, at + 3 + 2 * i), choice = byte_or_zero(b, at + 4 + 2 * i);
    const int* end = tables.component_id + tables.components;
    const int* found = std::find(tables.component_id, end, id);
    if (found == end) continue;  // the decoder refuses a scan of a component the frame lacks
    if (!tables.quantisation[tables.component_table[found - tables.component_id]]) return false;
    if (uses_dc && (choice >> 4 > 3 || !tables.huffman[0][choice >> 4])) return false;
    if (uses_ac && ((choice & 15) > 3 || !tables.huffman[1][choice & 15])) return false;
  }
  return true;
}

// Counts every scan the decoder could reach, and checks every table it could build or use. Where the
// decoder would stop at bytes it does not expect, the walk goes on looking for the next marker instead,
// so it never sees less than the decoder does.
bool jpeg_within_limits(Bytes b, std::size_t max_pixels, std::string& why) {
  if (b.size() < 4 || byte_at(b, 0) != 0xFF || byte_at(b, 1) != 0xD8) return refuse(why, "not a JPEG");
  int scans = 0;
  JpegTables tables;
  for (std::size_t at = 2; at < b.size();) {
    if (byte_at(b, at) != 0xFF) {
      ++at;
      continue;
    }
    while (at < b.size() && byte_at(b, at) == 0xFF) ++at;
    if (at >= b.size()) break;
    const std::uint8_t marker = byte_at(b, at++);
    if (marker == 0xD9) break;  // the end of the picture
    if (marker == 0x00 || standalone_marker(marker)) continue;
    if (at + 2 > b.size()) break;
    const std::size_t length = be16(b, at);
    if (length < 2) break;
    // The decoder takes its size and components from the first frame header (baseline, extended or
    // progressive).
    if (marker >= 0xC0 && marker <= 0xC2 && !tables.framed) {
      if (std::uint64_t(byte_or_zero(b, at + 3) << 8 | byte_or_zero(b, at + 4)) *
              std::uint64_t(byte_or_zero(b, at + 5) << 8 | byte_or_zero(b, at + 6)) >
          max_pixels)
        return refuse(why, too_many_pixels(max_pixels));
      read_frame(b, at, marker, tables);
    }
    if (marker == 0xC4 && !read_huffman_tables(b, at + 2, length, tables))
      return refuse(why, "the JPEG's tables are damaged");
    if (marker == 0xDB) read_quantisation_tables(b, at + 2, length, tables);
    if (marker == 0xDA) {
      if (++scans > max_jpeg_scans)
        return refuse(why, "the JPEG has more than " + std::to_string(max_jpeg_scans) + " scans");
      if (!scan_tables_defined(b, at, tables)) return refuse(why, "the JPEG uses a table it does not define");
      at = skip_entropy_data(b, at + length);
    } else {
      at += length;
    }
  }
  return true;
}

}  // namespace

std::uint64_t png_data_size(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                            bool interlaced) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
      !png_depth_allowed(colour_type, bit_depth))
    return 0;
  const std::uint64_t bits = std::uint64_t(png_channels(colour_type)) * std::uint64_t(bit_depth);
  auto rows = [bits](std::uint64_t w, std::uint64_t h) { return h * (1 + (w * bits + 7) / 8); };
  if (!interlaced) return rows(width, height);
  // Adam7: each pass's first column and row, and its steps across and down.
  constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t size = 0;
  for (const auto& [x0, y0, dx, dy] : passes) {
    if (width <= std::uint32_t(x0) || height <= std::uint32_t(y0)) continue;
    size += rows((width - x0 + dx - 1) / dx, (height - y0 + dy - 1) / dy);
  }
  return size;
}

std::uint64_t png_buffer_limit(std::string_view png) {
  const PngLayout layout = png_layout(png);
  return 2 * std::max(layout.needed, layout.stored) + png_data_slack;
}

std::string png_without_empty_data_chunks(std::string_view png) {
  std::string kept;
  std::size_t copied = 0;  // png[0, copied) is in `kept` or was left out
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = be32(png, at);
    if (length > png.size() - at - 12) break;
    if (length == 0 && png.substr(at + 4, 4) == "IDAT") {
      kept.append(png.substr(copied, at - copied));
      copied = at + 12;
    }
    at += 12 + length;
  }
  if (copied == 0) return {};
  kept.append(png.substr(copied));
  return kept;
}

bool image_within_limits(std::string_view bytes, ImageKind kind, std::size_t max_pixels, std::string& why) {
  switch (kind) {
    case ImageKind::Png: return png_within_limits(bytes, max_pixels, why);
    case ImageKind::Jpeg: return jpeg_within_limits(bytes, max_pixels, why);
    case ImageKind::None: break;
  }
  return refuse(why, "not a kind of picture the launcher reads");
}
