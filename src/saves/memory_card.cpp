#include "saves/memory_card.h"

#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "saves/save_backups.h"
#include "saves/save_file.h"

#include <cstdint>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view superblock_text = "Sony PS2 Memory Card Format ";
constexpr std::size_t spare_bytes = 16;
constexpr std::size_t entry_size = 512;
// Caps that keep a corrupt card from running away.
constexpr std::uint32_t max_folder_entries = 4096;
constexpr std::uint32_t max_file_size = 8388608;
// The largest card image there is: 64 MiB of pages, each with its 16 spare bytes.
constexpr std::uint64_t max_card_image = 8 * 8650752;

constexpr std::uint16_t mode_exists = 0x8000, mode_folder = 0x20, mode_file = 0x10;
constexpr std::uint32_t chain_end = 0xFFFFFFFF, in_use_bit = 0x80000000;

struct Entry {
  std::uint16_t mode;
  std::uint32_t length;
  std::uint32_t cluster;
  std::string name;
};

class Card {
 public:
  Card(std::string_view image, std::size_t page_length, std::size_t pages_per_cluster)
      : image_(image), page_length_(page_length), pages_per_cluster_(pages_per_cluster) {
    // An image whose size is a multiple of (page + 16) carries the spare bytes after every page.
    page_stride_ = image.size() % (page_length + spare_bytes) == 0 ? page_length + spare_bytes : page_length;
    cluster_size_ = page_length * pages_per_cluster;
    allocation_offset_ = read_le32(image, 52);
    root_cluster_ = read_le32(image, 60);
    budget_ = image.size() + entry_size;  // the root's first entry is read twice
  }

  bool damaged() const { return damaged_; }

  // Cluster n's data; pages past the image's end read as zeros and mark the card damaged.
  std::string read_cluster(std::uint64_t n) {
    std::string data(cluster_size_, '\0');
    for (std::size_t j = 0; j < pages_per_cluster_; ++j) {
      const std::uint64_t at = (n * pages_per_cluster_ + j) * page_stride_;
      if (at + page_length_ > image_.size()) {
        damaged_ = true;
        break;
      }
      std::memcpy(data.data() + j * page_length_, image_.data() + at, page_length_);
    }
    return data;
  }

  bool inside_image(std::uint64_t n) const {
    return ((n + 1) * pages_per_cluster_ - 1) * page_stride_ + page_length_ <= image_.size();
  }

  void build_fat() {
    const std::size_t entries_per_cluster = cluster_size_ / 4;
    const std::uint64_t image_clusters = image_.size() / page_stride_ / pages_per_cluster_;
    // The count is only looked at between indirect clusters: each one read is taken whole (up to its
    // first end mark), so a count that understates the card still reaches every FAT cluster listed.
    const std::uint64_t card_clusters = read_le32(image_, 48);
    std::vector<std::uint32_t> fat_clusters;
    for (std::size_t i = 0; i < 32 && fat_clusters.size() * entries_per_cluster < card_clusters; ++i) {
      const std::uint32_t indirect = read_le32(image_, 80 + 4 * i);
      if (indirect == 0 || indirect == chain_end) continue;
      const std::string data = read_cluster(indirect);
      for (std::size_t k = 0; k < entries_per_cluster; ++k) {
        const std::uint32_t v = read_le32(data, 4 * k);
        if (v == chain_end) break;
        fat_clusters.push_back(v);
      }
    }
    // FAT entries past the clusters the image holds can only lead to pages past its end, which the chain
    // reads as damage all the same; not holding them keeps the FAT within the image's size. A listed
    // cluster past the end is damage even then.
    for (std::uint32_t c : fat_clusters) {
      if (fat_.size() >= image_clusters) {
        if (!inside_image(c)) damaged_ = true;
        continue;
      }
      const std::string data = read_cluster(c);
      for (std::size_t k = 0; k < entries_per_cluster && fat_.size() < image_clusters; ++k)
        fat_.push_back(read_le32(data, 4 * k));
    }
  }

  // `count` bytes of the chain starting at cluster s (relative to the allocation area), cut or padded.
  std::string read_chain(std::uint32_t s, std::size_t count) {
    std::string out;
    if (count == 0) return out;
    // Every cluster of a sound card belongs to one chain, so all chains together never hold more than the
    // image; chains shared between many entries would otherwise multiply an 8 MiB card without bound.
    if (count > budget_) {
      damaged_ = true;
      return out;
    }
    budget_ -= count;
    // Each pass marks a cluster of the FAT seen or ends the chain, so a chain ends within the FAT's length.
    std::vector<bool> seen(fat_.size(), false);
    for (;;) {
      out += read_cluster(std::uint64_t(s) + allocation_offset_);
      if (s >= fat_.size()) break;
      // A chain that comes back to a cluster is corrupt: its data would repeat.
      if (seen[s]) {
        damaged_ = true;
        break;
      }
      seen[s] = true;
      const std::uint32_t next = fat_[s];
      if (next == chain_end || !(next & in_use_bit)) break;
      s = next & ~in_use_bit;
      if (out.size() >= count) break;
    }
    if (out.size() < count) damaged_ = true;
    out.resize(count, '\0');
    return out;
  }

