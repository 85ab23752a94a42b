// kvpak: writes a release package from a folder, for the port's maintainers.
//
//   kvpak [--version TEXT] [--block-size BYTES] [--threads N] [--store] FOLDER OUTPUT
//
// Every regular file under FOLDER becomes one entry (paths sorted, '/' between folders). A file is
// packed with LZMS in the buffer container when that makes it smaller, else stored. The output is
// written through OUTPUT.tmp and renamed when complete.
//
// One reader thread reads and hashes the files in list order, block by block; N workers (all cores
// unless --threads says) compress the blocks of all files from one queue; the main thread writes them
// in order. At most two blocks' bytes per worker are held at once, beside one compressor per worker, so
// memory follows the block size and the number of workers, never the size of a file.
#include "platform/files.h"
#include "platform/text.h"
#include "updates/lzms_container.h"
#include "updates/package_format.h"
#include "updates/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string version = "1";
  std::uint64_t block_size = 8ull << 20;  // about 72 MiB of compressor memory
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool store_only = false;
  fs::path folder, output;
};

struct Packed {
  fs::path source;
  PackageEntry entry;
};

int usage() {
  std::fprintf(stderr, "usage: kvpak [--version TEXT] [--block-size BYTES] [--threads N] [--store] FOLDER OUTPUT\n");
  return 2;
}

bool parse_options(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version" && i + 1 < argc) options.version = argv[++i];
    else if (arg == "--block-size" && i + 1 < argc) options.block_size = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--threads" && i + 1 < argc) options.threads = unsigned(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--store") options.store_only = true;
    else positional.push_back(arg);
  }
  if (positional.size() != 2 || options.block_size == 0 || options.block_size > lzms_container_max_block ||
      options.threads == 0 || options.threads > 1024)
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

// A piece of one file on its way from the reader through a worker to the writer.
struct Block {
  std::size_t file = 0;  // index in the list
  bool first = false, last = false;
  std::string bytes;        // as read; after a worker, the block as the container stores it
  std::size_t read_size = 0;
  bool compressed = false;  // else `bytes` holds the read bytes behind the 4-byte stored size
};

// The queue between the reader, the workers and the writer. The writer takes blocks in the order the
// reader gave them, whatever order the workers finish in; the reader waits while `max_held` bytes of
// blocks are held. Bytes, not blocks: small files go on filling the workers while a large block ahead
// of them is still being compressed.
class BlockPipeline {
 public:
  explicit BlockPipeline(std::uint64_t max_held) : max_held_(max_held) {}

  // Reader: queues the next block once there is room; false when the work was stopped.
  bool push(std::unique_ptr<Block> block) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || held_ == 0 || held_ + block->bytes.size() <= max_held_; });
    if (stopped_) return false;
    held_ += block->bytes.size();
    queue_.emplace_back(pushed_++, std::move(block));
    work_.notify_one();
    return true;
  }
  void finish_reading() {
    std::lock_guard lock(mutex_);
    reading_done_ = true;
    work_.notify_all();
    ready_.notify_all();
  }
  // Worker: the next block to compress and its place in the order; null when there is none left.
  std::unique_ptr<Block> next_to_compress(std::uint64_t& place) {
    std::unique_lock lock(mutex_);
    work_.wait(lock, [&] { return stopped_ || reading_done_ || !queue_.empty(); });
    if (stopped_ || queue_.empty()) return nullptr;
    place = queue_.front().first;
    std::unique_ptr<Block> block = std::move(queue_.front().second);
    queue_.pop_front();
    return block;
  }
  void compressed(std::uint64_t place, std::unique_ptr<Block> block) {
    std::lock_guard lock(mutex_);
    done_.emplace(place, std::move(block));
    if (place == written_) ready_.notify_one();
  }
  // Writer: the next block in order; null after the last one or when the work was stopped.
  std::unique_ptr<Block> next_in_order() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] {
      return stopped_ || done_.count(written_) || (reading_done_ && written_ == pushed_);
    });
    auto it = done_.find(written_);
    if (stopped_ || it == done_.end()) return nullptr;
    std::unique_ptr<Block> block = std::move(it->second);
    done_.erase(it);
    ++written_;
    held_ -= block->read_size;
    room_.notify_one();
    return block;
  }
  // Stops every thread at its next step; the first reason is the one kept.
  void stop(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = why;
    stopped_ = true;
    room_.notify_all();
    work_.notify_all();
    ready_.notify_all();
  }
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_, work_, ready_;
  std::deque<std::pair<std::uint64_t, std::unique_ptr<Block>>> queue_;
  std::map<std::uint64_t, std::unique_ptr<Block>> done_;
  std::uint64_t pushed_ = 0, written_ = 0;
  std::uint64_t held_ = 0;
  const std::uint64_t max_held_;
  bool reading_done_ = false, stopped_ = false;
  std::string failure_;
};

