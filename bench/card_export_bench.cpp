// Timing helper for bench/card_export_bench.sh: the export of a save folder onto a card, in the process.
//
//   card_export_bench SAVE_FOLDER CARD   one export, its time in milliseconds on standard output
#include "saves/memory_card_writer.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: card_export_bench SAVE_FOLDER CARD\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  CardExportResult result;
  std::string error;
  const bool ok = export_save_to_card(argv[1], argv[2], result, error);
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%.3f\n", took);
  return 0;
}
