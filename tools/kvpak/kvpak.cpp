// kvpak: writes a release package from a folder, for the port's maintainers.
//
//   kvpak [--version TEXT] [--block-size BYTES] [--threads N] [--store] FOLDER OUTPUT
//
// Every regular file under FOLDER becomes one entry (paths sorted, '/' between folders). A file is
// packed with LZMS in the buffer container when that makes it smaller, else stored. The output is
// written through OUTPUT.tmp and renamed when complete.
//
// One reader thread reads and hashes the files largest first, block by block; N workers (all cores
// unless --threads says) compress the blocks of all files from one queue; the main thread appends each
// block to a parts file as it comes and, at the end, copies the parts into the package in list order.
// Largest first, so that no long block is left running alone at the end. At most two blocks' bytes per
// worker are held at once, beside one compressor per worker, so memory follows the block size and the
// number of workers, never the size of a file or the order the workers finish in.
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

// A range of the parts file.
struct Piece {
  std::uint64_t at = 0, size = 0;
};

struct Packed {
  fs::path source;
  PackageEntry entry;
  std::uint64_t listed_size = 0;  // when the folder was listed; only orders the reading
  std::vector<Piece> pieces;      // in the package's order, behind the container header when method is 1
  std::size_t blocks_done = 0;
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

bool write_bytes(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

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
  std::size_t file = 0;   // index in the list
  std::size_t index = 0;  // within the file
  std::string bytes;        // as read; after a worker, the block as the container stores it
  std::size_t read_size = 0;
  bool compressed = false;  // else `bytes` holds the read bytes behind the 4-byte stored size
};

// The queues between the reader, the workers and the writer, which takes blocks as they are finished.
// The reader waits while `max_held` bytes of blocks are held: bytes, not blocks, so that many small
// files may fill the workers as one large block would.
class BlockPipeline {
 public:
  explicit BlockPipeline(std::uint64_t max_held) : max_held_(max_held) {}

  // Reader: queues the next block once there is room; false when the work was stopped.
  bool push(std::unique_ptr<Block> block) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || held_ == 0 || held_ + block->bytes.size() <= max_held_; });
    if (stopped_) return false;
    held_ += block->bytes.size();
    ++pushed_;
    queue_.push_back(std::move(block));
    work_.notify_one();
    return true;
  }
  void finish_reading() {
    std::lock_guard lock(mutex_);
    reading_done_ = true;
    work_.notify_all();
    ready_.notify_all();
  }
  // Worker: the next block to compress; null when there is none left.
  std::unique_ptr<Block> next_to_compress() {
    std::unique_lock lock(mutex_);
    work_.wait(lock, [&] { return stopped_ || reading_done_ || !queue_.empty(); });
    if (stopped_ || queue_.empty()) return nullptr;
    std::unique_ptr<Block> block = std::move(queue_.front());
    queue_.pop_front();
    return block;
  }
  void compressed(std::unique_ptr<Block> block) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(block));
    ready_.notify_one();
  }
  // Writer: the next finished block; null after the last one or when the work was stopped.
  std::unique_ptr<Block> next_finished() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return stopped_ || !done_.empty() || (reading_done_ && written_ == pushed_); });
    if (stopped_ || done_.empty()) return nullptr;
    std::unique_ptr<Block> block = std::move(done_.front());
    done_.pop_front();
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
  std::deque<std::unique_ptr<Block>> queue_, done_;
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

bool write_at(int fd, std::uint64_t at, std::string_view bytes) { return write_all_at(fd, bytes.data(), bytes.size(), at); }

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
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].listed_size > files[b].listed_size; });
  for (std::size_t i : order) {
    bool stopped = false;
    std::size_t index = 0;
    std::string why = read_blocks(options, files[i], [&](std::string bytes, bool) {
      auto block = std::make_unique<Block>();
      block->file = i;
      block->index = index++;
      block->bytes = std::move(bytes);
      block->read_size = block->bytes.size();
      return !(stopped = !pipeline.push(std::move(block)));
    });
    if (!why.empty()) return pipeline.stop(why);
    if (stopped) return;
  }
  pipeline.finish_reading();
}

void compress_blocks(const Options& options, const std::vector<Packed>& files, BlockPipeline& pipeline) {
  LzmsBlockCompressor compressor;
  while (std::unique_ptr<Block> block = pipeline.next_to_compress()) {
    const std::uint64_t file_size = files[block->file].entry.unpacked_size;
    if (!options.store_only && !block->bytes.empty()) {
      // Destructive: the read bytes are dropped once compressed, and kept intact when they were not.
      if (!compressor.prepare(std::size_t(lzms_container_block_size(file_size, options.block_size)), true))
        return pipeline.stop("the LZMS compressor failed");
      std::string stored;
      block->compressed = compressor.append_block(block->bytes, stored);
      block->bytes = std::move(stored);
    }
    pipeline.compressed(std::move(block));
  }
}

// Appends the file's bytes again, read anew, at `at`: for a file of several blocks that packing did not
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

