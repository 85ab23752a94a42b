// A Steam installation laid out as Steam lays it out, under a temporary HOME, with stand-in programs first
// on PATH: a process named "steam" that runs until told to stop, a steam.sh (and a flatpak) that records
// the shutdown request and stops that process a moment later (or never), zenity answering the questions
// from a file, and xdg-open noting what it was asked to open.
#pragma once

#include "support/test_support.h"

#include <functional>
#include <string>

// The stand-in is a Linux installation (HOME, steam.sh, zenity, xdg-open): under Wine the tests that need
// it are skipped, one by one. Steam on Windows (its registry values, its process, steam.exe -shutdown) is
// tested by steam_discovery_win32_test.
#ifdef _WIN32
#define SKIP_WITHOUT_FAKE_STEAM() \
  GTEST_SKIP() << "the stand-in Steam is a Linux installation under HOME; Windows finds Steam through the registry"
#else
#define SKIP_WITHOUT_FAKE_STEAM() static_cast<void>(0)
#endif

class FakeSteam {
 public:
  FakeSteam();
  ~FakeSteam();
  FakeSteam(const FakeSteam&) = delete;
  FakeSteam& operator=(const FakeSteam&) = delete;

  fs::path home() const { return dir_ / "home"; }
  fs::path root() const { return dir_ / "root"; }  // a game root for the backups
  // Creates the Steam folder at `relative` under HOME with userdata and a steam.sh; it becomes folder().
  fs::path install(const std::string& relative = ".local/share/Steam");
  const fs::path& folder() const { return folder_; }
  // userdata/<id>/config, created.
  fs::path add_user(const std::string& id);
  fs::path config(const std::string& id) const { return folder_ / "userdata" / id / "config"; }
  void write_login_users(const std::string& text);
  // registry.vdf naming `active` as the signed-in account, at `relative` under HOME.
  void write_registry(const std::string& active, const std::string& relative = ".steam/registry.vdf");

  // Starts a stand-in process of that name that runs until stop_steam() (or the shutdown request).
  void start_process_named(const std::string& name);
  // Starts the stand-in Steam and waits until it is seen running.
  void start_steam();
  // Whether the shutdown request stops it (after 0.3 s), or it stays running.
  void close_on_request(bool closes);
  bool steam_stopped() const;
  std::string shutdown_requests() const { return read_text_file(dir_ / "shutdown.log"); }
  std::string flatpak_runs() const { return read_text_file(dir_ / "flatpak.log"); }
  std::string opened() const { return read_text_file(dir_ / "opened.log"); }

  void stop_steam();
  // The stand-in process's id, -1 when none runs.
  int steam_pid() const { return steam_pid_; }
  void answer(bool yes);
  std::string questions() const { return read_text_file(dir_ / "questions.log"); }

 private:

  TempFolder dir_;
  ScopedEnv home_env_;
  ScopedEnv path_env_;
  fs::path folder_;
  int steam_pid_ = -1;
};
