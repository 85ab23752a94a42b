// Method-1 parts: LZMS blocks (lzms_codec.h) inside the buffer container of the system's compression interface.
// Container: a 24-byte header (u32 magic 0xC0E5510A, u16 header size 24, u8 check byte = low byte of the
// CRC-32 of the other 23 bytes, u8 algorithm 5, u64 unpacked size, u64 block size <= 64 MiB), then per
// block a u32 stored size and the block, LZMS on its own or kept as is when it did not get smaller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint64_t lzms_container_max_block = 64ull << 20;

enum class UnpackResult { Ok, Damaged, SinkFailed };

// Unpacks `part` to exactly `unpacked_size` bytes, handing each unpacked block to `sink` in order. Every
// length is checked against the part before it is used; a sink that returns false stops the unpacking.
UnpackResult unpack_lzms_container(std::string_view part, std::uint64_t unpacked_size,
                                   const std::function<bool(std::string_view)>& sink);

class LzmsDecoder;

// The same unpacking for a part that arrives piece by piece: it holds at most one stored block (never
// more than lzms_container_max_block bytes) and its unpacked bytes, whatever the part's size.
class LzmsContainerReader {
 public:
  LzmsContainerReader(std::uint64_t unpacked_size, std::function<bool(std::string_view)> sink);
  ~LzmsContainerReader();
  LzmsContainerReader(const LzmsContainerReader&) = delete;
  LzmsContainerReader& operator=(const LzmsContainerReader&) = delete;

  // Takes the next bytes of the part; false once the part is damaged or the sink failed (finish says
  // which). A byte after the last block is damage.
  bool add(std::string_view bytes);
  // The result for the bytes added so far, taken as the whole part.
  UnpackResult finish();

 private:
  bool take(std::string_view unit);  // one whole header, block length or block
  bool stop(UnpackResult result);

  std::function<bool(std::string_view)> sink_;
  std::uint64_t remaining_;
  std::uint64_t block_size_ = 0;
  std::size_t largest_block_ = 0;
  std::size_t need_;                 // bytes of the unit being read
  bool header_done_ = false, length_next_ = true;
  UnpackResult result_ = UnpackResult::Ok;
  bool stopped_ = false;
  std::string pending_;              // the unit so far, when it arrived in pieces
  std::unique_ptr<LzmsDecoder> decoder_;
  std::unique_ptr<char[]> block_;
};

// The block size a container of `unpacked_size` bytes records: `block_size`, or the size when smaller.
std::uint64_t lzms_container_block_size(std::uint64_t unpacked_size, std::uint64_t block_size);
// The 24-byte header of a container of `unpacked_size` bytes in blocks of `block_size` (limited as above).
std::string lzms_container_header(std::uint64_t unpacked_size, std::uint64_t block_size);

class LzmsEncoder;

// One LZMS compressor, made for blocks of up to a given size and reused for every block of that size.
class LzmsBlockCompressor {
 public:
  LzmsBlockCompressor();
  ~LzmsBlockCompressor();
  LzmsBlockCompressor(const LzmsBlockCompressor&) = delete;
  LzmsBlockCompressor& operator=(const LzmsBlockCompressor&) = delete;

  // Makes the compressor for blocks of up to `max_block` bytes, keeping the one it has for the same size.
  // Made for the container's block size, as a packer of that one file would make it, so the bytes never
  // depend on which other files a worker packed before. A destructive compressor needs less memory but
  // may leave a block it compressed changed.
  bool prepare(std::size_t max_block, bool destructive = false);
  // Appends one block of at most the prepared size as the container stores it: its u32 stored size, then
  // the LZMS bytes, or `piece` itself when they are not smaller. True when it was compressed.
  bool append_block(std::string_view piece, std::string& out);

 private:
  std::unique_ptr<LzmsEncoder> compressor_;
  std::size_t max_block_ = 0;
  bool destructive_ = false;
};

// Packs `data` with the system's LZMS compressor in blocks of `block_size` (1 to 64 MiB); false when the
// compressor cannot be made.
bool pack_lzms_container(std::string_view data, std::uint64_t block_size, std::string& out);
