/*
 * Runs the mod install on a worker while this thread redraws a progress line, or directly when
 * stderr is no terminal. The two share only locals: the atomics are read during the run, the
 * message and result after the join.
 */
#include "app/install_mod_way.h"

#include "app/interrupt_watch.h"
#include "mods/mod_install.h"
#include "platform/text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

int run_install_mod_way(const std::filesystem::path& file, const std::filesystem::path& root) {
  std::atomic<std::uint64_t> unpacked{0};
  std::atomic<bool> finished{false};
  std::string message;
  bool installed = false;
  auto install = [&] {
    installed = install_mod_file(root, file, message, &unpacked);
    finished.store(true);
  };

  if (!stderr_is_terminal()) {
    install();
  } else {
    std::thread worker;
    try {
      worker = std::thread(install);
    } catch (const std::system_error&) {
      install();  // no progress line then, the same install
    }
    const std::string name = path_to_utf8(file.filename());
    bool shown = false;
    // When no thread could be started, `finished` is already set and the loop is skipped.
    while (!finished.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Until a byte count arrives there is nothing to show, and `shown` stays false, so no stray
      // newline is printed.
      if (unpacked.load() == 0) continue;
      std::fprintf(stderr, "\rUnpacking %s: %s", name.c_str(), format_megabytes(unpacked.load()).c_str());
      shown = true;
    }
    if (worker.joinable()) worker.join();
    if (shown) std::fputc('\n', stderr);
  }
  std::puts(message.c_str());
  return installed ? 0 : 1;
}
