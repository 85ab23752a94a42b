// The release package (package_asset_name in platform/names.h: an 80-byte header, a text file list, the files' parts)
// and the installed-release record bin/release.txt. Reading and checking here, and the header that
// tools/kvpak writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t package_header_size = 80;
inline constexpr std::uint32_t package_list_max = 16777215;
// "KVPAK", two zero bytes and the format version 1.
inline constexpr std::string_view package_signature{"KVPAK\0\0\1", 8};

struct PackageHeader {
  std::uint32_t list_length = 0;
  std::string list_sha256;  // 64 lower-case hex digits
};

// One file of the package, as its list line gives it.
struct PackageEntry {
  std::string sha256;  // of the unpacked content
  std::uint64_t unpacked_size = 0;
  int method = 0;  // 0 stored, 1 LZMS in the buffer container
  std::uint64_t stored_size = 0;
  std::uint64_t offset = 0;  // of the part, from the start of the package
  std::string path;          // UTF-8, '/' between folders, relative to the install folder
};

struct InstalledRelease {
  std::string tag;
  std::string checksum;  // the file list's SHA-256 of that release; both empty: none installed
};

// The first 80 bytes of a package; nothing when they are not a header this launcher reads.
std::optional<PackageHeader> parse_package_header(std::string_view bytes);
// The 80 bytes of a header for a list of that length and digest (what parse_package_header reads back).
std::string package_header_bytes(const PackageHeader& header);
// Fills `entries` in list order; false (for the whole list) at the first invalid line or without entries.
bool parse_file_list(std::string_view text, std::vector<PackageEntry>& entries);
// True when the path joined to a folder stays inside it: relative, no '\', no ':', no "." or ".." part.
bool is_safe_package_path(std::string_view path);
// True for exactly 64 characters from "0123456789abcdef".
bool is_sha256_text(std::string_view text);

// bin/release.txt, else release.txt in the install folder; empty when missing or invalid.
InstalledRelease read_installed_release(const std::filesystem::path& install_folder);
// Writes bin/release.txt (through a temporary) and removes the older release.txt; true when written whole.
bool write_installed_release(const std::filesystem::path& install_folder, const InstalledRelease& record);
