// A plain ISO 9660 disc image (2048-byte blocks, primary descriptor only): the listing of every file and
// folder, case-blind lookup, small reads, and the copy of all files into a folder. Joliet, Rock Ridge,
// path tables and multi-extent files are not read. Not for use from two threads at once: all reads
// share one file.
#pragma once

#include "iso9660/install_progress.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace iso9660 {

struct Entry {
  std::string path;         // names from the root joined by "/", case as stored: "DATA/SUB/FILE.BIN"
  std::uint64_t offset = 0;  // byte position of the data in the image
  std::uint64_t size = 0;
  bool is_dir = false;
};

class Image {
 public:
  Image() = default;
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Opens the image and lists it. False with `error()` set to one of the reader's messages; the list
  // then keeps what was found before the failure.
  bool open(const std::filesystem::path& image_path);
  // The first entry whose path equals `path` when both are lower-cased (ASCII letters), or none.
  std::optional<Entry> find(std::string_view path) const;
  // A whole file of at most 16 MiB into `bytes`. False for folders and larger files; `error()` is not touched.
  bool read_entry(const Entry& entry, std::string& bytes);
  // Exactly `count` bytes at `offset`; false on a failed or short read.
  bool read_at(std::uint64_t offset, void* buffer, std::size_t count);
  // Copies every entry into `target` through ".part" files, counting into `progress` and stopping at its
  // cancel request. False with `error_out` set to a short lower-case reason; earlier files stay.
  bool extract_to(const std::filesystem::path& target, InstallProgress& progress, std::string& error_out);

  // Pre-order: a folder's entry comes directly before its contents; "." and ".." never appear.
  const std::vector<Entry>& entries() const { return entries_; }
  const std::string& error() const { return error_; }
  // The bytes the primary volume descriptor says the volume fills (its block count times 2048); 0 until
  // open has read that descriptor. An image file shorter than this was cut short or is still being written.
  std::uint64_t volume_bytes() const { return volume_bytes_; }

 private:
  bool walk(std::uint32_t extent, std::uint32_t length, const std::string& prefix, int depth);
  bool fail(const char* message);

  std::intptr_t file_ = -1;  // the image file (see file_io.h); -1 before open
  std::vector<Entry> entries_;
  std::string error_;
  std::uint64_t volume_bytes_ = 0;
  std::vector<std::uint32_t> walked_folders_;  // extents already listed: a folder met twice is damage
  std::uint64_t listing_bytes_ = 0;            // folder records read so far
  std::uint64_t path_bytes_ = 0;               // bytes of the paths listed so far
};

// What the image's primary volume descriptor says the volume fills, read without listing the folders;
// 0 when the file is not a readable ISO 9660 image.
std::uint64_t volume_bytes_of(const std::filesystem::path& image_path);

}  // namespace iso9660
