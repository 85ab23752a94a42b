#include "mods/zip_directory.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t(le16(p)) | (std::uint32_t(le16(p + 2)) << 16); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32); }

bool read_exactly(const ZipBytes& bytes, std::uint64_t offset, void* buffer, std::size_t count) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const std::int64_t n = bytes.read_at(offset, at, count);
    if (n <= 0) return false;
    at += n;
    offset += std::uint64_t(n);
    count -= std::size_t(n);
  }
  return true;
}

// Reads forward through the central directory in large pieces, so that a directory of many thousand
// entries costs a few reads, and never holds more than one piece.
class Cursor {
 public:
  Cursor(const ZipBytes& bytes, std::uint64_t at, std::uint64_t end) : bytes_(bytes), at_(at), end_(end) {}
  // The next `count` bytes (at most 65,536), or nullptr past the end or on a read error.
  const unsigned char* take(std::size_t count) {
    if (end_ < at_ || count > end_ - at_) return nullptr;
    if (at_ < start_ || at_ + count > start_ + buffer_.size()) {
      const std::size_t piece = std::size_t(std::min<std::uint64_t>(end_ - at_, std::max<std::size_t>(count, 1 << 20)));
      buffer_.resize(piece);
      if (!read_exactly(bytes_, at_, buffer_.data(), piece)) return nullptr;
      start_ = at_;
    }
    const unsigned char* p = buffer_.data() + (at_ - start_);
    at_ += count;
    return p;
  }

 private:
  const ZipBytes& bytes_;
  std::uint64_t at_, end_, start_ = 0;
  std::vector<unsigned char> buffer_;
};

struct Entry {
  std::uint64_t header_offset;
  std::uint64_t compressed;
};

struct Directory {
  std::uint64_t offset = 0;      // where the central directory starts, as found
  std::uint64_t correction = 0;  // added to every local header offset (bytes before a self-extracting zip)
};

// The end record nearest the archive's end among its last 16 KiB, and the zip64 record it points to.
bool find_directory(const ZipBytes& bytes, Directory& directory, std::string& error) {
  const std::uint64_t size = bytes.size();
  const std::size_t tail = std::size_t(std::min<std::uint64_t>(size, 16384));
  if (tail < 22) return error = "not a zip", false;
  std::vector<unsigned char> buffer(tail);
  const std::uint64_t tail_start = size - tail;
  if (!read_exactly(bytes, tail_start, buffer.data(), tail)) return error = "the archive cannot be read", false;
  for (std::size_t i = tail - 22 + 1; i-- > 0;) {
    const unsigned char* p = buffer.data() + i;
    if (std::memcmp(p, "PK\5\6", 4) != 0) continue;
    const std::uint64_t end_offset = tail_start + i;
    // One volume only, with every entry on it, and the directory before its end record; a zip64 record
    // found through its locator takes the place of this one, whose fields may then be full of ones.
    const std::uint64_t cd_size = le32(p + 12), cd_offset = le32(p + 16);
    const bool plain = le16(p + 4) == 0 && le16(p + 6) == 0 && le16(p + 8) == le16(p + 10) &&
                       cd_offset + cd_size <= end_offset;
    directory.offset = end_offset - cd_size;
    directory.correction = directory.offset - cd_offset;
    unsigned char locator[20], record[56];
    const bool zip64 = end_offset >= 20 && read_exactly(bytes, end_offset - 20, locator, 20) &&
                       std::memcmp(locator, "PK\6\7", 4) == 0 && le32(locator + 4) == 0 && le32(locator + 16) == 1 &&
                       le64(locator + 8) <= end_offset - 20 && end_offset - 20 - le64(locator + 8) >= 56 &&
                       read_exactly(bytes, le64(locator + 8), record, 56) && std::memcmp(record, "PK\6\6", 4) == 0 &&
                       le32(record + 16) == 0 && le32(record + 20) == 0 && le64(record + 24) == le64(record + 32);
    if (zip64) {
      directory.offset = le64(record + 48);
      directory.correction = 0;
      return true;
    }
    if (!plain) return error = "the archive's directory is damaged", false;
    return true;
  }
  return error = "not a zip", false;
}

