// The in-process LZMS decoder (7-Zip's, the Windows program's where the system has none) beside wimlib's
// on the same blocks: every compressed block of the kvpak packages given, decoded by each in turn, rounds
// interleaved. Prints the median time of each and the ratio in-process / wimlib. Built by
// bench/lzms_decoder_bench.sh.
//
//   lzms_decoder_bench ROUNDS PACKAGE...
#include "updates/lzms_codec.h"

#include "support/lzms_blocks.h"

#include <wimlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes the vector by value, so sorting leaves the caller's rounds in their order. v must hold at
// least one value. With an even count the upper of the two middle values is taken: of four, the
// one at index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lzms_decoder_bench ROUNDS PACKAGE...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<std::string> packages;
  std::vector<LzmsBlock> blocks;
  // Each package is read whole before the loop below takes blocks from it, and packages doesn't
  // change after that, so its strings stay where they are until the end of main.
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    packages.push_back(bytes.str());
  }
  std::size_t largest = 0, unpacked = 0, stored = 0;
  for (const std::string& p : packages)
    for (const LzmsBlock& b : kvpak_compressed_blocks(p)) {
      blocks.push_back(b);
      largest = std::max(largest, b.size);
      unpacked += b.size;
      stored += b.stored.size();
    }
  if (blocks.empty()) {
    std::fprintf(stderr, "no compressed blocks\n");
    return 1;
  }
  // Both decoders are made once, for the largest block, and used again for every smaller one, so
  // the cost of making them stays out of the times.
  auto ours = make_inprocess_lzms_decoder(largest);
  wimlib_decompressor* theirs = nullptr;
  if (!ours || wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, largest, &theirs) != 0) return 1;
  std::string a(largest, '\0'), b(largest, '\0');
  for (const LzmsBlock& block : blocks) {  // the same bytes from both, once, before any timing
    // Only the first block.size bytes are compared: the buffers are as long as the largest block,
    // and what follows is left from earlier blocks.
    if (!ours->decode(block.stored, a.data(), block.size) ||
        wimlib_decompress(block.stored.data(), block.stored.size(), b.data(), block.size, theirs) != 0 ||
        a.compare(0, block.size, b, 0, block.size) != 0) {
      std::fprintf(stderr, "the decoders disagree on a block of %zu bytes\n", block.size);
      return 1;
    }
  }
  std::vector<double> ours_s, theirs_s, ratios;
  for (int r = 0; r < rounds; ++r) {
    // t1 ends one decoder's time and starts the other's, so the two run back to back and a slow
    // spell of the machine tends to touch both.
    auto t0 = std::chrono::steady_clock::now();
    for (const LzmsBlock& block : blocks) ours->decode(block.stored, a.data(), block.size);
    auto t1 = std::chrono::steady_clock::now();
    for (const LzmsBlock& block : blocks)
      wimlib_decompress(block.stored.data(), block.stored.size(), b.data(), block.size, theirs);
    auto t2 = std::chrono::steady_clock::now();
    ours_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    theirs_s.push_back(std::chrono::duration<double>(t2 - t1).count());
    // The median of these is not the quotient of the two printed medians. With in-process times 1,
    // 2, 3 and wimlib's 1, 4, 3 the ratios are 1, 0.5, 1 and their median is 1, while the medians
    // 2 and 3 would give 0.67.
    ratios.push_back(ours_s.back() / theirs_s.back());
    std::fprintf(stderr, "round %d: in-process %.3f s, wimlib %.3f s\n", r + 1, ours_s.back(), theirs_s.back());
  }
  wimlib_free_decompressor(theirs);
  // Speeds count unpacked bytes, not the stored ones.
  const double mib = double(unpacked) / (1 << 20);
  std::printf("%zu blocks, %.1f MiB unpacked from %.1f MiB\n", blocks.size(), mib, double(stored) / (1 << 20));
  std::printf("in-process (7-Zip): %.3f s  %.0f MiB/s\n", median(ours_s), mib / median(ours_s));
  std::printf("wimlib:             %.3f s  %.0f MiB/s\n", median(theirs_s), mib / median(theirs_s));
  std::printf("ratio in-process / wimlib: %.2f (median of the rounds' ratios; target <= 1.5)\n", median(ratios));
  return 0;
}
