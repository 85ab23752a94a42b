// Timing helper for bench/resume_bench.sh: one net_resume_file call, as the HD pack's download makes it.
//
//   resume_bench URL TARGET   downloads URL to TARGET, going on from TARGET.part when it exists;
//                             prints "<seconds> <bytes resumed from> <status>"
#include "updates/http_client.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resume_bench URL TARGET\n");
    return 2;
  }
  std::atomic<std::uint64_t> progress{0};
  std::string error;
  NetResume how;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = net_resume_file(argv[1], argv[2], &progress, error, nullptr, UINT64_MAX, &how);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "resume_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("%.4f %llu %d\n", took, static_cast<unsigned long long>(how.kept), how.status);
  return 0;
}
