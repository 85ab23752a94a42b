#include "updates/updater.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "updates/file_swap.h"
#include "updates/http_client.h"
#include "updates/lzms_container.h"
#include "updates/sha256.h"

#include <algorithm>
#include <system_error>

namespace {

const char* const state_names[] = {"idle",        "checking",  "up to date", "available",
                                   "no release",  "downloading", "installed", "failed",
                                   "going back",  "went back"};

// Saturates rather than wraps: sizes of up to 19 digits each come from the downloaded list.
std::uint64_t sum_stored_sizes(const std::vector<PackageEntry>& entries) {
  std::uint64_t total = 0;
  for (const PackageEntry& entry : entries)
    total = entry.stored_size > UINT64_MAX - total ? UINT64_MAX : total + entry.stored_size;
  return total;
}

// Takes one part as it arrives and unpacks and verifies it into its staged file, so no part is ever held
// whole: a stored part goes straight through, a packed one a block at a time.
class PartStager {
 public:
  PartStager(const PackageEntry& entry, fs::path staged, fs::path target)
      : entry_(entry), staged_(std::move(staged)), target_(std::move(target)),
        reader_(entry.unpacked_size, [this](std::string_view block) { return keep(block); }) {}

  // False stops the download: the part is damaged or cannot be written (finish says which).
  bool add(std::string_view bytes) {
    if (entry_.method == 1) return reader_.add(bytes);
    return keep(bytes);
  }

  // "" when every byte arrived, unpacked to the listed size and digest and was written; else the message.
  std::string finish() {
    const std::string damaged = entry_.path + " arrived damaged (its check sum differs)";
    const std::string unwritable = "cannot write " + entry_.path + " (is the disk full?)";
    if (!written_) return unwritable;
    if (entry_.method == 1) {
      const UnpackResult result = reader_.finish();
      if (result == UnpackResult::SinkFailed) return unwritable;
      if (result != UnpackResult::Ok) return damaged;
    }
    if (unpacked_ != entry_.unpacked_size || digest_.finish_hex() != entry_.sha256) return damaged;
    if (!opened_ && !open()) return unwritable;
    if (!file_.close_and_keep()) return unwritable;
    return {};
  }

 private:
  // The first bytes decide the staged file's permissions, so they are gathered before it is made.
  static constexpr std::size_t first_bytes = 4096;

  bool open() {
    opened_ = true;
    written_ = file_.open(staged_, target_, head_) && file_.write(head_);
    head_.clear();
    return written_;
  }

  bool keep(std::string_view bytes) {
    if (bytes.size() > entry_.unpacked_size - unpacked_) return false;  // more than the file holds
    unpacked_ += bytes.size();
    digest_.add(bytes);
    if (!opened_) {
      head_.append(bytes);
      return head_.size() < first_bytes || open();
    }
    return written_ = file_.write(bytes);
  }

  const PackageEntry& entry_;
  const fs::path staged_, target_;
  LzmsContainerReader reader_;
  Sha256 digest_;
  StagedFile file_;
  std::string head_;
  std::uint64_t unpacked_ = 0;
  bool opened_ = false, written_ = true;
};

}  // namespace

const char* update_state_name(UpdateState state) {
  auto index = std::size_t(state);
  return index < std::size(state_names) ? state_names[index] : "failed";
}

