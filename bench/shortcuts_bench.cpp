// Timing helper for bench/shortcuts_load.sh: loads and parses one shortcuts.vdf again and again.
//
//   shortcuts_bench FILE ROUNDS   prints the mean seconds of one load_shortcuts
#include "steam/shortcuts_vdf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path file = argv[1];
  const int rounds = std::atoi(argv[2]);
  std::size_t entries = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    VdfNode tree;
    if (!load_shortcuts(file, tree)) return 1;
    entries += tree.children.front().children.size();
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f %zu\n", took / rounds, entries / std::size_t(rounds));
  return 0;
}
