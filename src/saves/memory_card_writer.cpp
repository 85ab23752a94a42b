#include "saves/memory_card_writer.h"

#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "saves/save_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view superblock_text = "Sony PS2 Memory Card Format ";
constexpr std::size_t spare_bytes = 16, entry_size = 512, ecc_chunk = 128;
constexpr std::uint32_t max_file_size = 8388608;
constexpr std::uint32_t chain_end = 0xFFFFFFFF, in_use_bit = 0x80000000, free_cluster = 0x7FFFFFFF;
constexpr std::uint16_t folder_mode = 0x8427, parent_mode = 0xA426, file_mode = 0x8497, exists_bit = 0x8000,
                        folder_bit = 0x20;

// The formatted 8 MB card: 8192 clusters of two 512-byte pages, the indirect FAT at cluster 8, the FAT
// after it, the allocatable area up to the two spare blocks at the end.
constexpr std::uint32_t new_page = 512, new_pages_per_cluster = 2, new_pages_per_block = 16, new_clusters = 8192;
constexpr std::uint32_t new_indirect = 8, new_fat = 9, new_fat_clusters = new_clusters * 4 / (new_page * 2);
constexpr std::uint32_t new_alloc_offset = new_fat + new_fat_clusters;
constexpr std::uint32_t new_alloc_end = new_clusters - new_alloc_offset - 2 * new_pages_per_block / new_pages_per_cluster;

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

int bit_parity(unsigned v) {
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return int(v & 1);
}

// The Hamming code the card keeps for each 128 bytes of a page: a column parity byte and two line parity
// bytes.
struct EccTables {
  std::array<std::uint8_t, 256> parity{}, column{};
  EccTables() {
    const unsigned masks[] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
    for (unsigned b = 0; b < 256; ++b) {
      parity[b] = std::uint8_t(parity_of(b));
      unsigned column_bits = 0;
      for (unsigned i = 0; i < std::size(masks); ++i) column_bits |= unsigned(parity_of(b & masks[i])) << i;
      column[b] = std::uint8_t(column_bits);
    }
  }
  static int parity_of(unsigned v) { return bit_parity(v); }
};

void chunk_ecc(const unsigned char* chunk, unsigned char* out) {
  static const EccTables tables;
  unsigned column = 0x77, line0 = 0x7F, line1 = 0x7F;
  for (unsigned i = 0; i < ecc_chunk; ++i) {
    column ^= tables.column[chunk[i]];
    if (tables.parity[chunk[i]]) {
      line0 ^= ~i;
      line1 ^= i;
    }
  }
  out[0] = std::uint8_t(column);
  out[1] = std::uint8_t(line0 & 0x7F);
  out[2] = std::uint8_t(line1);
}

// Dos-style card time (JST, as the console keeps it): unused byte, seconds, minutes, hours, day, month, year.
std::string card_time() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now()) + hours(9);
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  std::string stamp(8, '\0');
  stamp[1] = char(time.seconds().count());
  stamp[2] = char(time.minutes().count());
  stamp[3] = char(time.hours().count());
  stamp[4] = char(unsigned(date.day()));
  stamp[5] = char(unsigned(date.month()));
  put_le(stamp, 6, std::uint64_t(int(date.year())), 2);
  return stamp;
}

std::string directory_entry(std::uint16_t mode, std::uint32_t length, std::uint32_t cluster, std::uint32_t index,
                            std::string_view name, const std::string& stamp) {
  std::string e(entry_size, '\0');
  put_le(e, 0, mode, 2);
  put_le(e, 4, length, 4);
  e.replace(8, 8, stamp);
  put_le(e, 16, cluster, 4);
  put_le(e, 20, index, 4);
  e.replace(24, 8, stamp);
  e.replace(64, std::min<std::size_t>(name.size(), 31), name.substr(0, 31));
  return e;
}

// The card's file system over the image in memory: clusters read and written through the page layout,
// the FAT held whole and written back at the end, and the spare bytes of each page written renewed.
class CardWriter {
 public:
  explicit CardWriter(std::string& image) : image_(image) {}

