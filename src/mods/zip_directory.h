// A zip's central directory and local headers, read by a small bounded reader before anything is
// unpacked: what the archive declares it unpacks to, and whether its entries' data overlap (the trick of
// zip bombs that reuse one compressed stream for many entries). libarchive does the unpacking itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of an archive, read at any offset.
class ZipBytes {
 public:
  virtual ~ZipBytes() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `count` bytes at `offset`: how many were read (0 at the end), or -1 on a read error.
  virtual std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
};

// What a mod archive may unpack to. Real input lies far below: the HD pack is about 2.5 GB in a few
// parts of some thousands of textures, a texture tens of MB, and textures deflate at most about 10:1.
struct ZipLimits {
  std::uint64_t total_bytes;        // all entries together
  std::uint64_t ratio;              // all entries together per byte of the archive...
  std::uint64_t ratio_floor_bytes;  // ...beyond this much, which any archive may unpack to
  std::uint64_t entries;
  std::uint64_t entry_bytes;        // any one entry
};
inline constexpr ZipLimits mod_zip_limits{std::uint64_t(32) << 30, 200, std::uint64_t(256) << 20, 500000,
                                          std::uint64_t(4) << 30};

enum class ZipFault { none, unreadable, overlapping, too_many_entries, entry_too_large, too_large };

struct ZipSurvey {
  std::uint64_t entries = 0;
  std::uint64_t unpacked_bytes = 0;  // the sum of the sizes the central directory declares
};

// Reads the central directory (found as libarchive finds it: the last end record in the archive's final
// 16 KiB) and the local header of every entry, and checks them against `limits`. `error` says which
// entry or figure broke a limit; for an unreadable or overlapping archive a short reason.
ZipFault survey_zip(const ZipBytes& bytes, const ZipLimits& limits, ZipSurvey& survey, std::string& error);
