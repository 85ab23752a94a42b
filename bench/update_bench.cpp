// Timing helper for the update benchmarks (built by bench/update_*.sh against a build folder).
//
//   update_bench changed FOLDER SUMS   compute_changed_entries over the files named in a sha256sum listing
//   update_bench unpack PACKAGE        unpacks every LZMS part of a package; also wimlib called directly
#include "updates/lzms_container.h"
#include "updates/package_format.h"
#include "updates/updater.h"

#include "platform/files.h"

#include <wimlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Uses steady_clock, so a change of the system's wall clock during a run cannot bend the result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int bench_changed(const fs::path& folder, const fs::path& sums) {
  std::ifstream in(sums);
  std::vector<PackageEntry> entries;
  std::uint64_t bytes = 0;
  for (std::string line; std::getline(in, line);) {
    PackageEntry e;
    // A sha256sum line is 64 hex digits, two separator characters and then the path, hence 0 to 63
    // and 66 onward. A line under 66 characters makes substr throw.
    e.sha256 = line.substr(0, 64);
    e.path = line.substr(66);
    // The sizes come from the file on disk, so only its contents can differ from the listing. A
    // missing file throws here, before the timing starts.
    e.unpacked_size = e.stored_size = fs::file_size(folder / e.path);
    bytes += e.unpacked_size;
    entries.push_back(e);
  }
  auto start = std::chrono::steady_clock::now();
  std::size_t changed = compute_changed_entries(entries, folder).size();
  double took = seconds_since(start);
  std::printf("compute_changed_entries: %zu files, %.0f MiB, %zu changed, %.3f s, %.0f MiB/s\n", entries.size(),
              bytes / 1048576.0, changed, took, bytes / 1048576.0 / took);
  // The run counts as good only when the folder matches the listing in full; one changed entry
  // gives exit code 1.
  return changed == 0 ? 0 : 1;
}

// Reads a little-endian number by going from the highest byte down: 10 02 00 00 (hex) with size 4
// gives 0x0210, which is 528. The caller keeps at + size within b.
std::uint64_t le(std::string_view b, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

int bench_unpack(const fs::path& package) {
  std::string bytes;
  if (!read_whole_file(package, bytes)) return 1;
  auto header = parse_package_header(bytes);
  std::vector<PackageEntry> entries;
  if (!header || !parse_file_list(bytes.substr(80, header->list_length), entries)) return 1;
  std::uint64_t unpacked = 0, checksum = 0;
  // The package is already in memory and parsed, so neither timing includes the disk.
  auto start = std::chrono::steady_clock::now();
  for (const PackageEntry& e : entries) {
    if (e.method != 1) continue;
    std::string_view part(bytes.data() + e.offset, std::size_t(e.stored_size));
    if (unpack_lzms_container(part, e.unpacked_size, [&](std::string_view block) {
          // Adding up the last byte of each block is cheap enough not to disturb the timing, yet
          // lets the two passes be compared at the end.
          checksum += std::uint8_t(block.back());
          return true;
        }) != UnpackResult::Ok)
      return 1;
    unpacked += e.unpacked_size;
  }
  double ours = seconds_since(start);

  // The same blocks through wimlib's decompressor with nothing of ours around it.
  start = std::chrono::steady_clock::now();
  std::uint64_t raw_checksum = 0;
  for (const PackageEntry& e : entries) {
    if (e.method != 1) continue;
    std::string_view part(bytes.data() + e.offset, std::size_t(e.stored_size));
    // The part starts with a 24-byte header: the unpacked size at byte 8, the block size at byte
    // 16. Blocks follow, each behind a 4-byte stored length.
    std::uint64_t size = le(part, 8, 8), block_size = le(part, 16, 8);
    wimlib_decompressor* d = nullptr;
    wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, std::size_t(std::min(size, block_size)), &d);
    std::string out(std::size_t(std::min(size, block_size)), '\0');
    std::size_t at = 24;
    // Only the last block may be short: 75000 bytes in blocks of 4096 are 18 full blocks and one
    // of 1272.
    for (std::uint64_t left = size; left > 0;) {
      std::size_t block = std::size_t(std::min(left, block_size)), stored = std::size_t(le(part, at, 4));
      at += 4;
      // A stored length equal to the unpacked length marks a block kept uncompressed, which must
      // be copied and not decompressed.
      if (stored == block) std::copy_n(part.data() + at, block, out.data());
      else wimlib_decompress(part.data() + at, stored, out.data(), block, d);
      // Indexes by block because out keeps its full size; after a short last block, out.back()
      // would be left over from an earlier one.
      raw_checksum += std::uint8_t(out[block - 1]);
      at += stored;
      left -= block;
    }
    wimlib_free_decompressor(d);
  }
  double raw = seconds_since(start);
  std::printf("unpack_lzms_container: %.0f MiB in %.3f s, %.0f MiB/s\n", unpacked / 1048576.0, ours,
              unpacked / 1048576.0 / ours);
  std::printf("wimlib_decompress alone: %.0f MiB in %.3f s, %.0f MiB/s (our throughput / wimlib's: %.3f)\n",
              unpacked / 1048576.0, raw, unpacked / 1048576.0 / raw, raw / ours);
  return checksum == raw_checksum ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "changed") return bench_changed(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "unpack") return bench_unpack(argv[2]);
  std::fprintf(stderr, "usage: update_bench changed FOLDER SUMS | unpack PACKAGE\n");
  return 2;
}
