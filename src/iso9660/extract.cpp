// Copying every file of an image into a folder: each through "<name>.part", renamed over the old file
// once complete, so a file is either the old one or the whole new one. No rollback of earlier files.
#include "iso9660/image.h"

#include "iso9660/file_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <memory>

namespace iso9660 {

namespace {

constexpr std::uint64_t chunk_bytes = 4194304;  // 4 MiB

// "<what> <name> (<the system's reason>)", the error read before anything else can change it.
std::string failed(const char* what, const std::string& name) {
  const std::string reason = system_error_reason(last_system_error());
  return std::string(what) + " " + name + " (" + reason + ")";
}

// Copies one file's data into the open ".part" file, chunk by chunk; "" or the reason it stopped.
std::string copy_data(io::Handle image, const Entry& entry, io::Handle out, char* buffer, bool& kernel_copy,
                      InstallProgress& progress) {
  for (std::uint64_t copied = 0; copied < entry.size;) {
    if (progress.cancel.load()) return "cancelled";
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
  const std::unique_ptr<char[]> buffer(new char[chunk_bytes]);
  bool kernel_copy = true;

  for (const Entry& entry : entries_) {
    // Every name was checked when the image was listed (no separators, no "." or ".."), so the
    // destination stays inside the target.
    const std::filesystem::path destination = target / path_from_utf8(entry.path);
    if (entry.is_dir) {
      if (!create_folders_checked(destination)) {
        error_out = failed("cannot create the folder", entry.path);
        return false;
      }
      continue;
    }
    create_folders(destination.parent_path());
    const std::filesystem::path part = with_suffix(destination, ".part");
    io::Handle out = io::create_for_writing(part);
    if (out == io::no_file) {
      error_out = failed("cannot write", entry.path);
      return false;
    }
    std::string failure = copy_data(file_, entry, out, buffer.get(), kernel_copy, progress);
    if (!io::close_file(out) && failure.empty()) failure = "cannot write " + entry.path + " (is the disk full?)";
    if (failure.empty() && !move_file_replacing(part, destination))
      failure = failed("cannot replace", entry.path);
    if (!failure.empty()) {
      remove_file(part);
      error_out = failure;
      return false;
    }
    progress.files_done.fetch_add(1);
  }
  return true;
}

}  // namespace iso9660