  // False when the layout is not one this writer can change safely (checked beyond what the reader needs).
  bool open(std::string& error) {
    page_length_ = read_le16(image_, 40);
    pages_per_cluster_ = read_le16(image_, 42);
    spare_ = image_.size() % (page_length_ + spare_bytes) == 0;
    stride_ = spare_ ? page_length_ + spare_bytes : page_length_;
    if (spare_ && (page_length_ % ecc_chunk != 0 || page_length_ / ecc_chunk * 3 > spare_bytes)) {
      error = "the card image's format is not one the launcher knows";
      return false;
    }
    cluster_size_ = page_length_ * pages_per_cluster_;
    image_clusters_ = image_.size() / stride_ / pages_per_cluster_;
    alloc_offset_ = read_le32(image_, 52);
    alloc_end_ = read_le32(image_, 56);
    root_ = read_le32(image_, 60);
    dirty_.assign(image_.size() / stride_, false);
    // The superblock, the indirect FAT and the FAT lie before the allocation area on every sound card; one
    // that puts them inside it would have them overwritten by the files written.
    if (alloc_offset_ == 0) return damaged(error);
    // Each FAT cluster once, and none of them an indirect one: the FAT is written back cluster by cluster,
    // and a cluster listed twice would take only its last copy's changes.
    std::vector<bool> listed(alloc_offset_, false);
    auto list_once = [&listed](std::uint32_t c) { return !listed[c] && (listed[c] = true); };
    const std::size_t per_cluster = cluster_size_ / 4;
    for (std::size_t i = 0; i < 32; ++i) {
      const std::uint32_t indirect = read_le32(image_, 80 + 4 * i);
      if (indirect == 0 || indirect == chain_end) continue;
      if (indirect >= image_clusters_ || indirect >= alloc_offset_ || !list_once(indirect)) return damaged(error);
      const std::string data = read_cluster(indirect);
      for (std::size_t k = 0; k < per_cluster; ++k) {
        const std::uint32_t c = read_le32(data, 4 * k);
        if (c == chain_end) break;
        if (c >= image_clusters_ || c >= alloc_offset_ || !list_once(c)) return damaged(error);
        fat_clusters_.push_back(c);
      }
    }
    for (std::uint32_t c : fat_clusters_) {
      const std::string data = read_cluster(c);
      for (std::size_t k = 0; k < per_cluster; ++k) fat_.push_back(read_le32(data, 4 * k));
    }
    usable_ = std::min<std::uint64_t>({alloc_end_, fat_.size(),
                                       image_clusters_ > alloc_offset_ ? image_clusters_ - alloc_offset_ : 0});
    if (root_ >= usable_) return damaged(error);
    return true;
  }

