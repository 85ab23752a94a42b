// Run in the Debian 11 and 12 roots by scripts/test-portable.sh: what the C++ runtime linked into the
// portable program takes from glibc (glibc_compat.c beside this file) works there. An exception unwinds
// through many frames and on another thread, random_device reads the kernel, shared_ptr counts.
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

[[gnu::noinline]] void throw_from(int depth) {
  if (depth == 0) throw std::runtime_error("deep");
  throw_from(depth - 1);
  std::puts("");  // not a tail call
}

int main() {
  int failures = 0;
  try {
    throw_from(20);
    ++failures;
  } catch (const std::runtime_error& error) {
    if (std::string(error.what()) != "deep") ++failures;
  }
  bool caught = false;
  std::thread worker([&] {
    try {
      throw_from(5);
    } catch (const std::exception&) {
      caught = true;
    }
  });
  worker.join();
  if (!caught) ++failures;
  std::random_device device;
  const unsigned a = device(), b = device(), c = device();
  if (a == b && b == c) ++failures;
  auto shared = std::make_shared<int>(1);
  std::thread other([copy = shared] { (void)copy; });
  other.join();
  if (shared.use_count() != 1) ++failures;
  std::puts(failures ? "the C++ runtime failed its check" : "the C++ runtime works");
  return failures ? 1 : 0;
}
