// Fixtures the saves tests build at run time: save files, a small boot program (32-bit ELF) with the
// game's place table, and PS2 memory card images laid out as the format's public description has them.
#pragma once

#include "saves/save_file.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fixtures {

inline void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
inline void put_u16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
inline std::uint32_t get_u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
  return v;
}
inline void put_float(std::string& b, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(b, at, bits);
}
inline float get_float(const std::string& b, std::size_t at) {
  std::uint32_t bits = get_u32(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Noise, so that a write touching a byte it should not shows up.
inline std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

inline std::size_t slot_base(int slot) { return save_slot_offset + save_slot_size * std::size_t(slot - 1); }

struct Slot {
  std::uint32_t in_use = 1, co_op = 0, place = 0;
  std::int32_t character = 0;
  std::uint32_t progress = 0, experience = 0;
};

inline void set_slot(std::string& save, int slot, const Slot& s) {
  const std::size_t b = slot_base(slot);
  put_u32(save, b + 132, s.in_use);
  put_u32(save, b + 136, s.co_op);
  put_u32(save, b + 200, s.place);
  put_u32(save, b + 204, std::uint32_t(s.character));
  put_u32(save, b + 220, s.progress);
  put_u32(save, b + 19364, s.experience);
}

// A save file of the right size full of game data, every slot empty (in-use 0), a right check sum.
inline std::string make_save(unsigned seed = 1) {
  std::string save = noise(save_file_size, seed);
  for (int k = 1; k <= 9; ++k) put_u32(save, slot_base(k) + 132, 0);
  put_float(save, 72, 0.9f);
  put_float(save, 76, 0.9f);
  put_float(save, 80, 0.9f);
  save[84] = 1;
  refresh_save_checksum(save);
  return save;
}

// ---- Boot program -----------------------------------------------------------------------------------

struct ElfSegment {
  std::uint32_t type = 1;  // 1: loadable
  std::uint32_t address = 0;
  std::string data;
};

// A 32-bit little-endian ELF file with the segments' data laid out after the program header table.
inline std::string make_elf(const std::vector<ElfSegment>& segments) {
  std::string file(52 + 32 * segments.size(), '\0');
  file.replace(0, 4, "\x7F" "ELF");
  file[4] = 1;  // 32-bit
  file[5] = 1;  // little-endian
  file[6] = 1;
  put_u16(file, 16, 2);   // executable
  put_u16(file, 18, 8);   // MIPS
  put_u32(file, 28, 52);  // program header table
  put_u16(file, 40, 52);
  put_u16(file, 42, 32);
  put_u16(file, 44, std::uint16_t(segments.size()));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::size_t ph = 52 + 32 * i;
    while (file.size() % 16) file += '\0';
    put_u32(file, ph, segments[i].type);
    put_u32(file, ph + 4, std::uint32_t(file.size()));
    put_u32(file, ph + 8, segments[i].address);
    put_u32(file, ph + 12, segments[i].address);
    put_u32(file, ph + 16, std::uint32_t(segments[i].data.size()));
    put_u32(file, ph + 20, std::uint32_t(segments[i].data.size()));
    file += segments[i].data;
  }
  return file;
}

// A data segment at 0x4E0000 holding the place table at 0x4E1260 and a record for each name; the names
// themselves lie in a second segment at 0x600000 (so reads must cross segments).
inline std::string make_boot_program(const std::map<std::uint32_t, std::string>& names) {
  const std::uint32_t data_base = 0x4E0000, table = 0x4E1260, records = 0x4E2000, strings_base = 0x600000;
  ElfSegment data{1, data_base, std::string(0x4000, '\0')};
  ElfSegment strings{1, strings_base, {}};
  std::uint32_t n = 0;
  for (const auto& [index, name] : names) {
    const std::uint32_t record = records + 32 * n++;
    put_u32(data.data, table + 4 * index - data_base, record);
    put_u32(data.data, record + 28 - data_base, strings_base + std::uint32_t(strings.data.size()));
    strings.data += name;
    strings.data += '\0';
  }
  return make_elf({ElfSegment{1, 0x100000, std::string(64, '\x0C')}, data, strings});
}

// ---- Memory cards -----------------------------------------------------------------------------------

struct CardFileSpec {
  std::string name;
  std::string bytes;
  std::string same_chain_as;  // another file of the folder whose clusters this entry points at
};
struct CardFolderSpec {
  std::string name;
  std::vector<CardFileSpec> files;
};

// An 8 MiB card as a freshly formatted 8 MB card is laid out: 512-byte pages, 2 pages a cluster,
// 8,192 clusters, the indirect FAT in cluster 8, the FAT in clusters 9-40, the allocatable area from
// cluster 41 and the root folder in its first cluster. Chains are allocated in order from the area's start.
class CardBuilder {
 public:
  static constexpr std::size_t page = 512, pages_per_cluster = 2, cluster = page * pages_per_cluster;
  static constexpr std::uint32_t clusters = 8192, allocation_offset = 41, fat_first = 9;

  explicit CardBuilder(bool spare) : spare_(spare), data_(std::size_t(clusters) * cluster, '\xFF'), fat_(clusters, 0x7FFFFFFF) {}

  // Allocates and fills a chain; returns its first cluster (relative).
  std::uint32_t store(const std::string& bytes) {
    const std::size_t n = bytes.empty() ? 1 : (bytes.size() + cluster - 1) / cluster;
    const std::uint32_t first = next_;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = next_++;
      fat_[c] = (i + 1 == n) ? 0xFFFFFFFF : (0x80000000u | (c + 1));
      std::string chunk = bytes.substr(std::min(bytes.size(), i * cluster), cluster);
      chunk.resize(cluster, '\0');
      data_.replace(std::size_t(c + allocation_offset) * cluster, cluster, chunk);
    }
    return first;
  }

  static std::string entry(std::uint16_t mode, std::uint32_t length, std::uint32_t first, const std::string& name) {
    std::string e(512, '\0');
    put_u16(e, 0, mode);
    put_u32(e, 4, length);
    put_u32(e, 16, first);
    e.replace(64, std::min<std::size_t>(name.size(), 32), name.substr(0, 32));
    return e;
  }

  // Lays out the root folder and the given folders; returns the first cluster of each file, by name.
  std::map<std::string, std::uint32_t> build(const std::vector<CardFolderSpec>& folders) {
    std::map<std::string, std::uint32_t> where;
    // The root takes the first cluster of the area; reserve enough for its entries.
    const std::size_t root_entries = 2 + folders.size();
    const std::size_t root_clusters = (root_entries * 512 + cluster - 1) / cluster;
    next_ = std::uint32_t(root_clusters);
    std::string root = entry(0x8427, std::uint32_t(root_entries), 0, ".") + entry(0xA426, 0, 0, "..");
    for (const CardFolderSpec& f : folders) {
      std::vector<std::uint32_t> firsts;
      for (const CardFileSpec& file : f.files)
        firsts.push_back(where[f.name + "/" + file.name] =
                             file.same_chain_as.empty() ? store(file.bytes) : where[f.name + "/" + file.same_chain_as]);
      std::string listing = entry(0x8427, std::uint32_t(2 + f.files.size()), 0, ".") + entry(0xA426, 0, 0, "..");
      for (std::size_t i = 0; i < f.files.size(); ++i)
        listing += entry(0x8497, std::uint32_t(f.files[i].bytes.size()), firsts[i], f.files[i].name);
      const std::uint32_t first = store(listing);
      where[f.name] = first;
      root += entry(0x8427, std::uint32_t(2 + f.files.size()), first, f.name);
    }
    // The root chain, written over its reserved clusters.
    const std::uint32_t saved = next_;
    next_ = 0;
    store(root);
    next_ = saved;
    return where;
  }

  std::vector<std::uint32_t>& fat() { return fat_; }
  void set_superblock_u16(std::size_t at, std::uint16_t v) { patches16_[at] = v; }

  std::string image() const {
    std::string sb(cluster, '\xFF');
    sb.replace(0, 28, "Sony PS2 Memory Card Format ");
    sb.replace(28, 12, std::string("1.2.0.0\0\0\0\0\0", 12));
    put_u16(sb, 40, page);
    put_u16(sb, 42, pages_per_cluster);
    put_u16(sb, 44, 16);
    put_u16(sb, 46, 0xFF00);
    put_u32(sb, 48, clusters);
    put_u32(sb, 52, allocation_offset);
    put_u32(sb, 56, clusters - allocation_offset - 16);
    put_u32(sb, 60, 0);
    for (std::size_t i = 0; i < 32; ++i) put_u32(sb, 80 + 4 * i, i == 0 ? 8 : 0);
    for (auto [at, v] : patches16_) put_u16(sb, at, v);
    std::string data = data_;
    data.replace(0, cluster, sb);
    std::string indirect(cluster, '\xFF');
    for (std::uint32_t i = 0; i < 32; ++i) put_u32(indirect, 4 * i, fat_first + i);
    data.replace(8 * cluster, cluster, indirect);
    for (std::uint32_t i = 0; i < clusters; ++i) put_u32(data, fat_first * cluster + 4 * i, fat_[i]);
    if (!spare_) return data;
    std::string with_spare;
    with_spare.reserve(data.size() / page * (page + 16));
    const std::string spare_bytes = noise(16, 7);  // not the error-correction code: a reader must skip them
    for (std::size_t p = 0; p < data.size() / page; ++p) with_spare += data.substr(p * page, page) + spare_bytes;
    return with_spare;
  }

 private:
  bool spare_;
  std::string data_;
  std::vector<std::uint32_t> fat_;
  std::uint32_t next_ = 0;
  std::map<std::size_t, std::uint16_t> patches16_;
};

}  // namespace fixtures
