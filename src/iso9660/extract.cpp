// Copying every file of an image into a folder: each through "<name>.part", renamed over the old file
// once complete, so a file is either the old one or the whole new one. No rollback of earlier files.
#include "iso9660/image.h"

#include "iso9660/file_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace iso9660 {

namespace {

constexpr std::uint64_t chunk_bytes = 4194304;  // 4 MiB
// Four files at once copy a disc-like tree into the page cache in about half the time of one; more
// threads add little, and a full disk is the limit after that anyway.
constexpr std::size_t copy_threads = 4;

// "<what> <name> (<the system's reason>)", the error read before anything else can change it.
std::string failed(const char* what, const std::string& name) {
  const std::string reason = system_error_reason(last_system_error());
  return std::string(what) + " " + name + " (" + reason + ")";
}

// Copies one file's data into the open ".part" file, chunk by chunk; "" or the reason it stopped.
std::string copy_data(io::Handle image, const Entry& entry, io::Handle out, char* buffer, bool& kernel_copy,
                      InstallProgress& progress, const std::atomic<bool>& stop) {
  for (std::uint64_t copied = 0; copied < entry.size;) {
    if (progress.cancel.load()) return "cancelled";
    if (stop.load()) return "stopped";
    const std::size_t chunk = std::size_t(std::min(chunk_bytes, entry.size - copied));
    switch (io::copy_range(image, entry.offset + copied, out, chunk, buffer, kernel_copy)) {
      case io::CopyResult::ReadFailed: return "cannot read " + entry.path + " from the image (an incomplete copy?)";
      case io::CopyResult::WriteFailed: return "cannot write " + entry.path + " (is the disk full?)";
      case io::CopyResult::Ok: break;
    }
    copied += chunk;
    progress.done.fetch_add(std::int64_t(chunk));
  }
  return {};
}

// One file through its ".part": "" or the reason it stopped (the ".part" is then removed).
std::string install_file(io::Handle image, const Entry& entry, const std::filesystem::path& target, char* buffer,
                         bool& kernel_copy, InstallProgress& progress, const std::atomic<bool>& stop) {
  const std::filesystem::path destination = target / path_from_utf8(entry.path);
  create_folders(destination.parent_path());
  const std::filesystem::path part = with_suffix(destination, ".part");
  io::Handle out = io::create_for_writing(part);
  if (out == io::no_file) return failed("cannot write", entry.path);
  std::string failure = copy_data(image, entry, out, buffer, kernel_copy, progress, stop);
  // Flushed before the rename, so that after a power cut the name never holds a file not yet written.
  if (failure.empty() && !io::flush_to_disk(out)) failure = "cannot write " + entry.path + " (is the disk full?)";
  // The flush of a large file can take seconds: a cancel asked meanwhile still stops it.
  if (failure.empty() && progress.cancel.load()) failure = "cancelled";
  if (!io::close_file(out) && failure.empty()) failure = "cannot write " + entry.path + " (is the disk full?)";
  // The folders are flushed once all their files are in (extract_to): one flush per folder, not per file.
  if (failure.empty() && !move_file_replacing(part, destination, false)) failure = failed("cannot replace", entry.path);
  if (!failure.empty()) {
    remove_file(part);
    return failure;
  }
  progress.files_done.fetch_add(1);
  return {};
}

}  // namespace

bool Image::extract_to(const std::filesystem::path& target, InstallProgress& progress, std::string& error_out) {
  std::int64_t total = 0, files = 0;
  for (const Entry& entry : entries_)
    if (!entry.is_dir) {
      total += std::int64_t(entry.size);
      ++files;
    }
  progress.files_done.store(0);
  progress.files_total.store(files);
  progress.total.store(total);
  progress.done.store(0);

  // The game folder itself first, so a root that cannot hold it is named, not the disc's first folder.
  if (!create_folders_checked(target)) {
    error_out = failed("cannot create the folder", path_to_utf8(target));
    return false;
  }
  std::vector<const Entry*> to_copy;
  for (const Entry& entry : entries_) {
    if (!entry.is_dir) {
      to_copy.push_back(&entry);
      continue;
    }
    // Every name was checked when the image was listed (no separators, no "." or ".."), so the
    // destination stays inside the target.
    if (!create_folders_checked(target / path_from_utf8(entry.path))) {
      error_out = failed("cannot create the folder", entry.path);
      return false;
    }
  }

  // Several files at once: each file's ".part", copy and rename is a round of system calls that one
  // thread would wait through in turn. The first failure stops the others before their next chunk.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed_any{false};
  std::mutex failure_lock;
  std::string first_failure;
  auto copy_files = [&] {
    const std::unique_ptr<char[]> buffer(new char[chunk_bytes]);
    bool kernel_copy = true;
    while (!failed_any.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= to_copy.size()) break;
      std::string failure = install_file(file_, *to_copy[i], target, buffer.get(), kernel_copy, progress, failed_any);
      if (failure.empty()) continue;
      std::lock_guard lock(failure_lock);
      if (!failed_any.exchange(true)) first_failure = std::move(failure);
    }
  };
  {
    // A drive is read by one thread: several would make it seek between them.
    const std::size_t threads = io::is_drive(file_) ? 1 : std::min(copy_threads, to_copy.size());
    std::vector<std::jthread> helpers;
    try {
      while (helpers.size() + 1 < threads) helpers.emplace_back(copy_files);
    } catch (const std::system_error&) {
      // Out of threads: those already started and this one do the copy.
    }
    copy_files();
  }
  if (failed_any.load()) {
    error_out = first_failure;
    return false;
  }
  // The renames last only once their folders are on the disk.
  if (!flush_folder(target)) {
    error_out = failed("cannot write the folder", path_to_utf8(target));
    return false;
  }
  for (const Entry& entry : entries_)
    if (entry.is_dir && !flush_folder(target / path_from_utf8(entry.path))) {
      error_out = failed("cannot write the folder", entry.path);
      return false;
    }
  return true;
}

}  // namespace iso9660