// Appends each block to the parts file as it is finished; once a file's blocks are all there, fills its
// method, stored size and pieces. "" on success, else why not.
std::string write_parts(const Options& options, std::vector<Packed>& files, BlockPipeline& pipeline, int parts) {
  std::uint64_t at = 0;
  std::size_t done = 0;
  const bool show_progress = ::isatty(STDERR_FILENO);
  while (std::unique_ptr<Block> block = pipeline.next_finished()) {
    Packed& p = files[block->file];
    const std::uint64_t size = p.entry.unpacked_size;
    const std::uint64_t block_size = lzms_container_block_size(size, options.block_size);
    const std::size_t blocks = size == 0 ? 1 : std::size_t((size + block_size - 1) / block_size);
    if (!write_at(parts, at, block->bytes)) return "cannot write the parts file";
    p.pieces.resize(blocks);
    p.pieces[block->index] = {at, block->bytes.size()};
    at += block->bytes.size();
    if (++p.blocks_done < blocks) continue;

    std::uint64_t stored = 0;
    for (const Piece& piece : p.pieces) stored += piece.size;
    p.entry.method = !options.store_only && size > 0 ? 1 : 0;
    if (p.entry.method == 1) stored += lzms_container_header(size, options.block_size).size();
    // LZMS parts only when the whole container is smaller than the file; else the file itself.
    if (p.entry.method == 1 && stored >= size) {
      p.entry.method = 0;
      if (blocks == 1 && !block->compressed) {
        p.pieces = {{p.pieces[0].at + 4, size}};
      } else {
        p.pieces = {{at, size}};
        if (std::string why = copy_file_again(options, p, parts, at); !why.empty()) return why;
      }
      stored = size;
    }
    p.entry.stored_size = stored;
    if (show_progress) std::fprintf(stderr, "\rkvpak: %zu of %zu files", ++done, files.size());
  }
  if (show_progress) std::fprintf(stderr, "\n");
  return {};
}

// Copies `size` bytes of the parts file from `at` to `out`.
bool copy_piece(int parts, std::uint64_t at, std::uint64_t size, int out, std::vector<char>& chunk) {
  while (size > 0) {
    ssize_t n = ::pread(parts, chunk.data(), std::size_t(std::min<std::uint64_t>(chunk.size(), size)), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !write_bytes(out, std::string_view(chunk.data(), std::size_t(n)))) return false;
    at += std::uint64_t(n);
    size -= std::uint64_t(n);
  }
  return true;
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
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    files.push_back({source, {}, ec ? 0 : std::uint64_t(size)});
    files.back().entry.path = std::move(path);
  }
  if (files.empty()) {
    std::fprintf(stderr, "kvpak: the folder holds no files\n");
    return 1;
  }
  const fs::path parts_path = with_suffix(options.output, ".parts.tmp");
  const fs::path temp_path = with_suffix(options.output, ".tmp");
  const int parts = int(create_new_file(parts_path));
  if (parts < 0) {
    std::fprintf(stderr, "kvpak: cannot write %s\n", path_to_utf8(parts_path).c_str());
    return 1;
  }
  bool made_temp = false;  // only a file made here is removed: never what stood at its name before
  auto give_up = [&](const std::string& message) {
    std::fprintf(stderr, "kvpak: %s\n", message.c_str());
    ::close(parts);
    remove_file(parts_path);
    if (made_temp) remove_file(temp_path);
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
  if (std::string why = write_parts(options, files, pipeline, parts); !why.empty()) pipeline.stop(why);
  for (std::thread& thread : threads) thread.join();
  if (std::string why = pipeline.failure(); !why.empty()) return give_up(why);

  std::string list = settle_list(options, files);
  if (list.size() > package_list_max) return give_up("the file list is larger than 16 MiB");
  const std::string header = package_header_bytes({std::uint32_t(list.size()), sha256_hex(list)});

  const int out = int(create_new_file(temp_path));
  if (out < 0) return give_up("cannot write " + path_to_utf8(temp_path));
  made_temp = true;
  bool ok = write_bytes(out, header) && write_bytes(out, list);
  std::vector<char> chunk(1 << 20);
  for (const Packed& p : files) {
    if (ok && p.entry.method == 1) ok = write_bytes(out, lzms_container_header(p.entry.unpacked_size, options.block_size));
    for (const Piece& piece : p.pieces) ok = ok && copy_piece(parts, piece.at, piece.size, out, chunk);
  }
  ok = ok && flush_file(out);
  ok = close_file_handle(out) && ok;
  if (!ok || !move_file_replacing(temp_path, options.output)) return give_up("cannot write " + path_to_utf8(options.output));
  ::close(parts);
  remove_file(parts_path);
  std::size_t packed_count = 0;
  for (const Packed& p : files) packed_count += p.entry.method == 1;
  std::printf("%zu files (%zu packed), %s\n", files.size(), packed_count, path_to_utf8(options.output).c_str());
  return 0;
}