  bool put_folder(std::string_view name, const std::vector<CardFile>& files, std::string& error) {
    std::vector<std::uint32_t> root_chain;
    if (!chain_of(root_, root_chain) || !chains_apart(root_chain)) return damaged(error);
    std::string root = read_chain(root_chain);
    const std::uint32_t count = read_le32(root, 4);
    if (std::uint64_t(count) * entry_size > root.size() || count < 2) return damaged(error);

    // The folder of that name, else a slot of a deleted entry, else one more entry at the end.
    std::uint32_t slot = count;
    bool replacing = false;
    for (std::uint32_t i = 2; i < count; ++i) {
      const std::string_view e = std::string_view(root).substr(std::size_t(i) * entry_size, entry_size);
      const std::uint16_t mode = read_le16(e, 0);
      const std::string_view field = e.substr(64, 32);
      const std::string_view entry_name = field.substr(0, std::min(field.find('\0'), field.size()));
      if ((mode & exists_bit) && entry_name == name) {
        // A second entry of the name (a file system keeps names apart): which one a reader takes is anyone's guess.
        if (!(mode & folder_bit) || replacing) return damaged(error);
        slot = i;
        replacing = true;
        continue;
      }
      if (!(mode & exists_bit) && slot == count && !replacing) slot = i;
    }
    if (replacing && !free_folder(read_le32(root, std::size_t(slot) * entry_size + 16),
                                  read_le32(root, std::size_t(slot) * entry_size + 4)))
      return damaged(error);

    // What the new folder needs: its entries' clusters, each file's, and one more root cluster if the
    // root grows past its chain.
    const std::uint32_t entries = std::uint32_t(files.size()) + 2;
    std::uint64_t needed = clusters_for(std::uint64_t(entries) * entry_size);
    for (const CardFile& file : files) needed += clusters_for(file.bytes.size());
    const bool grows = slot == count && std::uint64_t(count + 1) * entry_size > root.size();
    needed += grows ? 1 : 0;
    const std::uint64_t free = free_clusters();
    if (needed > free) {
      error = "the card is full (the save needs " + std::to_string(needed * cluster_size_ / 1024) + " KB, the card has " +
              std::to_string(free * cluster_size_ / 1024) + " KB free)";
      return false;
    }

    const std::string stamp = card_time();
    std::string listing = directory_entry(folder_mode, entries, root_, slot, ".", stamp) +
                          directory_entry(parent_mode, 0, 0, 0, "..", stamp);
    for (const CardFile& file : files)
      listing += directory_entry(file_mode, std::uint32_t(file.bytes.size()), store(file.bytes), 0, file.name, stamp);
    const std::uint32_t folder_cluster = store(listing);

    if (grows) {
      const std::uint32_t extra = allocate();
      fat_[root_chain.back()] = in_use_bit | extra;
      fat_[extra] = chain_end;
      root_chain.push_back(extra);
      root.append(cluster_size_, '\0');
    }
    root.replace(std::size_t(slot) * entry_size, entry_size,
                 directory_entry(folder_mode, entries, folder_cluster, 0, name, stamp));
    if (slot == count) put_le(root, 4, count + 1, 4);
    write_chain(root, root_chain);
    write_fat();
    renew_spare_bytes();
    return true;
  }

 private:
  bool damaged(std::string& error) {
    error = "the card image is damaged or incomplete";
    return false;
  }

  std::uint64_t clusters_for(std::uint64_t bytes) const {
    return std::max<std::uint64_t>(1, (bytes + cluster_size_ - 1) / cluster_size_);
  }

  std::string read_cluster(std::uint64_t n) const {
    std::string data(cluster_size_, '\0');
    for (std::size_t j = 0; j < pages_per_cluster_; ++j)
      std::memcpy(data.data() + j * page_length_, image_.data() + (n * pages_per_cluster_ + j) * stride_, page_length_);
    return data;
  }

  void write_cluster(std::uint64_t n, std::string_view data) {
    for (std::size_t j = 0; j < pages_per_cluster_; ++j) {
      const std::uint64_t page = n * pages_per_cluster_ + j;
      std::memcpy(image_.data() + page * stride_, data.data() + j * page_length_, page_length_);
      dirty_[page] = true;
    }
  }

  // The clusters of the chain from `start` (relative to the allocation area); false when it leaves the
  // card, comes back to a cluster, or runs into a free one.
  bool chain_of(std::uint32_t start, std::vector<std::uint32_t>& chain) const {
    std::vector<bool> seen(usable_, false);
    for (std::uint32_t c = start;;) {
      if (c >= usable_ || seen[c]) return false;
      seen[c] = true;
      chain.push_back(c);
      const std::uint32_t next = fat_[c];
      if (next == chain_end) return true;
      if (!(next & in_use_bit)) return false;
      c = next & ~in_use_bit;
    }
  }

  std::string read_chain(const std::vector<std::uint32_t>& chain) const {
    std::string out;
    for (std::uint32_t c : chain) out += read_cluster(std::uint64_t(c) + alloc_offset_);
    return out;
  }

