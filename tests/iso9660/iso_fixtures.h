// Disc images for tests: trees written to a folder and turned into ISO 9660 images by xorriso, and the
// byte patches for damage that xorriso will not write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// Two independent ISO 9660 writers; they lay out folders and file data differently.
enum class IsoWriter { Xorriso, Genisoimage };

// Plain ISO 9660 (no Rock Ridge, no Joliet unless asked), names kept in their case, deep folders not
// moved. False (and a test failure) when the writer fails.
bool make_iso(const fs::path& tree, const fs::path& image, bool joliet = false, IsoWriter writer = IsoWriter::Xorriso);

// A boot image that a Debian package ships (ipxe), made by a toolchain outside this project.
inline const fs::path published_iso = "/usr/lib/ipxe/ipxe.iso";

// A file of `size` zero bytes that takes no disk space (xorriso still writes the zeros into the image).
void write_sparse_file(const fs::path& path, std::uint64_t size);

// SYSTEM.CNF text whose BOOT2 line names `boot` the way discs write it.
std::string system_cnf_booting(std::string_view boot);
// A small tree of the supported disc: SYSTEM.CNF, the boot file, a nested folder and an empty file.
void write_supported_disc(const fs::path& tree);

// The byte position of the folder record whose identifier is exactly `identifier`; npos when none.
std::size_t find_record(const std::string& image, std::string_view identifier);
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint32_t get_le32(const std::string& bytes, std::size_t at);
// Reads the image, lets `patch` change it, writes it back.
template <class Patch>
void patch_file(const fs::path& image, Patch patch);

std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::string& bytes);

template <class Patch>
void patch_file(const fs::path& image, Patch patch) {
  std::string bytes = read_bytes(image);
  patch(bytes);
  write_bytes(image, bytes);
}
