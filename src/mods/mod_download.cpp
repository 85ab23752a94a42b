#include "mods/mod_download.h"

#include "mods/mod_install.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "updates/http_client.h"
#include "updates/sha256.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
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
bool find_parts(ModDownload& job, std::vector<ReleaseAsset>& parts, std::string& tag) {
  std::string json, error;
  const int status = net_get(latest_release_url(mods_repository), json, error);
  if (status == 404) return fail(job, "The release is not published yet."), false;
  if (status == 0 && error == "no connection") return fail(job, "No connection to GitHub."), false;
  if (status <= 0) return fail(job, "The release's description: " + error + "."), false;
  if (status != 200) return fail(job, "GitHub answered " + std::to_string(status) + "."), false;
  parts = mod_download_parts(parse_release_assets(json), job.asset_prefix);
  tag = json_string_value(json, "tag_name");
  std::uint64_t total = 0;
  for (const ReleaseAsset& part : parts) total = add_sizes(total, part.size);
  job.bytes_total.store(total);
  if (parts.empty()) return fail(job, job.display_name + " is not in the release."), false;
  return true;
}

// The whole download plus the largest part (its unpacked files) plus the margin; skipped when the
// file system cannot tell. What earlier runs left in the folder stays for the next attempt.
bool check_free_space(ModDownload& job, const std::vector<ReleaseAsset>& parts, const fs::path& folder,
                      std::uint64_t on_disk) {
  std::uint64_t available = 0;
  if (!free_disk_space(folder, available)) return true;
  std::uint64_t largest = 0;
  for (const ReleaseAsset& part : parts) largest = std::max(largest, part.size);
  std::uint64_t needed = add_sizes(add_sizes(largest, job.bytes_total.load()), mod_free_space_margin);
  // What earlier runs left in the folder is on the drive already.
  needed -= std::min(needed, on_disk);
  if (available >= needed) return true;
  fail(job, "Not enough free space: it needs about " + format_megabytes(needed) + ", the drive has " +
                format_megabytes(available) + ".");
  return false;
}

// The checked parts of the download folder: name -> "<sha256> <size>".
using VerifiedParts = std::map<std::string, std::string>;

VerifiedParts read_verified(const fs::path& folder) {
  VerifiedParts parts;
  std::string text;
  if (!read_whole_file(folder / mod_verified_record, text, 1u << 20)) return parts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(' '), second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;  // a damaged line only costs that part a new download
    parts[line.substr(second + 1)] = line.substr(0, second);
  }
  return parts;
}

bool write_verified(const fs::path& folder, const VerifiedParts& parts) {
  std::string text;
  for (const auto& [name, digest_and_size] : parts) text += digest_and_size + " " + name + "\n";
  return write_file_replacing(folder / mod_verified_record, text);
}

std::string verified_entry(const std::string& digest, std::uint64_t size) {
  return digest + " " + std::to_string(size);
}

// The bytes of a part file, or 0 when it is not a regular file of its own.
std::uint64_t regular_file_size(const fs::path& path) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return 0;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// True when the part's file was checked by an earlier run against the digest the release gives now.
bool already_verified(const VerifiedParts& verified, const ReleaseAsset& part, const fs::path& file) {
  const auto found = verified.find(part.name);
  if (found == verified.end()) return false;
  const std::uint64_t size = regular_file_size(file);
  if (size == 0 || (part.size > 0 && size != part.size)) return false;
  const std::string digest = found->second.substr(0, found->second.find(' '));
  if (found->second != verified_entry(digest, size)) return false;
  return part.sha256.empty() || digest == lower_case(part.sha256);
}

// Removes what the folder holds beyond the current parts (a release that changed since, an old record).
void drop_stale_files(const fs::path& folder, const std::vector<ReleaseAsset>& parts, VerifiedParts& verified) {
  std::set<std::string> names{mod_verified_record};
  for (const ReleaseAsset& part : parts) {
    names.insert(part.name);
    names.insert(part.name + ".part");
  }
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!names.count(path_to_utf8(it->path().filename()))) stale.push_back(it->path());
  for (const fs::path& path : stale) fs::remove_all(path, ec);
  for (auto it = verified.begin(); it != verified.end();)
    it = names.count(it->first) ? std::next(it) : verified.erase(it);
}