  void write_chain(std::string_view data, const std::vector<std::uint32_t>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::string piece(data.substr(std::min(data.size(), i * cluster_size_), cluster_size_));
      piece.resize(cluster_size_, '\0');
      write_cluster(std::uint64_t(chain[i]) + alloc_offset_, piece);
    }
  }

  void free_chain(const std::vector<std::uint32_t>& chain) {
    for (std::uint32_t c : chain) fat_[c] = free_cluster;
  }

  // True when no cluster is in two chains: the root's, each entry's in it, and each entry's in a folder of it.
  // The reader takes a card whose chains share clusters; freeing one of them would free the other's too.
  bool chains_apart(const std::vector<std::uint32_t>& root_chain) const {
    std::vector<bool> owned(usable_, false);
    auto claim = [&](const std::vector<std::uint32_t>& chain) {
      for (std::uint32_t c : chain) {
        if (owned[c]) return false;
        owned[c] = true;
      }
      return true;
    };
    // The entries of a listing: each with a chain claimed; `folders` gets the folders' (cluster, count).
    auto claim_entries = [&](std::string_view listing, std::uint32_t count,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>* folders) {
      for (std::uint32_t i = 2; i < count; ++i) {
        const std::string_view e = listing.substr(std::size_t(i) * entry_size, entry_size);
        const std::uint16_t mode = read_le16(e, 0);
        const std::uint32_t length = read_le32(e, 4), cluster = read_le32(e, 16);
        if (!(mode & exists_bit)) continue;
        if (!(mode & folder_bit) && length == 0) continue;  // an empty file holds no cluster
        std::vector<std::uint32_t> chain;
        if (!chain_of(cluster, chain) || !claim(chain)) return false;
        if ((mode & folder_bit) && folders) folders->emplace_back(cluster, length);
      }
      return true;
    };
    if (!claim(root_chain)) return false;
    const std::string root = read_chain(root_chain);
    const std::uint32_t count = read_le32(root, 4);
    if (std::uint64_t(count) * entry_size > root.size()) return false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> folders;
    if (!claim_entries(root, count, &folders)) return false;
    for (const auto& [cluster, length] : folders) {
      std::vector<std::uint32_t> chain;
      if (!chain_of(cluster, chain)) return false;
      const std::string listing = read_chain(chain);
      if (std::uint64_t(length) * entry_size > listing.size()) return false;
      if (!claim_entries(listing, length, nullptr)) return false;
    }
    return true;
  }

  // Frees the folder's files and its own entries' clusters; false when a chain of it is broken.
  bool free_folder(std::uint32_t cluster, std::uint32_t count) {
    std::vector<std::uint32_t> own;
    if (!chain_of(cluster, own)) return false;
    const std::string listing = read_chain(own);
    if (std::uint64_t(count) * entry_size > listing.size()) return false;
    std::vector<std::vector<std::uint32_t>> chains{own};
    for (std::uint32_t i = 2; i < count; ++i) {
      const std::string_view e = std::string_view(listing).substr(std::size_t(i) * entry_size, entry_size);
      if (!(read_le16(e, 0) & exists_bit) || read_le32(e, 4) == 0) continue;
      std::vector<std::uint32_t> chain;
      if (!chain_of(read_le32(e, 16), chain)) return false;
      chains.push_back(std::move(chain));
    }
    for (const auto& chain : chains) free_chain(chain);
    return true;
  }

  std::uint64_t free_clusters() const {
    std::uint64_t n = 0;
    for (std::uint64_t c = 0; c < usable_; ++c) n += !(fat_[c] & in_use_bit);
    return n;
  }

  std::uint32_t allocate() {
    while (!(cursor_ < usable_ && !(fat_[cursor_] & in_use_bit))) ++cursor_;  // put_folder counted them first
    fat_[cursor_] = chain_end;
    return cursor_++;
  }

  // Writes the bytes into a new chain; its first cluster.
  std::uint32_t store(std::string_view bytes) {
    std::vector<std::uint32_t> chain(clusters_for(bytes.size()));
    for (std::uint32_t& c : chain) c = allocate();
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) fat_[chain[i]] = in_use_bit | chain[i + 1];
    write_chain(bytes, chain);
    return chain.front();
  }

  void write_fat() {
    const std::size_t per_cluster = cluster_size_ / 4;
    for (std::size_t i = 0; i < fat_clusters_.size(); ++i) {
      std::string data(cluster_size_, '\0');
      for (std::size_t k = 0; k < per_cluster; ++k) put_le(data, 4 * k, fat_[i * per_cluster + k], 4);
      if (data != read_cluster(fat_clusters_[i])) write_cluster(fat_clusters_[i], data);
    }
  }

  void renew_spare_bytes() {
    if (!spare_) return;
    for (std::size_t page = 0; page < dirty_.size(); ++page) {
      if (!dirty_[page]) continue;
      auto* data = reinterpret_cast<unsigned char*>(image_.data() + page * stride_);
      unsigned char* spare = data + page_length_;
      std::memset(spare, 0, spare_bytes);
      for (std::size_t chunk = 0; chunk < page_length_ / ecc_chunk; ++chunk)
        chunk_ecc(data + chunk * ecc_chunk, spare + 3 * chunk);
    }
  }

  std::string& image_;
  std::size_t page_length_ = 0, pages_per_cluster_ = 0, stride_ = 0, cluster_size_ = 0;
  bool spare_ = false;
  std::uint64_t image_clusters_ = 0, usable_ = 0;
  std::uint32_t alloc_offset_ = 0, alloc_end_ = 0, root_ = 0, cursor_ = 0;
  std::vector<std::uint32_t> fat_clusters_, fat_;
  std::vector<bool> dirty_;
};

