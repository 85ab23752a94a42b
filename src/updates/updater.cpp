#include "updates/updater.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "updates/http_client.h"
#include "updates/lzms_container.h"
#include "updates/sha256.h"

#include <algorithm>
#include <system_error>

namespace {

const char* const state_names[] = {"idle",        "checking",  "up to date", "available",
                                   "no release",  "downloading", "installed", "failed"};

std::uint64_t sum_stored_sizes(const std::vector<PackageEntry>& entries) {
  std::uint64_t total = 0;
  for (const PackageEntry& entry : entries) total += entry.stored_size;
  return total;
}

// Unpacks and verifies one part into its staged file; "" on success, else the message to fail with.
std::string stage_part(const PackageEntry& entry, std::string_view part, const fs::path& staged,
                       const fs::path& target) {
  const std::string damaged = entry.path + " arrived damaged (its check sum differs)";
  const std::string unwritable = "cannot write " + entry.path + " (is the disk full?)";
  if (entry.method == 0) {
    if (part.size() != entry.unpacked_size || sha256_hex(part) != entry.sha256) return damaged;
    StagedFile file;
    if (!file.open(staged, target, part) || !file.write(part) || !file.close_and_keep()) return unwritable;
    return {};
  }
  // Method 1 unpacks block by block into the staged file, so a large file never sits in memory twice;
  // the staged file is removed again unless every byte is verified.
  StagedFile file;
  Sha256 digest;
  bool opened = false, written = true;
  UnpackResult result = unpack_lzms_container(part, entry.unpacked_size, [&](std::string_view block) {
    if (!opened) {
      if (!file.open(staged, target, block)) return written = false;
      opened = true;
    }
    digest.add(block);
    return written = file.write(block);
  });
  if (result == UnpackResult::SinkFailed || !written) return unwritable;
  if (result == UnpackResult::Unavailable) return entry.path + " cannot be unpacked here (" + lzms_codec_unavailable_text() + ")";
  if (result != UnpackResult::Ok || digest.finish_hex() != entry.sha256) return damaged;
  if (!opened && !file.open(staged, target, {})) return unwritable;
  if (!file.close_and_keep()) return unwritable;
  return {};
}

}  // namespace

const char* update_state_name(UpdateState state) {
  auto index = std::size_t(state);
  return index < std::size(state_names) ? state_names[index] : "failed";
}

std::vector<PackageEntry> compute_changed_entries(const std::vector<PackageEntry>& entries,
                                                  const fs::path& install_folder) {
  std::vector<char> changed(entries.size(), 1);
  std::vector<std::size_t> to_hash;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::error_code ec;
    fs::path target = install_folder / path_from_utf8(entries[i].path);
    if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == entries[i].unpacked_size && !ec)
      to_hash.push_back(i);
  }
  // One file's digest runs on one core, so files are spread over every core, the largest first: a large
  // file started last would leave the other cores idle while it alone is hashed.
  std::stable_sort(to_hash.begin(), to_hash.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].unpacked_size > entries[b].unpacked_size;
  });
  std::atomic<std::size_t> next{0};
  auto hash_some = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < to_hash.size();) {
      const PackageEntry& entry = entries[to_hash[k]];
      changed[to_hash[k]] = sha256_file_hex(install_folder / path_from_utf8(entry.path)) != entry.sha256;
    }
  };
  std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), to_hash.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < helpers; ++t) {
    try {
      threads.emplace_back(hash_some);
    } catch (const std::system_error&) {
      break;  // fewer helpers: this thread hashes what they would have
    }
  }
  hash_some();
  for (std::thread& thread : threads) thread.join();

  std::vector<PackageEntry> result;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (changed[i]) result.push_back(entries[i]);
  return result;
}

Updater::~Updater() {
  if (worker_.joinable()) worker_.join();
}

void Updater::start_check(const fs::path& install_folder) {
  UpdateState now = state_.load();
  if (now == UpdateState::Checking || now == UpdateState::Downloading) return;
  start_worker(UpdateState::Checking, &Updater::run_check, install_folder);
}

void Updater::start_install(const fs::path& install_folder, const fs::path& game_program) {
  if (state_.load() != UpdateState::Available) return;
  game_program_ = game_program;
  start_worker(UpdateState::Downloading, &Updater::run_install, install_folder);
}

void Updater::start_worker(UpdateState busy, void (Updater::*work)(fs::path), const fs::path& install_folder) {
  if (worker_.joinable()) worker_.join();
  state_.store(busy);
  try {
    worker_ = std::thread(work, this, install_folder);
  } catch (const std::system_error& e) {
    fail(std::string("the update could not start (") + e.what() + ")");
  }
}

double Updater::progress() const {
  std::uint64_t total = bytes_total_.load();
  return total == 0 ? 0.0 : double(bytes_done_.load()) / double(total);
}

