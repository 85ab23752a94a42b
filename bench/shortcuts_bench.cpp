// Timing helper for bench/shortcuts_load.sh: loads and parses one shortcuts.vdf again and again.
//
//   shortcuts_bench FILE ROUNDS fresh    a new tree for every load
//   shortcuts_bench FILE ROUNDS reused   one tree and buffer loaded into again, as the Steam page does
// Prints the mean seconds of one load_shortcuts and the number of entries read.
#include "steam/shortcuts_vdf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::filesystem::path file = argv[1];
  const int rounds = std::atoi(argv[2]);
  const bool reused = std::string_view(argv[3]) == "reused";
  std::size_t entries = 0;
  VdfNode kept;
  std::string kept_bytes;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    VdfNode fresh;
    VdfNode& tree = reused ? kept : fresh;
    if (!load_shortcuts(file, tree, reused ? &kept_bytes : nullptr)) return 1;
    entries += tree.children.front().children.size();
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f %zu\n", took / rounds, entries / std::size_t(rounds));
  return 0;
}
