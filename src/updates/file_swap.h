// The swap that puts an update's staged files in place, and the one step back from it. Before the swap,
// each file it replaces is kept under ".rollback/files" (a second name of the same file, so keeping
// costs no copy and no space the update does not already free), with a record ".rollback/kept.txt" of
// the kept files, the files the update adds, and the releases before and after. Only the last update's
// set is kept: the next update replaces it, and going back uses it up.
#pragma once

#include "updates/package_format.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kept_set_folder_name = ".rollback";
// The record holds one line per file; a longer one is not read (and nothing is offered).
inline constexpr std::uint64_t kept_record_max = 16u << 20;

struct KeptFile {
  std::string path;            // UTF-8, '/' between folders, relative to the install folder
  std::uint64_t size = 0;      // as it was kept
  std::int64_t modified = 0;   // its modification time as it was kept, in the file system's ticks
};

struct KeptSet {
  InstalledRelease before;  // the release the files go back to
  InstalledRelease after;   // the release the update installed
  std::vector<KeptFile> replaced;
  std::vector<std::string> added;
};

// Reads the install folder's kept set; false when there is none, or its record is not whole.
bool read_kept_set(const std::filesystem::path& install_folder, KeptSet& set);
// "" when going back can be done: every kept file stands with the size and time it was kept with, and the
// installed release is still the one the update installed. Else why not, as words to follow "because".
std::string kept_set_problem(const std::filesystem::path& install_folder, const KeptSet& set);
// The bytes the kept files take.
std::uint64_t kept_set_bytes(const KeptSet& set);

// Swaps the staged files of `entries` (under ".update") into the install folder, one rename each, so one of
// the old and new file stands under its name at every moment. When `before` names a release, the files
// the swap replaces are kept first, as the step from `before` to `after`; else no set is kept. Any earlier
// set is dropped. "" on success, else the message. `launcher_replaced` is set when the launcher's own
// program was swapped (on Windows its old copy is then left as ".old"). A failure names its cause, and
// the game only when a program in the folder (`game_program` among them) runs.
std::string swap_in_staged_files(const std::filesystem::path& install_folder, const std::vector<PackageEntry>& entries,
                                 const InstalledRelease& before, const InstalledRelease& after,
                                 const std::filesystem::path& game_program, bool& launcher_replaced);

// Goes back one step: the kept files are swapped back in place the same way, the files the update added
// are removed, the release before is recorded as installed, and the set is removed. Refused, with
// kept_set_problem's reason, before anything changes. "" on success, else the message.
std::string restore_kept_set(const std::filesystem::path& install_folder, const std::filesystem::path& game_program,
                             bool& launcher_replaced);