// A name the card can hold: 1-31 bytes, none of them a separator or NUL.
bool card_file_name_ok(std::string_view name) {
  return !name.empty() && name.size() <= 31 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// write_card_folder on an image the reader accepted. The image is changed only once the files are known to
// fit: every refusal comes before the first write into it.
bool put_card_folder(std::string& image, std::string_view folder_name, const std::vector<CardFile>& files,
                     std::string& error) {
  CardWriter writer(image);
  return writer.open(error) && writer.put_folder(folder_name, files, error);
}

}  // namespace

std::string formatted_card_image() {
  const std::size_t cluster = new_page * new_pages_per_cluster;
  std::string plain(std::size_t(new_clusters) * cluster, '\xFF');
  std::string sb(cluster, '\xFF');
  sb.replace(0, 40, std::string("Sony PS2 Memory Card Format 1.2.0.0") + std::string(5, '\0'));
  put_le(sb, 40, new_page, 2);
  put_le(sb, 42, new_pages_per_cluster, 2);
  put_le(sb, 44, new_pages_per_block, 2);
  put_le(sb, 46, 0xFF00, 2);
  put_le(sb, 48, new_clusters, 4);
  put_le(sb, 52, new_alloc_offset, 4);
  put_le(sb, 56, new_alloc_end, 4);
  put_le(sb, 60, 0, 4);  // the root folder's first cluster
  put_le(sb, 64, new_clusters / new_pages_per_block * new_pages_per_cluster - 1, 4);  // the two spare blocks
  put_le(sb, 68, new_clusters / new_pages_per_block * new_pages_per_cluster - 2, 4);
  for (std::size_t i = 0; i < 32; ++i) put_le(sb, 80 + 4 * i, i == 0 ? new_indirect : 0, 4);
  for (std::size_t i = 0; i < 32; ++i) put_le(sb, 208 + 4 * i, chain_end, 4);
  sb[336] = 2;      // a PS2 card
  sb[337] = 0x52;   // ECC, bad blocks possible, erased pages read as ones
  plain.replace(0, cluster, sb);

  std::string indirect(cluster, '\xFF');
  for (std::uint32_t i = 0; i < new_fat_clusters; ++i) put_le(indirect, 4 * i, new_fat + i, 4);
  plain.replace(std::size_t(new_indirect) * cluster, cluster, indirect);
  std::string fat(std::size_t(new_fat_clusters) * cluster, '\0');
  for (std::uint32_t c = 0; c < new_clusters; ++c) put_le(fat, 4 * c, c == 0 ? chain_end : free_cluster, 4);
  plain.replace(std::size_t(new_fat) * cluster, fat.size(), fat);

  const std::string stamp = card_time();
  std::string root = directory_entry(folder_mode, 2, 0, 0, ".", stamp) + directory_entry(parent_mode, 0, 0, 0, "..", stamp);
  plain.replace(std::size_t(new_alloc_offset) * cluster, root.size(), root);

  std::string image;
  image.reserve(plain.size() / new_page * (new_page + spare_bytes));
  for (std::size_t at = 0; at < plain.size(); at += new_page) {
    image.append(plain, at, new_page);
    unsigned char spare[spare_bytes] = {};
    for (std::size_t chunk = 0; chunk < new_page / ecc_chunk; ++chunk)
      chunk_ecc(reinterpret_cast<const unsigned char*>(plain.data() + at + chunk * ecc_chunk), spare + 3 * chunk);
    image.append(reinterpret_cast<const char*>(spare), spare_bytes);
  }
  return image;
}

