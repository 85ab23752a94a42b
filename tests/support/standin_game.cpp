// A stand-in for the game's program. It records how it was started into "standin-record.txt" in its
// working folder (one line each: argv entries, "cwd=", "BRNX_SETTINGS="), writes a line to stdout and
// one to stderr, then sleeps STANDIN_SLEEP_MS milliseconds (or until the file named by STANDIN_HOLD is
// gone) and exits with STANDIN_EXIT (0 by default), or ends by the signal STANDIN_SIGNAL names. On Windows,
// STANDIN_LOCK names a file it holds open without sharing meanwhile (as an antivirus may), writing
// "standin-locked" into its working folder once it does.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  {
    std::ofstream record("standin-record.txt", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < argc; ++i) record << "arg=" << argv[i] << "\n";
    record << "cwd=" << std::filesystem::current_path().string() << "\n";
    const char* settings = std::getenv("BRNX_SETTINGS");
    record << "BRNX_SETTINGS=" << (settings ? settings : "(unset)") << "\n";
  }
  std::puts("standin: to stdout");
  std::fflush(stdout);
  std::fputs("standin: to stderr\n", stderr);
#ifdef _WIN32
  if (const char* lock = std::getenv("STANDIN_LOCK")) {
    const std::filesystem::path locked(lock);
    if (CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE) return 3;
    std::ofstream("standin-locked") << "locked\n";
  }
#endif
  if (const char* ms = std::getenv("STANDIN_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  if (const char* hold = std::getenv("STANDIN_HOLD")) {
    // Five minutes at most: a test that failed before letting go must not leave the program running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::filesystem::exists(hold) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (const char* signal = std::getenv("STANDIN_SIGNAL")) {
    std::signal(std::atoi(signal), SIG_DFL);
    std::raise(std::atoi(signal));
  }
  const char* code = std::getenv("STANDIN_EXIT");
  return code ? std::atoi(code) : 0;
}