ReleaseInfo Updater::release() const {
  std::lock_guard lock(mutex_);
  return release_;
}

std::string Updater::list_checksum() const {
  std::lock_guard lock(mutex_);
  return list_checksum_;
}

std::vector<PackageEntry> Updater::changed_entries() const {
  std::lock_guard lock(mutex_);
  return changed_;
}

std::uint64_t Updater::download_size() const {
  std::lock_guard lock(mutex_);
  return sum_stored_sizes(changed_);
}

std::string Updater::error_message() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void Updater::fail(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    error_ = message;
  }
  state_.store(UpdateState::Failed);
}

void Updater::run_check(fs::path install_folder) {
  std::string json, error;
  int status = net_get(latest_release_url(port_repository), json, error);
  if (status == 404) {
    state_.store(UpdateState::NoRelease);
    return;
  }
  if (status == 0) return fail("no connection to GitHub");
  if (status != 200) return fail("GitHub answered " + std::to_string(status));

  ReleaseInfo release{json_string_value(json, "tag_name"), json_string_value(json, "body")};
  std::string package_url;
  for (const ReleaseAsset& asset : parse_release_assets(json))
    if (asset.name == package_asset_name) package_url = asset.url;
  if (package_url.empty())
    return fail("the release " + release.tag + " has no package of files (" + package_asset_name + ")");

  std::string bytes;
  if (!net_get_range(bytes, package_url, 0, package_header_size, error))
    return fail("the release's package: " + error);
  std::optional<PackageHeader> header = parse_package_header(bytes);
  if (!header) return fail("the release's package is not one the launcher reads (a newer format?)");

  std::string list;
  if (!net_get_range(list, package_url, package_header_size, header->list_length, error))
    return fail("the release's file list: " + error);
  std::vector<PackageEntry> entries;
  if (sha256_hex(list) != header->list_sha256 || !parse_file_list(list, entries))
    return fail("the release's file list is damaged");

  std::vector<PackageEntry> changed = compute_changed_entries(entries, install_folder);
  if (changed.empty()) write_installed_release(install_folder, {release.tag, header->list_sha256});
  const bool any = !changed.empty();
  {
    std::lock_guard lock(mutex_);
    release_ = std::move(release);
    list_checksum_ = header->list_sha256;
    package_url_ = std::move(package_url);
    changed_ = std::move(changed);
  }
  state_.store(any ? UpdateState::Available : UpdateState::UpToDate);
}

void Updater::run_install(fs::path install_folder) {
  std::vector<PackageEntry> entries;
  std::string package_url, checksum;
  ReleaseInfo release;
  {
    std::lock_guard lock(mutex_);
    entries = changed_;
    package_url = package_url_;
    checksum = list_checksum_;
    release = release_;
  }
  const fs::path staging = install_folder / ".update";
  bytes_done_.store(0);
  bytes_total_.store(sum_stored_sizes(entries));

  for (const PackageEntry& entry : entries) {
    std::string part, error;
    if (!net_get_range(part, package_url, entry.offset, entry.stored_size, error, &bytes_done_))
      return fail(entry.path + ": " + error);
    const fs::path relative = path_from_utf8(entry.path);
    std::string message = stage_part(entry, part, staging / relative, install_folder / relative);
    if (!message.empty()) return fail(message);
  }

  // A rename over an open file succeeds here, so a running game would be left with old and new files
  // mixed; nothing is swapped while a program in the folder runs (the game, a tool of the port), nor
  // while the game runs from wherever the launcher found it.
  const std::vector<fs::path> running = programs_running_in(install_folder, game_program_);
  if (!running.empty())
    return fail("cannot replace the files while " + path_to_utf8(running.front()) + " runs (is the game running?)");

  for (const PackageEntry& entry : entries) {
    const fs::path relative = path_from_utf8(entry.path);
    const fs::path target = install_folder / relative;
    const fs::path old = with_suffix(target, ".old");
    create_folders(target.parent_path());
    remove_file(old);
    // No folder flush between the two moves: the file is missing while it lasts, and the move below
    // flushes the same folder for both.
    bool moved_aside = move_file_replacing(target, old, false);
    if (!move_file_replacing(staging / relative, target)) {
      // Put the old file back, so a failed swap never leaves the file missing.
      if (moved_aside) move_file_replacing(old, target);
      return fail("cannot replace " + entry.path + " (is the game running?)");
    }
    if (target.filename() == std::string(launcher_program_name)) restart_needed_.store(true);
    else remove_file(old);
  }

  std::error_code ec;
  fs::remove_all(staging, ec);
  write_installed_release(install_folder, {release.tag, checksum});
  state_.store(UpdateState::Installed);
}
