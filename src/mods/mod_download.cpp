#include "mods/mod_download.h"

#include "mods/mod_install.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "updates/http_client.h"
#include "updates/sha256.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

std::string lower_case(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Tries a plain removal first; a folder that still holds files goes with its contents.
void remove_download_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::remove(folder, ec) && ec) fs::remove_all(folder, ec);
}

// Sizes come from the release's JSON, so their sum saturates instead of wrapping round to a small number.
std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

void fail(ModDownload& job, std::string message) {
  job.set_status(std::move(message));
  job.state.store(mod_failed);
}

// Looks up the release and keeps the job's parts; false when the job failed.
bool find_parts(ModDownload& job, std::vector<ReleaseAsset>& parts) {
  std::string json, error;
  const int status = net_get(latest_release_url(mods_repository), json, error);
  if (status == 404) return fail(job, "The release is not published yet."), false;
  if (status == 0 && error == "no connection") return fail(job, "No connection to GitHub."), false;
  if (status <= 0) return fail(job, "The release's description: " + error + "."), false;
  if (status != 200) return fail(job, "GitHub answered " + std::to_string(status) + "."), false;
  parts = mod_download_parts(parse_release_assets(json), job.asset_prefix);
  std::uint64_t total = 0;
  for (const ReleaseAsset& part : parts) total = add_sizes(total, part.size);
  job.bytes_total.store(total);
  if (parts.empty()) return fail(job, job.display_name + " is not in the release."), false;
  return true;
}

// The whole download plus the largest part (its unpacked files) plus the margin; skipped when the
// file system cannot tell. The folder is gone before the job reads as failed, as after every failure.
bool check_free_space(ModDownload& job, const std::vector<ReleaseAsset>& parts, const fs::path& folder) {
  std::uint64_t available = 0;
  if (!free_disk_space(folder, available)) return true;
  std::uint64_t largest = 0;
  for (const ReleaseAsset& part : parts) largest = std::max(largest, part.size);
  const std::uint64_t needed = add_sizes(add_sizes(largest, job.bytes_total.load()), mod_free_space_margin);
  if (available >= needed) return true;
  remove_download_folder(folder);
  fail(job, "Not enough free space: it needs about " + format_megabytes(needed) + ", the drive has " +
                format_megabytes(available) + ".");
  return false;
}

// Downloads, verifies and installs one part; false when the job failed (the folder is then gone).
bool install_part(ModDownload& job, const ReleaseAsset& part, const std::string& label, const fs::path& folder) {
  const fs::path file = folder / path_from_utf8(part.name);
  job.set_status("Downloading " + part.name + " " + label + "...");
  std::string error;
  // A part ends at the size the release gives it; one without a size at the largest a release may hold.
  const std::uint64_t limit = part.size > 0 ? part.size : mod_part_size_cap;
  if (!net_download_file(part.url, file, &job.bytes_done, error, &job.cancel, limit)) {
    remove_download_folder(folder);
    fail(job, job.cancel.load() ? "The download was cancelled." : part.name + ": " + error + ".");
    return false;
  }
  if (!part.sha256.empty()) {
    job.set_status("Checking " + part.name + " " + label + "...");
    if (sha256_file_hex(file) != lower_case(part.sha256)) {
      remove_download_folder(folder);
      fail(job, part.name + " arrived damaged (its check sum differs); try again.");
      return false;
    }
  }
  job.set_status("Unpacking " + part.name + " " + label + "...");
  std::string message;
  const bool installed = install_mod_file(job.root, file, message);
  remove_file(file);
  if (!installed) {
    remove_download_folder(folder);
    fail(job, message);
  }
  return installed;
}

}  // namespace

ModDownload::~ModDownload() {
  // The launcher is closing: a part being downloaded stops after its next chunk rather than at its end.
  cancel.store(true);
  if (worker.joinable()) worker.join();
}

std::string ModDownload::status_text() const {
  std::lock_guard lock(mutex);
  return status;
}

void ModDownload::set_status(std::string text) {
  std::lock_guard lock(mutex);
  status = std::move(text);
}

ModDownload make_hd_pack_download(const fs::path& root) { return ModDownload("hdtextures", "The HD pack", root); }
ModDownload make_hook_download(const fs::path& root) { return ModDownload("brnxhook", "BRNXHook", root); }

std::vector<ReleaseAsset> mod_download_parts(const std::vector<ReleaseAsset>& assets, std::string_view prefix) {
  std::vector<ReleaseAsset> parts;
  for (const ReleaseAsset& asset : assets) {
    const std::string name = lower_case(asset.name);
    if (name.size() >= 5 && name.starts_with(prefix) && name.ends_with(".zip") &&
        name.find_first_of("/\\:") == std::string::npos)
      parts.push_back(asset);
  }
  std::sort(parts.begin(), parts.end(), [](const ReleaseAsset& a, const ReleaseAsset& b) { return a.name < b.name; });
  return parts;
}

fs::path mod_download_folder(const ModDownload& job) { return packs_folder(job.root) / (".download-" + job.asset_prefix); }

void clear_download_leftovers(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(packs_folder(root), ec), end; !ec && it != end; it.increment(ec))
    if (path_to_utf8(it->path().filename()).starts_with(".download-")) folders.push_back(it->path());
  for (const fs::path& folder : folders) remove_download_folder(folder);
}

void run_mod_download(ModDownload& job) {
  job.set_status("Looking for the release...");
  std::vector<ReleaseAsset> parts;
  if (!find_parts(job, parts)) return;
  const fs::path folder = mod_download_folder(job);
  create_folders(folder);
  if (!check_free_space(job, parts, folder)) return;

  const std::size_t count = parts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string label = "(" + std::to_string(i + 1) + " of " + std::to_string(count) + ")";
    if (!install_part(job, parts[i], label, folder)) return;
  }
  remove_download_folder(folder);
  job.set_status(job.display_name + " is installed" + (count < 2 ? "." : " (" + std::to_string(count) + " parts)."));
  job.state.store(mod_done);
}

bool start_mod_download(ModDownload& job) {
  if (job.state.load() == mod_running) return false;
  if (job.worker.joinable()) job.worker.join();
  job.cancel.store(false);
  job.bytes_total.store(0);
  job.bytes_done.store(0);
  job.set_status("Looking for the release...");  // not the last run's result under a progress bar
  job.state.store(mod_running);
  try {
    job.worker = std::thread(run_mod_download, std::ref(job));
  } catch (const std::system_error& e) {
    fail(job, job.display_name + " could not start downloading (" + e.what() + ").");
    return false;
  }
  return true;
}
