// The SHA-256 the launcher uses (OpenSSL here, CNG's BCrypt on Windows, the in-process one under Wine) on
// 1 MiB pieces in memory, on one thread and on THREADS threads at once: the digest's own speed, without
// files.
// Built by bench/sha256_speed.sh for both systems.
//
//   sha256_speed [MIB_PER_THREAD] [THREADS]   defaults 256, all cores
#include "updates/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double hash_seconds(const std::string& piece, int pieces) {
  const auto start = std::chrono::steady_clock::now();
  Sha256 digest;
  for (int i = 0; i < pieces; ++i) digest.add(piece);
  if (digest.finish_hex().size() != 64) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int mib = argc > 1 ? std::atoi(argv[1]) : 256;
  const int threads = argc > 2 ? std::atoi(argv[2]) : int(std::thread::hardware_concurrency());
  std::string piece(1 << 20, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 2654435761u >> 13);
  const double one = hash_seconds(piece, mib);
  std::vector<std::thread> workers;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) workers.emplace_back([&] { hash_seconds(piece, mib); });
  for (std::thread& w : workers) w.join();
  const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("one thread: %.0f MiB/s; %d threads: %.0f MiB/s\n", mib / one, threads, mib * threads / all);
  return 0;
}
