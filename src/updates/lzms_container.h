// Method-1 parts: LZMS blocks (wimlib here, the Compression API on Windows) inside the buffer container of the system's compression interface.
// Container: a 24-byte header (u32 magic 0xC0E5510A, u16 header size 24, u8 check byte = low byte of the
// CRC-32 of the other 23 bytes, u8 algorithm 5, u64 unpacked size, u64 block size <= 64 MiB), then per
// block a u32 stored size and the block, LZMS on its own or kept as is when it did not get smaller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::uint64_t lzms_container_max_block = 64ull << 20;

// Unavailable: this system has no LZMS decompressor (lzms_codec_unavailable_text says why).
enum class UnpackResult { Ok, Damaged, SinkFailed, Unavailable };

// Why the system cannot unpack LZMS blocks; "" when it can.
std::string lzms_codec_unavailable_text();

// Unpacks `part` to exactly `unpacked_size` bytes, handing each unpacked block to `sink` in order. Every
// length is checked against the part before it is used; a sink that returns false stops the unpacking.
UnpackResult unpack_lzms_container(std::string_view part, std::uint64_t unpacked_size,
                                   const std::function<bool(std::string_view)>& sink);

// Packs `data` with the system's LZMS compressor in blocks of `block_size` (1 to 64 MiB); false when the
// compressor cannot be made.
bool pack_lzms_container(std::string_view data, std::uint64_t block_size, std::string& out);
