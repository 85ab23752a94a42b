#include "updates/updater.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "updates/http_client.h"
#include "updates/lzms_container.h"
#include "updates/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The mode a staged file gets: that of the file it replaces, else executable for programs and scripts
// (the package carries no modes; a launcher that replaced itself must still start).
mode_t staged_mode(const fs::path& target, std::string_view first_bytes) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  bool program = first_bytes.substr(0, 4) == std::string_view("\x7f" "ELF", 4) || first_bytes.substr(0, 2) == "#!";
  return program ? 0755 : 0644;
}

// A staged file written as its unpacked bytes arrive, flushed to disk before it is closed.
class StagedFile {
 public:
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  bool open(const fs::path& path, mode_t mode) {
    path_ = path;
    create_folders(path.parent_path());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd_ >= 0) ::fchmod(fd_, mode);  // the umask must not take the program's execute bit
    return fd_ >= 0;
  }
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(std::size_t(n));
    }
    return true;
  }
  bool close_and_keep() {
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    kept_ = ok;
    return ok;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Unpacks and verifies one part into its staged file; "" on success, else the message to fail with.
std::string stage_part(const PackageEntry& entry, std::string_view part, const fs::path& staged,
                       const fs::path& target) {
  const std::string damaged = entry.path + " arrived damaged (its check sum differs)";
  const std::string unwritable = "cannot write " + entry.path + " (is the disk full?)";
  if (entry.method == 0) {
    if (part.size() != entry.unpacked_size || sha256_hex(part) != entry.sha256) return damaged;
    StagedFile file;
    if (!file.open(staged, staged_mode(target, part)) || !file.write(part) || !file.close_and_keep()) return unwritable;
    return {};
  }
  // Method 1 unpacks block by block into the staged file, so a large file never sits in memory twice;
  // the staged file is removed again unless every byte is verified.
  StagedFile file;
  Sha256 digest;
  bool opened = false, written = true;
  UnpackResult result = unpack_lzms_container(part, entry.unpacked_size, [&](std::string_view block) {
    if (!opened) {
      if (!file.open(staged, staged_mode(target, block))) return written = false;
      opened = true;
    }
    digest.add(block);
    return written = file.write(block);
  });
  if (result == UnpackResult::SinkFailed || !written) return unwritable;
  if (result != UnpackResult::Ok || digest.finish_hex() != entry.sha256) return damaged;
  if (!opened && !file.open(staged, staged_mode(target, {}))) return unwritable;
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
    struct stat st;
    fs::path target = install_folder / path_from_utf8(entries[i].path);
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == entries[i].unpacked_size)
      to_hash.push_back(i);
  }
  // Hashing is bound by one core per file; several files at once use the disk's and the CPU's width.
  std::atomic<std::size_t> next{0};
  auto hash_some = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < to_hash.size();) {
      const PackageEntry& entry = entries[to_hash[k]];
      changed[to_hash[k]] = sha256_file_hex(install_folder / path_from_utf8(entry.path)) != entry.sha256;
    }
  };
  std::size_t helpers = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, to_hash.size()});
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
    bool moved_aside = ::rename(target.c_str(), old.c_str()) == 0;
    if (!move_file_replacing(staging / relative, target)) {
      // Put the old file back, so a failed swap never leaves the file missing.
      if (moved_aside) ::rename(old.c_str(), target.c_str());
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
