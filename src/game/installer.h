// Installing the game from the player's own disc image: finding images in the games folder, checking
// that an image is the supported disc, and copying its files into the game folder on a worker thread
// with progress and cancel. Also what the launcher does once an install has finished.
#pragma once

#include "game/game_paths.h"
#include "game/image_watch.h"
#include "iso9660/install_progress.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SettingsStore;
namespace iso9660 { class Image; }

enum class InstallState : std::int32_t { Idle = 0, Running = 1, Done = 2, Failed = 3 };

// The ".iso" files (any letter case) directly in root / "games", and the ".img" and ".bin" files there that
// are ISO 9660 images of 2048-byte sectors, sorted by path; none when the folder is missing.
std::vector<std::filesystem::path> find_disc_images(const std::filesystem::path& root);
// The files there of the other kinds disc images come in (".bin", ".cue", ".chd", ".mdf", ".nrg",
// ".img") that the reader cannot take, sorted by path: the page names them.
std::vector<std::filesystem::path> find_unreadable_disc_files(const std::filesystem::path& root);

// Opens the image and checks that it is the supported disc (readable, with a SYSTEM.CNF that boots the PAL
// disc's program): the check an install makes first, and the one an image in the games folder passes
// before it is offered. Null with `error` set (a whole sentence) otherwise.
std::shared_ptr<iso9660::Image> open_supported_disc(const std::filesystem::path& image, std::string& error);

// One install at a time, for the whole run. Its readers may be called from the window's thread at any
// time while the worker copies; everything else is for the window's thread only.
class Installer {
 public:
  // Keeps the game root (for the games folder) and the game folder (the install's target).
  explicit Installer(const GamePaths& paths);
  // Cancels a running copy and waits for it: its ".part" file is removed before this returns.
  ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The disc images in the games folder of the game root, read anew on every call.
  std::vector<std::filesystem::path> find_disc_images() const;
  // Checks the image (as long as its volume, readable, has SYSTEM.CNF, boots the supported disc) and starts the copy into
  // `target`. False with `error` set (a whole sentence) and nothing started, the state left Idle.
  bool start_disc_install(const std::filesystem::path& image, const std::filesystem::path& target, std::string& error);
  // What the window's buttons call: starts the install into the game folder, remembers the image for
  // game.iso when it started, and posts "Installing..." or the reason it did not start. True when it started.
  bool begin_install_from(const std::filesystem::path& image);
  // Why the latest attempt was refused before anything was copied (a whole sentence), "" when it started.
  // The Game files page keeps it until the next attempt.
  const std::string& refusal() const { return refusal_; }
  // An image of the games folder that is not offered, and why: the page names it until the next attempt.
  void note_refused(std::string reason) { refusal_ = std::move(reason); }
  // Asks a running copy to stop before its next chunk; it then ends Failed with "cancelled".
  void cancel() { progress_.cancel.store(true); }

  // Idle, Running, then Done or Failed once the worker has ended.
  InstallState state() const { return InstallState(state_.load()); }
  // How many copies have ended (Done or Failed): two installs that end in the same state between two
  // looks at state() still count twice.
  int finished_count() const { return finished_.load(); }
  // Bytes copied so far and bytes in all (0 until the copy has counted them).
  std::int64_t done_bytes() const { return progress_.done.load(); }
  std::int64_t total_bytes() const { return progress_.total.load(); }
  // done / total, 0 while total is 0.
  double progress_fraction() const;
  // "12.0 MB of 3410.5 MB, 120 of 1734 files" (what the window and the terminal show under the bar).
  std::string progress_text() const;
  // "Copying the game files...", "The game is installed." or "The install stopped: <reason>." (a copy).
  std::string status_text() const;
  // The image of the latest begin_install_from that started, which finish_install records in game.iso.
  const std::filesystem::path& image_path() const { return image_path_; }
  // What the window knows of the images it shows and offers (window's thread only).
  DiscImageWatch& image_watch() { return image_watch_; }

 private:
  void run_worker(std::shared_ptr<iso9660::Image> image, std::filesystem::path target);

  std::filesystem::path root_;
  std::filesystem::path game_dir_;
  std::filesystem::path image_path_;
  DiscImageWatch image_watch_;
  std::thread worker_;
  std::atomic<std::int32_t> state_{std::int32_t(InstallState::Idle)};
  std::atomic<int> finished_{0};  // raised after the final state is stored
  InstallProgress progress_;
  mutable std::mutex mutex_;
  std::string status_text_;  // guarded by mutex_
  std::string refusal_;      // the window's thread only
};

// What the launcher does once when the state has turned Done: checks the game folder again into
// `install`, records the image in game.iso, writes the settings file and posts the installer's status
// text. False when the image could not be recorded (its path holds a line feed) or the settings file
// could not be written (the rest is done all the same, and the status says so after the installer's text).
bool finish_install(const Installer& installer, const GamePaths& paths, SettingsStore& settings, InstallStatus& install);