std::vector<PackageEntry> compute_changed_entries(const std::vector<PackageEntry>& entries,
                                                  const fs::path& install_folder) {
  std::vector<char> changed(entries.size(), 1);
  std::vector<std::size_t> to_hash(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) to_hash[i] = i;
  // One file's digest runs on one core, so files are spread over every core, the largest first: a large
  // file started last would leave the other cores idle while it alone is hashed. The listed size orders
  // them; each file's own kind and size are looked at by the worker that takes it, since under Wine every
  // such look is a call to its server, too slow for thousands of files in a row.
  std::stable_sort(to_hash.begin(), to_hash.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].unpacked_size > entries[b].unpacked_size;
  });
  std::atomic<std::size_t> next{0};
  auto hash_some = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < to_hash.size();) {
      const PackageEntry& entry = entries[to_hash[k]];
      const fs::path target = install_folder / path_from_utf8(entry.path);
      std::error_code ec;
      const bool same_size = fs::is_regular_file(target, ec) && fs::file_size(target, ec) == entry.unpacked_size && !ec;
      changed[to_hash[k]] = !same_size || sha256_file_hex(target) != entry.sha256;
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
  cancel_.store(false);
  check_failed_.store(busy == UpdateState::Checking);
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
  return download_size_;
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
  if (status == 0 && error == "no connection") return fail(update_no_connection_text);
  if (status <= 0) return fail("the release's description: " + error);
  if (status != 200) return fail("GitHub answered " + std::to_string(status));

  ReleaseInfo release{json_string_value(json, "tag_name"), json_string_value(json, "body")};
  std::string package_url;
  for (const ReleaseAsset& asset : parse_release_assets(json))
    if (asset.name == package_asset_name) package_url = asset.url;
  if (package_url.empty())
    return fail("the release " + release.tag + " has no package of files (" + std::string(package_asset_name) + ")");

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
  const fs::path staging = install_folder / ".update";
  const std::uint64_t download_size =
      sum_stored_sizes(file_kind(staging) == FileKind::Directory ? compute_changed_entries(changed, staging) : changed);
  const bool any = !changed.empty();
  {
    std::lock_guard lock(mutex_);
    release_ = std::move(release);
    list_checksum_ = header->list_sha256;
    package_url_ = std::move(package_url);
    changed_ = std::move(changed);
    download_size_ = download_size;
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
  // An install that failed or was cancelled leaves the parts it had staged whole (each one is written
  // under its name only once verified): the next one fetches only the rest, the staged files checked
  // against the list again first. The progress then counts what is left to fetch.
  const std::vector<PackageEntry> to_fetch = compute_changed_entries(entries, staging);
  bytes_total_.store(sum_stored_sizes(to_fetch));

  for (const PackageEntry& entry : to_fetch) {
    const fs::path relative = path_from_utf8(entry.path);
    PartStager stager(entry, staging / relative, install_folder / relative);
    std::string error;
    bool refused = false, cancelled = false;
    const bool arrived = net_stream_range(package_url, entry.offset, entry.stored_size, [&](std::string_view bytes) {
      if (cancel_.load()) return !(cancelled = true);
      return !(refused = !stager.add(bytes));
    }, error, &bytes_done_);
    std::string message = stager.finish();
    if (cancelled) return fail(update_cancelled_text);
    if (!arrived && !refused) return fail(entry.path + ": " + error);
    if (!message.empty()) return fail(message);
  }

  // A rename over an open file succeeds here, so a running game would be left with old and new files
  // mixed; nothing is swapped while a program in the folder runs (the game, a tool of the port), nor
  // while the game runs from wherever the launcher found it.
  const std::vector<fs::path> running = programs_running_in(install_folder, game_program_);
  if (!running.empty())
    return fail("cannot replace the files while " + path_to_utf8(running.front()) + " runs (is the game running?)");

  bool launcher_replaced = false;
  std::string message = swap_in_staged_files(install_folder, entries, read_installed_release(install_folder),
                                             {release.tag, checksum}, game_program_, launcher_replaced);
  if (launcher_replaced) restart_needed_.store(true);
  if (!message.empty()) return fail(message);

  std::error_code ec;
  fs::remove_all(staging, ec);
  write_installed_release(install_folder, {release.tag, checksum});
  state_.store(UpdateState::Installed);
}

void Updater::start_rollback(const fs::path& install_folder, const fs::path& game_program) {
  const UpdateState now = state_.load();
  if (now == UpdateState::Checking || now == UpdateState::Downloading || now == UpdateState::GoingBack) return;
  game_program_ = game_program;
  start_worker(UpdateState::GoingBack, &Updater::run_rollback, install_folder);
}

void Updater::run_rollback(fs::path install_folder) {
  const std::vector<fs::path> running = programs_running_in(install_folder, game_program_);
  if (!running.empty())
    return fail("cannot put the files back while " + path_to_utf8(running.front()) + " runs (is the game running?)");
  bool launcher_replaced = false;
  const std::string message = restore_kept_set(install_folder, game_program_, launcher_replaced);
  if (launcher_replaced) restart_needed_.store(true);
  if (!message.empty()) return fail(message);
  state_.store(UpdateState::WentBack);
}
