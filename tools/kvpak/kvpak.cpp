// kvpak: writes a release package from a folder, for the port's maintainers.
//
//   kvpak [--version TEXT] [--block-size BYTES] [--store] FOLDER OUTPUT
//
// Every regular file under FOLDER becomes one entry (paths sorted, '/' between folders). A file is
// packed with LZMS in the buffer container when that makes it smaller, else stored. The output is
// written through OUTPUT.tmp and renamed when complete.
#include "platform/files.h"
#include "platform/text.h"
#include "updates/lzms_container.h"
#include "updates/package_format.h"
#include "updates/sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string version = "1";
  std::uint64_t block_size = 8ull << 20;  // about 72 MiB of compressor memory
  bool store_only = false;
  fs::path folder, output;
};

struct Packed {
  PackageEntry entry;
};

int usage() {
  std::fprintf(stderr, "usage: kvpak [--version TEXT] [--block-size BYTES] [--store] FOLDER OUTPUT\n");
  return 2;
}

bool parse_options(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version" && i + 1 < argc) options.version = argv[++i];
    else if (arg == "--block-size" && i + 1 < argc) options.block_size = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--store") options.store_only = true;
    else positional.push_back(arg);
  }
  if (positional.size() != 2 || options.block_size == 0 || options.block_size > lzms_container_max_block)
    return false;
  options.folder = path_from_utf8(positional[0]);
  options.output = path_from_utf8(positional[1]);
  return options.version.find('\n') == std::string::npos;
}

bool write_bytes(std::FILE* file, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::string list_text(const Options& options, const std::vector<Packed>& files) {
  std::string list = "#version " + options.version + "\n";
  for (const Packed& p : files) {
    const PackageEntry& e = p.entry;
    list += e.sha256 + " " + std::to_string(e.unpacked_size) + " " + std::to_string(e.method) + " " +
            std::to_string(e.stored_size) + " " + std::to_string(e.offset) + " " + e.path + "\n";
  }
  return list;
}

// Offsets depend on the list's length, which depends on the offsets' digits: settle them in turns.
std::string settle_list(const Options& options, std::vector<Packed>& files) {
  std::uint64_t list_length = 0;
  for (;;) {
    std::uint64_t at = package_header_size + list_length;
    for (Packed& p : files) {
      p.entry.offset = at;
      at += p.entry.stored_size;
    }
    std::string list = list_text(options, files);
    if (list.size() == list_length) return list;
    list_length = list.size();
  }
}

// The regular files under the folder, without the package being written (it may lie inside).
std::vector<fs::path> files_under(const fs::path& folder, const fs::path& output) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(output, ec);
  const fs::path skipped[] = {out, with_suffix(out, ".tmp"), with_suffix(out, ".parts.tmp")};
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    const fs::path here = fs::weakly_canonical(it->path(), ignored);
    if (it->is_regular_file(ignored) && std::find(std::begin(skipped), std::end(skipped), here) == std::end(skipped))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Reads, hashes and packs one file; "" on success, else why not. `stored` receives its part.
std::string pack_file(const Options& options, const fs::path& file, Packed& p, std::string& stored) {
  std::string path = path_to_utf8(file.lexically_relative(options.folder).generic_string());
  // The list is one line per file: a line feed would split the entry, and a final CR is read as a line end.
  const bool fits_a_line = path.find('\n') == std::string::npos && (path.empty() || path.back() != '\r');
  if (!is_safe_package_path(path) || !fits_a_line) return "a path the launcher would refuse: " + path;
  std::string content;
  if (!read_whole_file(file, content)) return "cannot read " + path;
  p.entry.path = path;
  p.entry.sha256 = sha256_hex(content);
  p.entry.unpacked_size = content.size();
  std::string packed;
  if (!options.store_only && !content.empty() && !pack_lzms_container(content, options.block_size, packed))
    return "the LZMS compressor failed";
  const bool smaller = !packed.empty() && packed.size() < content.size();
  p.entry.method = smaller ? 1 : 0;
  stored = smaller ? std::move(packed) : std::move(content);
  p.entry.stored_size = stored.size();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return usage();
  if (!exists_as_folder(options.folder)) {
    std::fprintf(stderr, "kvpak: %s is not a folder\n", path_to_utf8(options.folder).c_str());
    return 1;
  }
  const std::vector<fs::path> sources = files_under(options.folder, options.output);
  const fs::path parts_path = with_suffix(options.output, ".parts.tmp");
  const fs::path temp_path = with_suffix(options.output, ".tmp");
  std::FILE* parts = std::fopen(parts_path.c_str(), "w+b");
  if (!parts) {
    std::fprintf(stderr, "kvpak: cannot write %s\n", path_to_utf8(parts_path).c_str());
    return 1;
  }
  auto give_up = [&](const std::string& message) {
    std::fprintf(stderr, "kvpak: %s\n", message.c_str());
    std::fclose(parts);
    remove_file(parts_path);
    remove_file(temp_path);
    return 1;
  };

  std::vector<Packed> files(sources.size());
  // Files are packed several at a time (LZMS is slow), then appended to the parts file in list order.
  const std::size_t width = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (std::size_t first = 0; first < sources.size(); first += width) {
    const std::size_t count = std::min(width, sources.size() - first);
    std::vector<std::string> stored(count), failures(count);
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < count; ++k)
      workers.emplace_back([&, k] { failures[k] = pack_file(options, sources[first + k], files[first + k], stored[k]); });
    for (std::thread& worker : workers) worker.join();
    for (std::size_t k = 0; k < count; ++k) {
      if (!failures[k].empty()) return give_up(failures[k]);
      if (!write_bytes(parts, stored[k])) return give_up("cannot write " + path_to_utf8(parts_path));
    }
  }
  if (files.empty()) return give_up("the folder holds no files");

  std::string list = settle_list(options, files);
  if (list.size() > package_list_max) return give_up("the file list is larger than 16 MiB");
  std::string header(package_signature);
  for (int i = 0; i < 4; ++i) header += char((list.size() >> (8 * i)) & 0xFF);
  header.append(4, '\0');
  header += sha256_hex(list);

  std::FILE* out = std::fopen(temp_path.c_str(), "wb");
  if (!out) return give_up("cannot write " + path_to_utf8(temp_path));
  bool ok = write_bytes(out, header) && write_bytes(out, list) && std::fflush(parts) == 0 &&
            std::fseek(parts, 0, SEEK_SET) == 0;
  std::vector<char> chunk(1 << 20);
  for (std::size_t n; ok && (n = std::fread(chunk.data(), 1, chunk.size(), parts)) > 0;)
    ok = write_bytes(out, std::string_view(chunk.data(), n));
  ok = std::fclose(out) == 0 && ok;
  if (!ok || !move_file_replacing(temp_path, options.output)) return give_up("cannot write " + path_to_utf8(options.output));
  std::fclose(parts);
  remove_file(parts_path);
  std::size_t packed_count = 0;
  for (const Packed& p : files) packed_count += p.entry.method == 1;
  std::printf("%zu files (%zu packed), %s\n", files.size(), packed_count, path_to_utf8(options.output).c_str());
  return 0;
}