// Downloads one part (going on from a part cut short) and checks it; false when the job failed. A part
// that was resumed and fails its check is fetched once more whole before the job gives up.
bool fetch_part(ModDownload& job, const ReleaseAsset& part, const std::string& label, const fs::path& file,
                VerifiedParts& verified, const fs::path& folder) {
  // A part ends at the size the release gives it; one without a size at the largest a release may hold.
  const std::uint64_t limit = part.size > 0 ? part.size : mod_part_size_cap;
  for (int attempt = 0;; ++attempt) {
    job.set_status("Downloading " + part.name + " " + label + "...");
    std::string error;
    NetResume how;
    const std::uint64_t before = job.bytes_done.load();
    // The bytes of a part cut short count as done from the start, not as this run's speed.
    const std::uint64_t partial = regular_file_size(with_suffix(file, ".part"));
    job.bytes_kept.fetch_add(partial);
    const bool arrived = net_resume_file(part.url, file, &job.bytes_done, error, &job.cancel, limit, &how);
    if (how.kept != partial) job.bytes_kept.fetch_sub(std::min(job.bytes_kept.load(), partial - how.kept));
    if (!arrived) {
      fail(job, job.cancel.load() ? "The download was cancelled." : part.name + ": " + error + ".");
      return false;
    }
    std::string digest;
    if (!part.sha256.empty()) job.set_status("Checking " + part.name + " " + label + "...");
    digest = sha256_file_hex(file);
    if (!part.sha256.empty() && digest != lower_case(part.sha256)) {
      remove_file(file);
      job.bytes_done.store(before);
      job.bytes_kept.fetch_sub(std::min(job.bytes_kept.load(), how.kept));
      // The kept bytes may be what is wrong (cut from another file of that name): the part once more whole.
      if (how.kept > 0 && attempt == 0) continue;
      fail(job, part.name + " arrived damaged (its check sum differs); try again.");
      return false;
    }
    verified[part.name] = verified_entry(digest, regular_file_size(file));
    write_verified(folder, verified);  // a record that cannot be written only costs a new download
    return true;
  }
}

// Downloads, verifies and installs one part; false when the job failed. A part checked by an earlier
// run is not downloaded again.
bool install_part(ModDownload& job, const ReleaseAsset& part, const std::string& label, const fs::path& folder,
                  VerifiedParts& verified) {
  const fs::path file = folder / path_from_utf8(part.name);
  if (already_verified(verified, part, file)) {
    const std::uint64_t size = regular_file_size(file);
    job.bytes_done.fetch_add(size);
    job.bytes_kept.fetch_add(size);
  } else {
    verified.erase(part.name);
    remove_file(file);
    if (!fetch_part(job, part, label, file, verified, folder)) return false;
  }
  job.set_status("Unpacking " + part.name + " " + label + "...");
  std::string message;
  const bool installed = install_mod_file(job.root, file, message);
  if (!installed) fail(job, message);
  return installed;
}

fs::path installed_record(const fs::path& root, std::string_view prefix) {
  return packs_folder(root) / ("." + std::string(prefix) + "-installed");
}

// Bytes the folder holds for these parts: checked parts and parts cut short.
std::uint64_t bytes_on_disk(const fs::path& folder, const std::vector<ReleaseAsset>& parts) {
  std::uint64_t sum = 0;
  for (const ReleaseAsset& part : parts) {
    const fs::path file = folder / path_from_utf8(part.name);
    sum = add_sizes(sum, regular_file_size(file));
    sum = add_sizes(sum, regular_file_size(with_suffix(file, ".part")));
  }
  return sum;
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
  const std::set<std::string> jobs{".download-" + make_hd_pack_download(root).asset_prefix,
                                   ".download-" + make_hook_download(root).asset_prefix};
  for (fs::directory_iterator it(packs_folder(root), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name.starts_with(".download-") && !jobs.count(name)) folders.push_back(it->path());
  }
  for (const fs::path& folder : folders) remove_download_folder(folder);
}

std::string installed_mod_version(const fs::path& root, std::string_view prefix) {
  std::string tag;
  if (!read_whole_file(installed_record(root, prefix), tag, 256)) return {};
  while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r' || tag.back() == ' ')) tag.pop_back();
  return tag;
}

void run_mod_download(ModDownload& job) {
  job.set_status("Looking for the release...");
  std::vector<ReleaseAsset> parts;
  std::string tag;
  if (!find_parts(job, parts, tag)) return;
  const fs::path folder = mod_download_folder(job);
  create_folders(folder);
  VerifiedParts verified = read_verified(folder);
  drop_stale_files(folder, parts, verified);
  if (!check_free_space(job, parts, folder, bytes_on_disk(folder, parts))) return;

  const std::size_t count = parts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string label = "(" + std::to_string(i + 1) + " of " + std::to_string(count) + ")";
    if (!install_part(job, parts[i], label, folder, verified)) return;
  }
  // Every part is in Packs now: the downloads go, and the release that was installed is recorded.
  remove_download_folder(folder);
  write_file_replacing(installed_record(job.root, job.asset_prefix), tag + "\n");
  job.set_status(job.display_name + " is installed" + (count < 2 ? "." : " (" + std::to_string(count) + " parts)."));
  job.state.store(mod_done);
}

bool start_mod_download(ModDownload& job) {
  if (job.state.load() == mod_running) return false;
  if (job.worker.joinable()) job.worker.join();
  job.cancel.store(false);
  job.bytes_total.store(0);
  job.bytes_done.store(0);
  job.bytes_kept.store(0);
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
