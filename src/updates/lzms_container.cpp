#include "updates/lzms_container.h"

#include "platform/little_endian.h"
#include "updates/lzms_codec.h"

#include <zlib.h>

#include <memory>

namespace {

constexpr std::uint32_t container_magic = 0xC0E5510A;
constexpr std::size_t container_header_size = 24;
constexpr std::uint8_t algorithm_lzms = 5;

// The low byte of the CRC-32 of the header without its check byte (offset 6).
std::uint8_t header_check_byte(std::string_view header) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header.data()), 6);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header.data() + 7), uInt(container_header_size - 7));
  return std::uint8_t(crc & 0xFF);
}

}  // namespace

UnpackResult unpack_lzms_container(std::string_view part, std::uint64_t unpacked_size,
                                   const std::function<bool(std::string_view)>& sink) {
  if (part.size() < container_header_size) return UnpackResult::Damaged;
  std::string_view header = part.substr(0, container_header_size);
  if (read_le(header, 0, 4) != container_magic || read_le(header, 4, 2) != container_header_size ||
      std::uint8_t(header[7]) != algorithm_lzms || std::uint8_t(header[6]) != header_check_byte(header))
    return UnpackResult::Damaged;
  if (read_le(header, 8, 8) != unpacked_size) return UnpackResult::Damaged;
  const std::uint64_t block_size = read_le(header, 16, 8);
  if (unpacked_size > 0 && (block_size == 0 || block_size > lzms_container_max_block)) return UnpackResult::Damaged;
  const std::size_t largest_block = std::size_t(unpacked_size < block_size ? unpacked_size : block_size);

  std::unique_ptr<LzmsDecoder> decompressor;
  std::unique_ptr<char[]> block;
  std::size_t at = container_header_size;
  std::uint64_t remaining = unpacked_size;
  while (remaining > 0) {
    const std::size_t block_unpacked = std::size_t(remaining < block_size ? remaining : block_size);
    if (part.size() - at < 4) return UnpackResult::Damaged;
    const std::uint64_t stored = read_le(part, at, 4);
    at += 4;
    if (stored == 0 || stored > part.size() - at) return UnpackResult::Damaged;
    std::string_view stored_bytes = part.substr(at, std::size_t(stored));
    at += std::size_t(stored);
    if (stored == block_unpacked) {
      if (!sink(stored_bytes)) return UnpackResult::SinkFailed;
    } else {
      if (!decompressor) {
        if (!lzms_codec_unavailable_text().empty()) return UnpackResult::Unavailable;
        decompressor = make_lzms_decoder(largest_block);
        if (!decompressor) return UnpackResult::Damaged;
        block.reset(new char[largest_block]);
      }
      if (!decompressor->decode(stored_bytes, block.get(), block_unpacked)) return UnpackResult::Damaged;
      if (!sink(std::string_view(block.get(), block_unpacked))) return UnpackResult::SinkFailed;
    }
    remaining -= block_unpacked;
  }
  // Bytes after the last block mean the lengths do not describe this part.
  return at == part.size() ? UnpackResult::Ok : UnpackResult::Damaged;
}

std::uint64_t lzms_container_block_size(std::uint64_t unpacked_size, std::uint64_t block_size) {
  return unpacked_size > 0 && unpacked_size < block_size ? unpacked_size : block_size;
}

std::string lzms_container_header(std::uint64_t unpacked_size, std::uint64_t block_size) {
  std::string header;
  append_le(header, container_magic, 4);
  append_le(header, container_header_size, 2);
  header += '\0';
  header += char(algorithm_lzms);
  append_le(header, unpacked_size, 8);
  append_le(header, lzms_container_block_size(unpacked_size, block_size), 8);
  header[6] = char(header_check_byte(header));
  return header;
}

LzmsBlockCompressor::LzmsBlockCompressor() = default;
LzmsBlockCompressor::~LzmsBlockCompressor() = default;

bool LzmsBlockCompressor::prepare(std::size_t max_block, bool destructive) {
  if (compressor_ && max_block == max_block_ && destructive == destructive_) return true;
  compressor_ = make_lzms_encoder(max_block, destructive);
  if (!compressor_) return false;
  max_block_ = max_block;
  destructive_ = destructive;
  return true;
}

bool LzmsBlockCompressor::append_block(std::string_view piece, std::string& out) {
  const std::size_t at = out.size();
  if (compressor_ && piece.size() > 1 && piece.size() <= max_block_) {
    // Compressed straight behind its length; a block that does not get smaller is kept as is, and the
    // reader tells them apart by the stored size.
    out.resize(at + 4 + piece.size() - 1);
    const std::size_t size = compressor_->encode(piece, out.data() + at + 4, piece.size() - 1);
    if (size) {
      for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = char((size >> (8 * i)) & 0xFF);
      out.resize(at + 4 + size);
      return true;
    }
    out.resize(at);
  }
  append_le(out, piece.size(), 4);
  out.append(piece);
  return false;
}

bool pack_lzms_container(std::string_view data, std::uint64_t block_size, std::string& out) {
  out.clear();
  if (block_size == 0 || block_size > lzms_container_max_block) return false;
  out = lzms_container_header(data.size(), block_size);
  if (data.empty()) return true;
  const std::size_t block = std::size_t(lzms_container_block_size(data.size(), block_size));
  LzmsBlockCompressor compressor;
  if (!compressor.prepare(block)) return false;
  for (std::size_t at = 0; at < data.size(); at += block) compressor.append_block(data.substr(at, block), out);
  return true;
}