// Reads up to `size` bytes at the file's position into `out`; false on a read error.
bool read_up_to(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += std::size_t(n);
  }
  out.resize(got);
  return true;
}

bool write_at(int fd, std::uint64_t at, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
    at += std::uint64_t(n);
  }
  return true;
}

// Calls `take` with each block of the file in order, its size fixed when the file is opened; hashes the
// whole file into the entry. "" on success, else why not.
template <class Take>
std::string read_blocks(const Options& options, Packed& p, Take take) {
  const std::string& path = p.entry.path;
  int fd = ::open(p.source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read " + path;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return "cannot read " + path;
  }
  const std::uint64_t size = std::uint64_t(st.st_size);
  p.entry.unpacked_size = size;  // before the first block, which the workers size their compressor by
  const std::size_t block_size = std::size_t(lzms_container_block_size(size, options.block_size));
  Sha256 digest;
  std::string why;
  std::uint64_t left = size;
  do {
    std::string bytes;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(left, block_size));
    if (!read_up_to(fd, want, bytes)) why = "cannot read " + path;
    else if (bytes.size() != want) why = path + " changed while it was packed";
    if (!why.empty()) break;
    left -= want;
    digest.add(bytes);
    std::string after;
    if (left == 0 && (!read_up_to(fd, 1, after) || !after.empty())) {
      why = path + " changed while it was packed";
      break;
    }
    if (left == 0) p.entry.sha256 = digest.finish_hex();
    if (!take(std::move(bytes), left == 0)) break;
  } while (left > 0);
  ::close(fd);
  return why;
}

void read_files(const Options& options, std::vector<Packed>& files, BlockPipeline& pipeline) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool stopped = false;
    bool first_seen = false;
    std::string why = read_blocks(options, files[i], [&](std::string bytes, bool last) {
      auto block = std::make_unique<Block>();
      block->file = i;
      block->first = !first_seen;
      block->last = last;
      block->bytes = std::move(bytes);
      block->read_size = block->bytes.size();
      first_seen = true;
      return !(stopped = !pipeline.push(std::move(block)));
    });
    if (!why.empty()) return pipeline.stop(why);
    if (stopped) return;
  }
  pipeline.finish_reading();
}

void compress_blocks(const Options& options, const std::vector<Packed>& files, BlockPipeline& pipeline) {
  LzmsBlockCompressor compressor;
  std::uint64_t place = 0;
  while (std::unique_ptr<Block> block = pipeline.next_to_compress(place)) {
    const std::uint64_t file_size = files[block->file].entry.unpacked_size;
    if (!options.store_only && !block->bytes.empty()) {
      // Destructive: the read bytes are dropped once compressed, and kept intact when they were not.
      if (!compressor.prepare(std::size_t(lzms_container_block_size(file_size, options.block_size)), true))
        return pipeline.stop("the LZMS compressor failed");
      std::string stored;
      block->compressed = compressor.append_block(block->bytes, stored);
      block->bytes = std::move(stored);
    }
    pipeline.compressed(place, std::move(block));
  }
}

// Writes the file's bytes again, read anew, at `at`: for a file of several blocks that packing did not
// make smaller. The bytes must be the ones hashed the first time.
std::string copy_file_again(const Options& options, Packed& p, int parts, std::uint64_t& at) {
  Packed again = p;
  bool written = true;
  std::string why = read_blocks(options, again, [&](std::string bytes, bool) {
    written = write_at(parts, at, bytes);
    at += bytes.size();
    return written;
  });
  if (!written) return "cannot write the parts file";
  if (!why.empty()) return why;
  if (again.entry.sha256 != p.entry.sha256) return p.entry.path + " changed while it was packed";
  return {};
}

