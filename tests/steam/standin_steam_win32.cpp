// A stand-in steam.exe for the Windows tests, keeping its notes in its own folder. Started plainly it runs
// until a file "stop" appears there; with -shutdown it notes the request in shutdown.log and makes "stop"
// 0.3 s later (never while "never_close" is there); with a steam:// address, as the shell hands it over,
// it notes the address in opened.log.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  wchar_t own[32768];
  const DWORD length = GetModuleFileNameW(nullptr, own, DWORD(std::size(own)));
  const fs::path folder = fs::path(std::wstring(own, length)).parent_path();
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "-shutdown") {
    std::ofstream(folder / "shutdown.log", std::ios::app | std::ios::binary) << first << "\n";
    if (fs::exists(folder / "never_close")) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(folder / "stop");
    return 0;
  }
  if (first.starts_with("steam://")) {
    std::ofstream(folder / "opened.log", std::ios::app | std::ios::binary) << first << "\n";
    return 0;
  }
  // Five minutes at most: a test that failed before stopping it must not leave it running.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!fs::exists(folder / "stop") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
