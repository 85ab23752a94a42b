// The download jobs of the two mods the release repository publishes as .zip assets: the HD texture
// pack (in several parts) and the hook. A job finds its parts in the latest release, checks the free
// space, then downloads, verifies and installs one part after another with progress and cancel.
// Checked parts and a part cut short stay in the job's download folder across a cancel, a failure and
// a restart, so the next run downloads only what is missing; the folder goes once every part is in.
// The window owns both jobs for the whole run; the widget reads the atomics and copies the status.
#pragma once

#include "updates/releases.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum ModDownloadState : std::int32_t { mod_idle = 0, mod_running = 1, mod_done = 2, mod_failed = 3 };

// Room asked for beyond the whole download and the largest part (unpacked beside it).
inline constexpr std::uint64_t mod_free_space_margin = 536870912;
// A part whose release gives no size stops here: no release asset may be larger (2 GiB).
inline constexpr std::uint64_t mod_part_size_cap = 2147483648;

struct ModDownload {
  ModDownload(std::string prefix, std::string name, std::filesystem::path game_root)
      : asset_prefix(std::move(prefix)), display_name(std::move(name)), root(std::move(game_root)) {}
  ~ModDownload();  // cancels a running download and waits for the worker
  ModDownload(const ModDownload&) = delete;
  ModDownload& operator=(const ModDownload&) = delete;

  const std::string asset_prefix;  // lower case; an asset whose lower-cased name begins with it is a part
  const std::string display_name;  // "The HD pack", used in messages
  const std::filesystem::path root;  // the game root, whose Packs folder the parts go to
  std::thread worker;
  std::atomic<std::int32_t> state{mod_idle};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> bytes_total{0};
  std::atomic<std::uint64_t> bytes_kept{0};  // of bytes_done, what earlier runs had left on disk
  std::atomic<bool> cancel{false};
  mutable std::mutex mutex;
  std::string status;  // the current step, then the result; guarded by `mutex`

  std::string status_text() const;
  void set_status(std::string text);
};

ModDownload make_hd_pack_download(const std::filesystem::path& root);
ModDownload make_hook_download(const std::filesystem::path& root);

// The job's parts among the release's assets: lower-cased name beginning with the prefix, at least five
// characters, ending in ".zip", free of '/', '\' and ':'; sorted by the bytes of their names.
std::vector<ReleaseAsset> mod_download_parts(const std::vector<ReleaseAsset>& assets, std::string_view prefix);
// Packs/.download-<prefix>, where the parts are saved while they are checked and unpacked.
std::filesystem::path mod_download_folder(const ModDownload& job);

// The record of the parts a job has downloaded and checked, in its download folder: one line per part,
// "<sha256> <size> <name>". A part on this list whose file is still there, of that size, is not
// downloaded again while the release publishes the same digest for it.
inline constexpr const char* mod_verified_record = "verified.txt";

// Removes the download folders in Packs that belong to no job (a launcher of another version may have
// left them). The jobs' own folders stay: their checked parts and the part cut short are resumed.
// Only while no job runs: at the window's start.
void clear_download_leftovers(const std::filesystem::path& root);

// The release tag of the job's last complete install ("" when none is recorded), from Packs/.<prefix>-installed.
std::string installed_mod_version(const std::filesystem::path& root, std::string_view prefix);
// Bytes downloaded so far that a cancel would leave for the next run to go on from.
inline constexpr std::uint64_t mod_cancel_question_bytes = 8u << 20;

// The worker's body: runs the job to done or failed (status and state set last).
void run_mod_download(ModDownload& job);
// Starts the job on its worker unless it runs; joins the previous worker first. False when it runs
// already or no thread could be made (the job then failed with the reason).
bool start_mod_download(ModDownload& job);