// Writes each block in list order into the parts file and fills the entries' methods and stored sizes;
// `end` receives the parts' length. "" on success, else why not.
std::string write_parts(const Options& options, std::vector<Packed>& files, BlockPipeline& pipeline, int parts,
                        std::uint64_t& end) {
  const std::string unwritable = "cannot write the parts file";
  std::uint64_t at = 0, file_start = 0;
  std::size_t done = 0;
  const bool show_progress = ::isatty(STDERR_FILENO);
  while (std::unique_ptr<Block> block = pipeline.next_in_order()) {
    Packed& p = files[block->file];
    const std::uint64_t size = p.entry.unpacked_size;
    const bool packing = !options.store_only && size > 0;
    if (block->first) {
      file_start = at;
      const std::string header = packing ? lzms_container_header(size, options.block_size) : std::string();
      if (!write_at(parts, at, header)) return unwritable;
      at += header.size();
    }
    bool keep = true;
    // The last block decides: LZMS parts only when the whole container is smaller than the file.
    if (packing && block->last && at - file_start + block->bytes.size() >= size) {
      at = file_start;
      keep = false;
      if (block->first && !block->compressed) {
        if (!write_at(parts, at, std::string_view(block->bytes).substr(4))) return unwritable;
        at += size;
      } else if (std::string why = copy_file_again(options, p, parts, at); !why.empty()) {
        return why;
      }
    }
    if (keep) {
      if (!write_at(parts, at, block->bytes)) return unwritable;
      at += block->bytes.size();
    }
    if (block->last) {
      p.entry.method = packing && keep ? 1 : 0;
      p.entry.stored_size = at - file_start;
      if (show_progress) std::fprintf(stderr, "\rkvpak: %zu of %zu files", ++done, files.size());
    }
  }
  if (show_progress) std::fprintf(stderr, "\n");
  end = at;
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
  std::vector<Packed> files;
  for (const fs::path& source : files_under(options.folder, options.output)) {
    std::string path = path_to_utf8(source.lexically_relative(options.folder).generic_string());
    // The list is one line per file: a line feed would split the entry, and a final CR is read as a line end.
    const bool fits_a_line = path.find('\n') == std::string::npos && (path.empty() || path.back() != '\r');
    if (!is_safe_package_path(path) || !fits_a_line) {
      std::fprintf(stderr, "kvpak: a path the launcher would refuse: %s\n", path.c_str());
      return 1;
    }
    files.push_back({source, {}});
    files.back().entry.path = std::move(path);
  }
  if (files.empty()) {
    std::fprintf(stderr, "kvpak: the folder holds no files\n");
    return 1;
  }
  const fs::path parts_path = with_suffix(options.output, ".parts.tmp");
  const fs::path temp_path = with_suffix(options.output, ".tmp");
  int parts = ::open(parts_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (parts < 0) {
    std::fprintf(stderr, "kvpak: cannot write %s\n", path_to_utf8(parts_path).c_str());
    return 1;
  }
  auto give_up = [&](const std::string& message) {
    std::fprintf(stderr, "kvpak: %s\n", message.c_str());
    ::close(parts);
    remove_file(parts_path);
    remove_file(temp_path);
    return 1;
  };

  BlockPipeline pipeline(2 * std::uint64_t(options.threads) * options.block_size);
  std::vector<std::thread> threads;
  try {
    threads.emplace_back(read_files, std::cref(options), std::ref(files), std::ref(pipeline));
    for (unsigned i = 0; i < options.threads; ++i)
      threads.emplace_back(compress_blocks, std::cref(options), std::cref(files), std::ref(pipeline));
  } catch (const std::system_error& e) {
    pipeline.stop(std::string("cannot start a thread (") + e.what() + ")");
  }
  std::uint64_t parts_length = 0;
  if (std::string why = write_parts(options, files, pipeline, parts, parts_length); !why.empty()) pipeline.stop(why);
  for (std::thread& thread : threads) thread.join();
  if (std::string why = pipeline.failure(); !why.empty()) return give_up(why);

  std::string list = settle_list(options, files);
  if (list.size() > package_list_max) return give_up("the file list is larger than 16 MiB");
  std::string header(package_signature);
  for (int i = 0; i < 4; ++i) header += char((list.size() >> (8 * i)) & 0xFF);
  header.append(4, '\0');
  header += sha256_hex(list);

  std::FILE* out = std::fopen(temp_path.c_str(), "wb");
  if (!out) return give_up("cannot write " + path_to_utf8(temp_path));
  bool ok = write_bytes(out, header) && write_bytes(out, list);
  std::vector<char> chunk(1 << 20);
  for (std::uint64_t at = 0; ok && at < parts_length;) {
    ssize_t n = ::pread(parts, chunk.data(), std::size_t(std::min<std::uint64_t>(chunk.size(), parts_length - at)), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && write_bytes(out, std::string_view(chunk.data(), std::size_t(n)));
    at += std::uint64_t(std::max<ssize_t>(n, 0));
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok || !move_file_replacing(temp_path, options.output)) return give_up("cannot write " + path_to_utf8(options.output));
  ::close(parts);
  remove_file(parts_path);
  std::size_t packed_count = 0;
  for (const Packed& p : files) packed_count += p.entry.method == 1;
  std::printf("%zu files (%zu packed), %s\n", files.size(), packed_count, path_to_utf8(options.output).c_str());
  return 0;
}