  std::vector<Entry> read_entries(std::uint32_t first_cluster, std::uint32_t count) {
    std::vector<Entry> entries;
    if (count > max_folder_entries) {
      damaged_ = true;
      return entries;
    }
    const std::string data = read_chain(first_cluster, std::size_t(count) * entry_size);
    if (damaged_) return entries;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view e = std::string_view(data).substr(i * entry_size, entry_size);
      Entry entry{read_le16(e, 0), read_le32(e, 4), read_le32(e, 16), {}};
      const std::string_view name_field = e.substr(64, 32);
      entry.name = std::string(name_field.substr(0, std::min(name_field.find('\0'), name_field.size())));
      if (!(entry.mode & mode_exists) || entry.name == "." || entry.name == "..") continue;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::vector<CardFolder> read_folders() {
    build_fat();
    const std::string head = read_chain(root_cluster_, entry_size);
    const std::uint32_t root_count = read_le32(head, 4);
    std::vector<CardFolder> folders;
    for (const Entry& e : read_entries(root_cluster_, root_count)) {
      if (damaged_) break;
      if (!(e.mode & mode_folder)) continue;
      CardFolder folder{e.name, {}};
      for (const Entry& f : read_entries(e.cluster, e.length)) {
        if (damaged_) break;
        if (!(f.mode & mode_file) || (f.mode & mode_folder) || f.length > max_file_size) continue;
        folder.files.push_back({f.name, read_chain(f.cluster, f.length)});
      }
      folders.push_back(std::move(folder));
    }
    return folders;
  }

 private:
  std::string_view image_;
  std::size_t page_length_, pages_per_cluster_, page_stride_ = 0, cluster_size_ = 0;
  std::uint32_t allocation_offset_ = 0, root_cluster_ = 0;
  std::vector<std::uint32_t> fat_;
  std::size_t budget_ = 0;  // bytes that chains may still gather
  bool damaged_ = false;
};

// A card file name that would name something other than a file inside the save folder.
bool unsafe_file_name(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos;
}

}  // namespace

const char* card_folder_release(std::string_view name) {
  if (name == pal_card_folder) return "PAL";
  if (name == us_card_folder) return "US";
  return nullptr;
}

bool read_card_image(std::string_view image, std::vector<CardFolder>& folders, std::string& error) {
  folders.clear();
  if (image.size() < 512 || image.substr(0, superblock_text.size()) != superblock_text) {
    error = "this is not a formatted PS2 memory card image";
    return false;
  }
  const std::size_t page_length = read_le16(image, 40), pages_per_cluster = read_le16(image, 42);
  if (page_length < 1 || page_length > 4096 || pages_per_cluster < 1 || pages_per_cluster > 16) {
    error = "the card image's format is not one the launcher knows";
    return false;
  }
  Card card(image, page_length, pages_per_cluster);
  std::vector<CardFolder> read = card.read_folders();
  if (card.damaged()) {
    error = "the card image is damaged or incomplete";
    return false;
  }
  folders = std::move(read);
  return true;
}

bool read_card_saves(const fs::path& card, std::vector<CardFolder>& folders, std::string& error) {
  folders.clear();
  std::string image;
  return read_card_file(card, image, error) && read_card_image(image, folders, error);
}

bool read_card_file(const fs::path& card, std::string& image, std::string& error) {
  image.clear();
  // The picker also offers "All files": a disc image or a video chosen by mistake is refused on its first
  // bytes instead of being read whole into memory.
  std::string head;
  if (!read_whole_file(card, head, 512) && head.size() < 512) {
    error = "the card image cannot be read";
    return false;
  }
  if (head.size() < 512 || head.compare(0, superblock_text.size(), superblock_text) != 0) {
    error = "this is not a formatted PS2 memory card image";
    return false;
  }
  std::error_code ec;
  if (fs::file_size(card, ec) > max_card_image && !ec) {
    error = "the file is larger than any memory card image";
    return false;
  }
  if (!read_whole_file(card, image, max_card_image)) {
    error = "the card image cannot be read";
    return false;
  }
  return true;
}

bool import_card_folder(const CardFolder& folder, const fs::path& mc0, const fs::path& backups, std::string& error,
                        fs::path* made) {
  const fs::path save_folder = mc0 / std::string(save_name);
  const fs::path save = save_folder / std::string(save_name);
  if (made) made->clear();
  if (file_kind(save) != FileKind::NotFound) {
    const fs::path backup_made = back_up_save(save, backups, error, BackupReason::before_import);
    if (backup_made.empty()) return false;
    if (made) *made = backup_made;
  }
  create_folders(save_folder);
  bool wrote_main = false;
  for (const CardFile& file : folder.files) {
    const bool main = file.name == folder.name;
    const std::string name = main ? std::string(save_name) : file.name;
    if (unsafe_file_name(name)) continue;
    if (!write_file_replacing(save_folder / path_from_utf8(name), file.bytes)) {
      error = "cannot write " + name + " (is the game running?)";
      return false;
    }
    wrote_main = wrote_main || name == save_name;
  }
  if (!wrote_main) {
    error = "the card folder has no save file named after it";
    return false;
  }
  return true;
}
