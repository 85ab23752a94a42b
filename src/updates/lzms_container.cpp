/*
 * Reads and writes a container of length-prefixed LZMS blocks. On the reading side, add cuts the
 * incoming bytes into units of need_ bytes, and take handles each as header, block length or
 * block, then sets the size of the next one. The first failure is latched, and finish turns the
 * final state into the verdict. On the writing side a header comes first, then append_block adds
 * each piece; prepare has to succeed before it, or blocks are stored uncompressed.
 */
#include "updates/lzms_container.h"

#include "platform/little_endian.h"
#include "updates/lzms_codec.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

constexpr std::uint32_t container_magic = 0xC0E5510A;
constexpr std::size_t container_header_size = 24;
constexpr std::uint8_t algorithm_lzms = 5;

// The low byte of the CRC-32 of the header without its check byte (offset 6).
std::uint8_t header_check_byte(std::string_view header) {
  // Chaining the two calls gives the CRC of bytes 0 to 5 and 7 to 23 as if they were contiguous.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header.data()), 6);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header.data() + 7), uInt(container_header_size - 7));
  return std::uint8_t(crc & 0xFF);
}

}  // namespace

LzmsContainerReader::LzmsContainerReader(std::uint64_t unpacked_size, std::function<bool(std::string_view)> sink)
    : sink_(std::move(sink)), remaining_(unpacked_size), need_(container_header_size) {}

LzmsContainerReader::~LzmsContainerReader() = default;

// Returns false so that callers can fail in one statement.
bool LzmsContainerReader::stop(UnpackResult result) {
  result_ = result;
  stopped_ = true;
  return false;
}

bool LzmsContainerReader::add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopped_) return false;
    if (header_done_ && remaining_ == 0) return stop(UnpackResult::Damaged);  // bytes after the last block
    // A unit that lies whole in `bytes` is used where it is; only one split across pieces is copied.
    if (pending_.empty() && bytes.size() >= need_) {
      const std::string_view unit = bytes.substr(0, need_);
      bytes.remove_prefix(need_);
      if (!take(unit)) return false;
      continue;
    }
    // With need_ at 24 and pieces of 10 bytes, the third piece gives 4 bytes to finish the header;
    // of its other 6, 4 are used in place as a length and 2 wait in pending_. need_ is never 0, so
    // each round consumes something.
    const std::size_t piece = std::min(need_ - pending_.size(), bytes.size());
    pending_.append(bytes.substr(0, piece));
    bytes.remove_prefix(piece);
    if (pending_.size() == need_) {
      const std::string unit = std::move(pending_);
      pending_.clear();
      if (!take(unit)) return false;
    }
  }
  return !stopped_;
}

bool LzmsContainerReader::take(std::string_view unit) {
  if (!header_done_) {
    // No block has been counted off yet, so remaining_ is still the full size given to the
    // constructor and the header must agree with it.
    if (read_le(unit, 0, 4) != container_magic || read_le(unit, 4, 2) != container_header_size ||
        std::uint8_t(unit[7]) != algorithm_lzms || std::uint8_t(unit[6]) != header_check_byte(unit) ||
        read_le(unit, 8, 8) != remaining_)
      return stop(UnpackResult::Damaged);
    block_size_ = read_le(unit, 16, 8);
    // The upper limit bounds the buffer allocated later. An empty container has no blocks, so its
    // block size is not checked.
    if (remaining_ > 0 && (block_size_ == 0 || block_size_ > lzms_container_max_block))
      return stop(UnpackResult::Damaged);
    largest_block_ = std::size_t(remaining_ < block_size_ ? remaining_ : block_size_);
    header_done_ = true;
    need_ = 4;
    return true;
  }
  if (length_next_) {
    const std::uint64_t stored = read_le(unit, 0, 4);
    // No block is stored larger than the largest block may be, so a lying length never asks for more.
    if (stored == 0 || stored > lzms_container_max_block) return stop(UnpackResult::Damaged);
    need_ = std::size_t(stored);
    length_next_ = false;
    return true;
  }
  // Only the last block may be shorter: 2500 bytes in blocks of 1000 unpack as 1000, 1000 and 500.
  const std::size_t block_unpacked = std::size_t(remaining_ < block_size_ ? remaining_ : block_size_);
  // Equal sizes mark an uncompressed block, as the writer caps LZMS output at one byte less than
  // the piece.
  if (unit.size() == block_unpacked) {
    if (!sink_(unit)) return stop(UnpackResult::SinkFailed);
  } else {
    // Made at the first compressed block, so a part holding only uncompressed ones needs no codec.
    // The buffer is reused, so the sink's view lasts only for its call.
    if (!decoder_) {
      decoder_ = make_lzms_decoder(largest_block_);
      if (!decoder_) return stop(UnpackResult::Damaged);
      block_.reset(new char[largest_block_]);
    }
    if (!decoder_->decode(unit, block_.get(), block_unpacked)) return stop(UnpackResult::Damaged);
    if (!sink_(std::string_view(block_.get(), block_unpacked))) return stop(UnpackResult::SinkFailed);
  }
  remaining_ -= block_unpacked;
  need_ = 4;
  length_next_ = true;
  return true;
}

// A part cut short, even before its header is complete, counts as damaged.
UnpackResult LzmsContainerReader::finish() {
  if (stopped_) return result_;
  return header_done_ && remaining_ == 0 && pending_.empty() ? UnpackResult::Ok : UnpackResult::Damaged;
}

UnpackResult unpack_lzms_container(std::string_view part, std::uint64_t unpacked_size,
                                   const std::function<bool(std::string_view)>& sink) {
  LzmsContainerReader reader(unpacked_size, sink);
  reader.add(part);
  return reader.finish();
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
  // Computed last, since it covers the sizes appended above.
  header[6] = char(header_check_byte(header));
  return header;
}

LzmsBlockCompressor::LzmsBlockCompressor() = default;
LzmsBlockCompressor::~LzmsBlockCompressor() = default;

bool LzmsBlockCompressor::prepare(std::size_t max_block, bool destructive) {
  // After a failed attempt compressor_ is null, so the next call tries again.
  if (compressor_ && max_block == max_block_ && destructive == destructive_) return true;
  compressor_ = make_lzms_encoder(max_block, destructive);
  if (!compressor_) return false;
  max_block_ = max_block;
  destructive_ = destructive;
  return true;
}

// `piece` must not point into `out`, whose storage may move when it is resized.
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
  // substr clips the last piece, and block is at least 1 here, so the loop advances.
  for (std::size_t at = 0; at < data.size(); at += block) compressor.append_block(data.substr(at, block), out);
  return true;
}