// The zip64 values of one central directory entry, each present only where its 32-bit field is full.
void read_zip64_extra(const unsigned char* extra, std::size_t length, std::uint64_t& uncompressed,
                      std::uint64_t& compressed, std::uint64_t& header_offset) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = le16(extra + at), size = le16(extra + at + 2);
    at += 4;
    if (size > length - at) return;
    if (id == 0x0001) {
      std::size_t field = at;
      for (std::uint64_t* value : {&uncompressed, &compressed, &header_offset}) {
        if (*value != 0xffffffffu) continue;
        if (field + 8 > at + size) return;
        *value = le64(extra + field);
        field += 8;
      }
      return;
    }
    at += size;
  }
}

std::string entry_label(const unsigned char* name, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(name), std::min<std::size_t>(length, 60));
  return length > 60 ? text + "..." : text;
}

}  // namespace

ZipFault survey_zip(const ZipBytes& bytes, const ZipLimits& limits, ZipSurvey& survey, std::string& error) {
  survey = {};
  Directory directory;
  if (!find_directory(bytes, directory, error)) return ZipFault::unreadable;

  // Entries run until an end record's signature, as libarchive reads them, whatever count the end record gives.
  std::vector<Entry> entries;
  Cursor cursor(bytes, directory.offset, bytes.size());
  for (;;) {
    const unsigned char* p = cursor.take(4);
    if (!p) return error = "the archive's directory is cut short", ZipFault::unreadable;
    if (std::memcmp(p, "PK\5\6", 4) == 0 || std::memcmp(p, "PK\6\6", 4) == 0) break;
    const unsigned char* header = std::memcmp(p, "PK\1\2", 4) == 0 ? cursor.take(42) : nullptr;
    if (!header) return error = "the archive's directory is damaged", ZipFault::unreadable;
    std::uint64_t compressed = le32(header + 16), uncompressed = le32(header + 20), offset = le32(header + 38);
    const std::size_t name_length = le16(header + 24), extra_length = le16(header + 26), comment_length = le16(header + 28);
    // Each take may replace the piece the previous one pointed into: use its bytes before the next.
    const unsigned char* name_bytes = cursor.take(name_length);
    const std::string name = name_bytes ? entry_label(name_bytes, name_length) : "";
    const unsigned char* extra = name_bytes ? cursor.take(extra_length) : nullptr;
    if (extra) read_zip64_extra(extra, extra_length, uncompressed, compressed, offset);
    if (!extra || !cursor.take(comment_length)) return error = "the archive's directory is cut short", ZipFault::unreadable;

    if (++survey.entries > limits.entries) {
      error = "it holds more than " + std::to_string(limits.entries) + " entries";
      return ZipFault::too_many_entries;
    }
    if (uncompressed > limits.entry_bytes) {
      error = name + " would unpack to " + format_megabytes(uncompressed) +
              ", more than the " + format_megabytes(limits.entry_bytes) + " one file may take";
      return ZipFault::entry_too_large;
    }
    survey.unpacked_bytes += uncompressed;  // cannot wrap: both terms stay below the limits checked
    if (survey.unpacked_bytes > limits.total_bytes) {
      error = "it would unpack to more than " + format_megabytes(limits.total_bytes);
      return ZipFault::too_large;
    }
    entries.push_back({offset + directory.correction, compressed});
  }
  const std::uint64_t by_ratio =
      bytes.size() > limits.total_bytes / limits.ratio ? limits.total_bytes : limits.ratio * bytes.size();
  const std::uint64_t allowed = std::max(limits.ratio_floor_bytes, by_ratio);
  if (survey.unpacked_bytes > allowed) {
    error = "it would unpack to " + format_megabytes(survey.unpacked_bytes) + " from " +
            format_megabytes(bytes.size());
    return ZipFault::too_large;
  }

  // Each entry's local header and data must end before the next entry's header begins, and all before
  // the central directory: data that two entries share is unpacked once per entry.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.header_offset < b.header_offset; });
  std::uint64_t free_from = 0;
  for (const Entry& entry : entries) {
    if (entry.header_offset < free_from) return error = "its entries overlap", ZipFault::overlapping;
    unsigned char local[30];
    if (entry.header_offset > directory.offset || directory.offset - entry.header_offset < 30 ||
        !read_exactly(bytes, entry.header_offset, local, 30) || std::memcmp(local, "PK\3\4", 4) != 0)
      return error = "an entry's header is missing", ZipFault::unreadable;
    const std::uint64_t data = entry.header_offset + 30 + le16(local + 26) + le16(local + 28);
    if (data > directory.offset || entry.compressed > directory.offset - data)
      return error = "its entries overlap", ZipFault::overlapping;
    free_from = data + entry.compressed;
  }
  return ZipFault::none;
}
