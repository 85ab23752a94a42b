/*
 * Drives the updater from the command line. Each way starts a job, sleeps until the updater has
 * left that job's busy state, and then prints the outcome and turns the final state into an exit
 * code.
 */
#include "app/update_way.h"

#include "updates/file_swap.h"
#include "updates/package_format.h"
#include "updates/updater.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Returns at once in any other state, so the start call before it must already have set the busy
// one.
void wait_while(const Updater& updater, UpdateState busy) {
  while (updater.state() == busy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The installed release and the updater's last state on the terminal; the exit code, 0 unless `failed`.
int report_outcome(const std::filesystem::path& install_folder, const Updater& updater, bool failed) {
  // Read after the job has ended, so the line names the release now in the folder.
  InstalledRelease installed = read_installed_release(install_folder);
  if (!installed.checksum.empty())
    std::printf("installed: %s, checksum %s\n", installed.tag.c_str(), installed.checksum.c_str());
  const std::string error = updater.error_message();
  std::printf("updater: %s%s%s\n", update_state_name(updater.state()), error.empty() ? "" : ": ", error.c_str());
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace

int run_update_now(const std::filesystem::path& install_folder) {
  Updater updater;
  updater.start_check(install_folder);
  wait_while(updater, UpdateState::Checking);

  if (updater.state() == UpdateState::Available) {
    std::vector<PackageEntry> changed = updater.changed_entries();
    std::printf("release %s (checksum %s): %zu files, %llu bytes to download\n", updater.release().tag.c_str(),
                updater.list_checksum().c_str(), changed.size(), (unsigned long long)updater.download_size());
    for (const PackageEntry& entry : changed) std::printf("  %s\n", entry.path.c_str());
    // Flushed before the long wait, so a piped reader sees the list while the download runs.
    std::fflush(stdout);
    updater.start_install(install_folder);
    wait_while(updater, UpdateState::Downloading);
  }

  // Failed may come from the check or from the install. A check that finds nothing to install
  // skips the block above and gives 0.
  return report_outcome(install_folder, updater, updater.state() == UpdateState::Failed);
}

int run_rollback(const std::filesystem::path& install_folder) {
  KeptSet set;
  // This only announces the step. Without a readable set the rollback is still started, and its
  // final state decides the outcome.
  if (read_kept_set(install_folder, set))
    std::printf("going back from %s to %s: %zu files to put back (%llu bytes), %zu to remove\n", set.after.tag.c_str(),
                set.before.tag.c_str(), set.replaced.size(), (unsigned long long)kept_set_bytes(set), set.added.size());
  std::fflush(stdout);
  Updater updater;
  updater.start_rollback(install_folder);
  wait_while(updater, UpdateState::GoingBack);

  // Stricter than the update: any end state but WentBack gives 1.
  return report_outcome(install_folder, updater, updater.state() != UpdateState::WentBack);
}
