// The update engine: a check that finds the files of the latest release that differ from the install
// folder (three requests: the release, the package header, the file list), and an install that fetches
// only their parts, verifies each, stages them in ".update" and swaps them into place. One worker thread
// at a time, owned by the Updater; the window and --update-now read its state through the readers.
#pragma once

#include "updates/package_format.h"
#include "updates/releases.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class UpdateState : std::int32_t {
  Idle = 0,
  Checking = 1,
  UpToDate = 2,
  Available = 3,
  NoRelease = 4,
  Downloading = 5,
  Installed = 6,
  Failed = 7,
  GoingBack = 8,
  WentBack = 9,
};

// "idle", "checking", "up to date", "available", "no release", "downloading", "installed", "failed",
// "going back", "went back".
const char* update_state_name(UpdateState state);

// The error of an install stopped by Updater::cancel.
inline constexpr const char* update_cancelled_text = "it was cancelled";
// The error of a check that found no connection.
inline constexpr const char* update_no_connection_text = "no connection to GitHub";

// The entries whose file in the install folder is missing, not a regular file, of another size or of
// another SHA-256, in the given order. Files of the right size are hashed on every core, largest first.
std::vector<PackageEntry> compute_changed_entries(const std::vector<PackageEntry>& entries,
                                                  const std::filesystem::path& install_folder);

class Updater {
 public:
  Updater() = default;
  ~Updater();  // waits for a running check or install
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Starts a check on the worker; ignored while checking or downloading.
  void start_check(const std::filesystem::path& install_folder);
  // Starts installing the changed entries of the last check; ignored unless the state is Available.
  // Nothing is swapped while a program inside the folder runs, or `game_program` wherever it lies.
  void start_install(const std::filesystem::path& install_folder, const std::filesystem::path& game_program = {});
  // Asks a running install to stop before its next chunk; it then fails with update_cancelled_text and
  // leaves the installed files as they were.
  void cancel() { cancel_.store(true); }

  // Puts back the files the last update replaced (restore_kept_set) on the worker; ignored while busy. Nothing
  // is swapped while a program inside the folder runs, or `game_program` wherever it lies.
  void start_rollback(const std::filesystem::path& install_folder, const std::filesystem::path& game_program = {});

  // The current state; the worker sets it last, after the texts below.
  UpdateState state() const { return state_.load(); }
  // Part bytes received over part bytes to fetch, 0 to 1 (0 while nothing is to fetch).
  double progress() const;
  // Part bytes received so far by the running or last install.
  std::uint64_t bytes_done() const { return bytes_done_.load(); }
  // Sum of the stored sizes of the entries being installed.
  std::uint64_t bytes_total() const { return bytes_total_.load(); }
  // True once an install replaced the launcher's own program (its ".old" copy stays until the next start).
  bool restart_needed() const { return restart_needed_.load(); }
  // Tag and notes of the last successful check.
  ReleaseInfo release() const;
  // The file list's SHA-256 from the last successful check's package header.
  std::string list_checksum() const;
  // The entries that differ on disk, in list order, as the last successful check found them.
  std::vector<PackageEntry> changed_entries() const;
  // What an install will download: the stored sizes of the changed entries, less the parts an install that
  // failed or was cancelled left staged whole (it does not fetch them again).
  std::uint64_t download_size() const;
  // Why the last check or install failed; meaningful in state Failed.
  std::string error_message() const;
  // True when the Failed state came from a check (no install was attempted).
  bool check_failed() const { return check_failed_.load(); }

 private:
  // Joins the last worker, enters `busy` and runs `work` on a new one (failing when none can start).
  void start_worker(UpdateState busy, void (Updater::*work)(std::filesystem::path),
                    const std::filesystem::path& install_folder);
  void run_check(std::filesystem::path install_folder);
  void run_install(std::filesystem::path install_folder);
  void run_rollback(std::filesystem::path install_folder);
  void fail(const std::string& message);

  std::thread worker_;
  std::atomic<UpdateState> state_{UpdateState::Idle};
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<std::uint64_t> bytes_total_{0};
  std::atomic<bool> restart_needed_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> check_failed_{false};
  mutable std::mutex mutex_;
  ReleaseInfo release_;
  std::string list_checksum_;
  std::string package_url_;
  std::vector<PackageEntry> changed_;
  std::uint64_t download_size_ = 0;
  std::string error_;
  std::filesystem::path game_program_;  // set before the install's worker starts
};
