// The release package's header and file list, laid out as in a package: 80 header bytes, then the list.
// Every accepted entry's path, joined to the install folder, must stay inside it.
#include "fuzz_input.h"
#include "updates/package_format.h"

#include <algorithm>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const std::optional<PackageHeader> header = parse_package_header(bytes);
  // A damaged header still has a list after it worth reading: the list's own checks must hold alone.
  std::string_view list = bytes.substr(std::min(size, package_header_size));
  if (header) {
    fuzz::check(is_sha256_text(header->list_sha256), "the list's digest is 64 hex digits");
    list = list.substr(0, header->list_length);
  }
  std::vector<PackageEntry> entries;
  if (!parse_file_list(list, entries)) {
    fuzz::check(entries.empty(), "a refused list leaves no entries");
    return 0;
  }
  const std::filesystem::path install = "/install";
  for (const PackageEntry& entry : entries) {
    fuzz::check(is_sha256_text(entry.sha256) && (entry.method == 0 || entry.method == 1), "digest and method");
    fuzz::check(entry.method != 0 || entry.stored_size == entry.unpacked_size, "a stored part is its file");
    const std::filesystem::path joined = (install / entry.path).lexically_normal();
    const auto [end, ignored] = std::mismatch(install.begin(), install.end(), joined.begin(), joined.end());
    fuzz::check(end == install.end() && joined != install, "a path stays inside the install folder");
  }
  return 0;
}