bool write_card_folder(std::string& image, std::string_view folder_name, const std::vector<CardFile>& files,
                       std::string& error) {
  // The reader's checks first, so a card it refuses is refused with the same words.
  std::vector<CardFolder> folders;
  if (!read_card_image(image, folders, error)) return false;
  std::string changed = image;
  if (!put_card_folder(changed, folder_name, files, error)) return false;
  image = std::move(changed);
  return true;
}

bool read_save_folder_files(const fs::path& save_folder, std::vector<CardFile>& files, std::string& error) {
  files.clear();
  if (!exists_as_file(save_folder / std::string(save_name))) {
    error = "there is no save data to export yet";
    return false;
  }
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::directory_iterator it(save_folder, ec), end; !ec && it != end; it.increment(ec))
    if (exists_as_file(it->path())) paths.push_back(it->path());
  if (ec) {
    error = "the save folder cannot be read";
    return false;
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    const std::string name = path_to_utf8(path.filename());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;  // a write under way
    if (!card_file_name_ok(name)) {
      error = "the save folder holds " + name + ", a name a memory card cannot hold";
      return false;
    }
    CardFile file{name, {}};
    if (!read_whole_file(path, file.bytes, max_file_size + 1) || file.bytes.size() > max_file_size) {
      error = "cannot read " + name + " (or it is larger than 8 MB)";
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

bool export_save_to_card(const fs::path& save_folder, const fs::path& card, CardExportResult& result,
                         std::string& error) {
  result = {};
  std::vector<CardFile> files;
  if (!read_save_folder_files(save_folder, files, error)) return false;
  std::string image;
  if (file_kind(card) == FileKind::NotFound) {
    result.created = true;
    image = formatted_card_image();
  } else {
    // Read once, and checked as the import checks it: its words for what it refuses.
    std::vector<CardFolder> folders;
    if (!read_card_file(card, image, error) || !read_card_image(image, folders, error)) return false;
    for (const CardFolder& folder : folders) result.replaced = result.replaced || folder.name == save_name;
  }
  if (!put_card_folder(image, save_name, files, error)) return false;
  if (!result.created) {
    // The card as it was stays under a second name; the write below then puts a new file under the card's.
    result.backup = with_suffix(card, ".bak");
    remove_file(result.backup);
    if (!link_or_copy_file(card, result.backup)) {
      error = "cannot keep a copy of the card as " + path_to_utf8(result.backup.filename()) + " (" +
              system_error_reason(errno) + ")";
      return false;
    }
  }
  if (!write_file_replacing(card, image)) {
    error = "cannot write the card (" + system_error_reason(errno) + ")";
    return false;
  }
  return true;
}
