// Opening and listing an image: the primary volume descriptor, then a walk of the folders from the root.
#include "iso9660/image.h"

#include "iso9660/file_io.h"
#include "platform/little_endian.h"

#include <algorithm>

namespace iso9660 {

namespace {

constexpr std::uint64_t block_size = 2048;
constexpr int first_descriptor_sector = 16;
constexpr int last_descriptor_sector = 31;
constexpr int max_depth = 16;
constexpr std::uint32_t max_folder_bytes = 0x4000000;  // 64 MiB
// Bounds for the whole listing, far above any real disc (a few thousand files): folder records that point
// into each other's blocks would otherwise make it grow with the square of the image's size. The records
// of all folders may hold two of the largest folders, so that each cap refuses inputs of its own.
constexpr std::size_t max_entries = 100000;
constexpr std::uint64_t max_listing_bytes = 0x8000000;  // folder records read in all: 128 MiB
constexpr std::uint64_t max_path_bytes = 0x1000000;     // the entries' paths together: 16 MiB
constexpr std::uint64_t max_entry_read = 0x1000000;    // 16 MiB
constexpr std::size_t min_record = 34;

constexpr const char* cannot_open = "the file cannot be opened";
constexpr const char* not_iso = "not an ISO 9660 disc image";
constexpr const char* bad_block_size = "the image's block size is not 2048";
constexpr const char* damaged = "the image's folders are damaged";
constexpr const char* short_image = "the image is shorter than its folders say (an incomplete copy?)";
constexpr const char* bad_name = "the image has a file with an unusable name";

std::uint32_t le32(const unsigned char* p) { return std::uint32_t(read_le(p, 4)); }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The name as the installer may write it: the version cut off, one trailing dot dropped. Empty when the
// name is unusable: nothing left, a separator, "." or "..", or a NUL byte (which would cut the name short
// when it reaches the file system).
std::string usable_name(std::string_view identifier) {
  std::string_view name = identifier.substr(0, identifier.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name == "." || name == "..") return {};
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return {};
  return std::string(name);
}

// The primary volume descriptor into `sector`; false when the descriptors before it are not ISO 9660's.
bool read_primary_descriptor(io::Handle file, unsigned char (&sector)[block_size]) {
  for (int number = first_descriptor_sector; number <= last_descriptor_sector; ++number) {
    if (file == io::no_file || !io::read_exactly_at(file, std::uint64_t(number) * block_size, sector, block_size))
      return false;
    if (std::string_view(reinterpret_cast<const char*>(sector) + 1, 5) != "CD001") return false;
    if (sector[0] == 255) return false;
    if (sector[0] == 1) return true;
  }
  return false;
}

}  // namespace

std::uint64_t volume_bytes_of(const std::filesystem::path& image_path) {
  const io::Handle file = io::open_for_reading(image_path);
  unsigned char sector[block_size];
  std::uint64_t bytes = 0;
  if (read_primary_descriptor(file, sector) && read_le(sector + 128, 2) == block_size)
    bytes = std::uint64_t(le32(sector + 80)) * block_size;
  io::close_file(file);
  return bytes;
}

Image::~Image() { io::close_file(file_); }

bool Image::fail(const char* message) {
  error_ = message;
  return false;
}

bool Image::open(const std::filesystem::path& image_path) {
  io::close_file(file_);
  entries_.clear();
  error_.clear();
  walked_folders_.clear();
  listing_bytes_ = path_bytes_ = 0;
  volume_bytes_ = 0;
  file_ = io::open_for_reading(image_path);
  if (file_ == io::no_file) return fail(cannot_open);

  unsigned char sector[block_size];
  if (!read_primary_descriptor(file_, sector)) return fail(not_iso);
  if (read_le(sector + 128, 2) != block_size) return fail(bad_block_size);
  volume_bytes_ = std::uint64_t(le32(sector + 80)) * block_size;
  return walk(le32(sector + 158), le32(sector + 166), "", 0);
}

bool Image::walk(std::uint32_t extent, std::uint32_t length, const std::string& prefix, int depth) {
  if (depth > max_depth || length > max_folder_bytes) return fail(damaged);
  // Real images never share a folder's data between two folders. A record that points back at a folder
  // already listed (a parent, itself, a sibling) would otherwise repeat that subtree up to 16 times over.
  if (length == 0) return true;
  if (std::find(walked_folders_.begin(), walked_folders_.end(), extent) != walked_folders_.end())
    return fail(damaged);
  walked_folders_.push_back(extent);
  listing_bytes_ += length;
  if (listing_bytes_ > max_listing_bytes) return fail(damaged);

  std::vector<unsigned char> data(length, 0);
  if (!read_at(std::uint64_t(extent) * block_size, data.data(), length)) return fail(short_image);

  std::size_t p = 0;
  while (p < length) {
    const unsigned char* record = data.data() + p;
    const std::size_t record_length = record[0];
    if (record_length == 0) {
      p = (p / block_size + 1) * block_size;
      continue;
    }
    if (record_length < min_record) return fail(damaged);
    p += record_length;
    if (p > length) return fail(damaged);
    const std::size_t id_length = record[32];
    if (record_length < id_length + 33) return fail(damaged);
    if (id_length == 1 && (record[33] == 0 || record[33] == 1)) continue;

    std::string name = usable_name(std::string_view(reinterpret_cast<const char*>(record) + 33, id_length));
    if (name.empty()) return fail(bad_name);
    Entry entry;
    entry.path = prefix + name;
    entry.offset = std::uint64_t(le32(record + 2)) * block_size;
    entry.size = le32(record + 10);
    entry.is_dir = (record[25] & 2) != 0;
    path_bytes_ += entry.path.size();
    if (entries_.size() >= max_entries || path_bytes_ > max_path_bytes) return fail(damaged);
    entries_.push_back(entry);
    if (entry.is_dir && !walk(le32(record + 2), le32(record + 10), entry.path + "/", depth + 1)) return false;
  }
  return true;
}

std::optional<Entry> Image::find(std::string_view path) const {
  const std::string wanted = lower_ascii(path);
  for (const Entry& entry : entries_)
    if (lower_ascii(entry.path) == wanted) return entry;
  return std::nullopt;
}

bool Image::read_entry(const Entry& entry, std::string& bytes) {
  if (entry.is_dir || entry.size > max_entry_read) return false;
  bytes.resize(std::size_t(entry.size));
  if (entry.size == 0) return true;
  return read_at(entry.offset, bytes.data(), bytes.size());
}

bool Image::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
  if (count == 0) return true;
  return file_ != io::no_file && io::read_exactly_at(file_, offset, buffer, count);
}

}  // namespace iso9660
