// make_seeds OUT: writes the fuzz targets' seed corpora, OUT/<target>/, made by the tools the tests use
// (xorriso and genisoimage, the tests' card writer, kvpak, wimlib's compressor, python's json), and the
// crafted inputs of known faults, OUT/reproducers/<target>/. Exits non-zero when a tool fails.
#include "iso9660/image.h"
#include "iso_fixtures.h"
#include "saves/save_fixtures.h"
#include "settings/settings_store.h"
#include "support/release_fixture.h"
#include "support/test_support.h"
#include "updates/lzms_container.h"
#include "updates/package_format.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace fixtures;

fs::path out;
bool failed = false;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / target);
  write_bytes(out / target / name, bytes);
}
void reproducer(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / "reproducers" / target);
  write_bytes(out / "reproducers" / target / name, bytes);
}
bool tool(const std::string& command) {
  std::string output;
  if (run_shell(command + " 2>&1", &output) == 0) return true;
  std::fprintf(stderr, "make_seeds: %s failed:\n%s\n", command.c_str(), output.c_str());
  failed = true;
  return false;
}

// ---- Disc images ------------------------------------------------------------------------------------

void disc_images(const fs::path& work) {
  const fs::path tree = work / "disc";
  write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
  write_text_file(tree / "SLES_509.18", make_boot_program({{0, "Harbour"}, {7, "Old Mill"}}));
  write_text_file(tree / "DATA" / "SOUND" / "MUSIC.BIN", noise(5000, 3));
  write_text_file(tree / "DATA" / "README", "no extension\n");
  write_text_file(tree / "DATA" / "EMPTY.DAT", "");
  fs::create_directories(tree / "DATA" / "NOTHING");
  const struct {
    const char* name;
    bool joliet;
    IsoWriter writer;
  } images[] = {{"xorriso.iso", false, IsoWriter::Xorriso},
                {"xorriso-joliet.iso", true, IsoWriter::Xorriso},
                {"genisoimage.iso", false, IsoWriter::Genisoimage}};
  for (const auto& image : images) {
    if (!make_iso(tree, work / image.name, image.joliet, image.writer)) {
      failed = true;
      continue;
    }
    seed("disc_image", image.name, read_bytes(work / image.name));
  }
  // The same image without the padding after its last file, so that most changes land on what is read.
  iso9660::Image image;
  if (!image.open(work / "xorriso.iso")) {
    std::fprintf(stderr, "make_seeds: xorriso's image does not read: %s\n", image.error().c_str());
    failed = true;
    return;
  }
  std::uint64_t end = 18 * 2048;
  for (const iso9660::Entry& entry : image.entries()) end = std::max(end, entry.offset + entry.size);
  seed("disc_image", "xorriso-trimmed.iso", read_bytes(work / "xorriso.iso").substr(0, (end + 2047) / 2048 * 2048));
}

// A record of the folder walk: `length` bytes at block `extent`, a folder when `folder`.
std::string folder_record(std::uint32_t extent, std::uint32_t length, bool folder, std::string_view id) {
  std::string r(33 + id.size() + (id.size() % 2 == 0), '\0');
  r[0] = char(r.size());
  put_u32(r, 2, extent);
  put_u32(r, 10, length);
  r[25] = folder ? 2 : 0;
  r[32] = char(id.size());
  r.replace(33, id.size(), id);
  return r;
}

// A hand-made image of `blocks` blocks: the root folder in `folder_blocks` blocks of folder records, each
// pointing at a different block of the file records after them and reaching to the end. The folders
// overlap, so the listing grows with the square of the image.
std::string overlapping_folders_image(std::uint32_t blocks, std::uint32_t folder_blocks) {
  constexpr std::uint32_t block = 2048, root = 18;
  std::string image(std::size_t(blocks) * block, '\0');
  std::string pvd(block, '\0');
  pvd[0] = 1;
  pvd.replace(1, 5, "CD001");
  pvd[6] = 1;
  put_u16(pvd, 128, block);
  const std::uint32_t files_first = root + folder_blocks;
  pvd.replace(156, 34, folder_record(root, folder_blocks * block, true, std::string(1, '\0')));
  image.replace(16 * block, block, pvd);
  std::string end(block, '\0');
  end[0] = char(255);
  end.replace(1, 5, "CD001");
  image.replace(17 * block, block, end);
  std::uint32_t start = files_first, n = 0;
  for (std::uint32_t b = 0; b < folder_blocks; ++b) {
    std::string listing;
    std::string r;
    while (start < blocks &&
           listing.size() + (r = folder_record(start, (blocks - start) * block, true, "D" + std::to_string(n))).size() <= block) {
      listing += r;
      ++start;
      ++n;
    }
    image.replace(std::size_t(root + b) * block, listing.size(), listing);
  }
  for (std::uint32_t b = files_first; b < blocks; ++b) {
    std::string listing;
    for (int k = 0;; ++k) {
      const std::string r = folder_record(0, 0, false, "F" + std::to_string(k) + ".BIN;1");
      if (listing.size() + r.size() > block) break;
      listing += r;
    }
    image.replace(std::size_t(b) * block, listing.size(), listing);
  }
  return image;
}

// ---- Boot line, settings, save file, boot program ----------------------------------------------------

void texts() {
  seed("boot_line", "pal", system_cnf_booting("SLES_509.18"));
  seed("boot_line", "us", "BOOT2 = cdrom0:\\SLUS_207.64;1\nVER = 1.00\nVMODE = NTSC\n");
  seed("boot_line", "no-device", "VER=1.00\nBOOT2=\\SLES_509.18;1\n");

  SettingsStore store;
  seed("settings", "defaults.ini", render_settings_text(store));
  store.set("display.aspect", "16:9");
  store.set("game.iso", "/home/player/discs/game (pal).iso");
  store.set("game.language", "fr");
  const std::string written = render_settings_text(store);
  seed("settings", "changed.ini", written);
  std::string crlf;
  for (char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  seed("settings", "crlf.ini", "\xEF\xBB\xBF" + crlf);
  seed("settings", "unknown-keys.ini", "[display]\nfullscreen=1\nshader = crt\n[mods]\n; a comment\nlist=a,b\n");
  std::string lone_cr = written;
  for (char& c : lone_cr)
    if (c == '\n') c = '\r';
  reproducer("settings", "lone-cr.ini", lone_cr);

  std::string save = make_save(2);
  set_slot(save, 1, {1, 0, 7, 0, 42, 1200});
  set_slot(save, 4, {1, 1, 255, 1, 100, 99999});
  set_slot(save, 9, {1, 0, 3, -5, 7, 0});
  refresh_save_checksum(save);
  seed("save_summary", "three-slots", save);
  save[100] ^= 1;
  seed("save_summary", "bad-checksum", save);
  seed("save_summary", "short", save.substr(0, 5000));

  seed("place_names", "boot-program", make_boot_program({{0, "Harbour"}, {7, "Old Mill"}, {255, std::string(60, 'K')}}));
  // Many segments, the place table in the last: every lookup crosses all of them.
  std::vector<ElfSegment> segments(65534, ElfSegment{1, 0x10000000, "x"});
  const std::string program = make_boot_program({{1, "Far"}});
  for (std::uint32_t i = 0; i < segments.size(); ++i) segments[i].address = 0x10000000 + 16 * i;
  std::string table(0x4000, '\0');
  put_u32(table, 0x1260 + 4, 0x4E2000);
  put_u32(table, 0x2000 + 28, 0x4E3000);
  table.replace(0x3000, 4, "Far");
  segments.push_back({1, 0x4E0000, table});
  reproducer("place_names", "many-segments", make_elf(segments));
}

// ---- Memory cards -----------------------------------------------------------------------------------

void cards(const fs::path& work) {
  const fs::path tree = work / "card";
  write_text_file(tree / "BASLUS-20764" / "BASLUS-20764", noise(9000, 4));
  write_text_file(tree / "BASLUS-20764" / "icon.sys", noise(964, 8));
  write_text_file(tree / "BESLES-50918" / "BESLES-50918", make_save(6));
  const std::string writer = "/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/saves/make_card.py");
  for (const char* spare : {"", " --spare"}) {
    const fs::path card = work / (std::string("card") + (*spare ? "-spare" : "") + ".ps2");
    if (!tool(writer + " " + shell_quote(card.string()) + " " + shell_quote(tree.string()) + spare)) continue;
    const std::string image = read_bytes(card);
    seed("memory_card", card.filename().string(), image);
    if (*spare) continue;
    // The card's size understated in bytes 48-51: the described steps still find every FAT cluster.
    std::string understated = image;
    put_u32(understated, 48, 256);
    reproducer("memory_card", "understated-size.ps2", understated);
  }
  // The other writer allocates from the area's start, so its image cut after the used clusters is a small
  // card that still reads: a seed the fuzzer can change all over.
  CardBuilder builder(false);
  builder.build({{"BESLES-50918", {{"BESLES-50918", noise(3000, 5), ""}, {"icon.sys", noise(300, 6), ""}}},
                 {"BASLUS-20764", {{"BASLUS-20764", noise(700, 7), ""}, {"copy", "", "BASLUS-20764"}}}});
  seed("memory_card", "small.ps2", builder.image().substr(0, 52 * CardBuilder::cluster));
}

// ---- Updates ----------------------------------------------------------------------------------------

void updates(const fs::path& work) {
  seed("release_json", "fixture.json",
       release_json("v1.2.0", "Fixes:\\n- sound\\n- \\\"quotes\\\"", package_asset_name,
                    "http://127.0.0.1:8080/dl/KorvoRecomp-files.kvpak", 123456));
  const fs::path json = work / "python.json";
  if (tool("/usr/bin/python3 -c " +
           shell_quote("import json,sys; json.dump({'tag_name': 'v2.0 \\u00e9\\U0001F600', 'body': 'line\\n\\ttab \\\\ done',"
                       " 'assets': [{'name': 'a.zip', 'size': 12, 'digest': 'sha256:' + 'ab' * 32,"
                       " 'browser_download_url': 'https://example.invalid/a.zip'}, {'name': 'KorvoRecomp-files.kvpak',"
                       " 'size': 99, 'digest': None, 'browser_download_url': 'https://example.invalid/b'}]},"
                       " open(sys.argv[1], 'w'), indent=1)") +
           " " + shell_quote(json.string())))
    seed("release_json", "python.json", read_bytes(json));

  const fs::path tree = work / "release";
  write_text_file(tree / "bin" / "ps2EntryRunner", std::string(40000, 'r') + noise(2000, 1));
  write_text_file(tree / "bin" / "release.txt", "v1\n");
  write_text_file(tree / "Packs" / "lang" / "fr.txt", "bonjour\n");
  write_text_file(tree / "noise.bin", noise(3000, 9));
  for (const char* options : {"--block-size 16384", "--store"}) {
    const fs::path package = work / (std::string(options).substr(2, 5) + ".kvpak");
    if (!build_package(tree, package, options)) {
      std::fprintf(stderr, "make_seeds: kvpak %s failed\n", options);
      failed = true;
      continue;
    }
    const std::string bytes = read_bytes(package);
    seed("package", package.filename().string(), bytes.substr(0, package_header_size + get_u32(bytes, 8)));
    std::vector<PackageEntry> entries;
    if (!parse_file_list(std::string_view(bytes).substr(package_header_size, get_u32(bytes, 8)), entries)) continue;
    for (const PackageEntry& entry : entries)
      if (entry.method == 1)
        seed("lzms_container", fs::path(entry.path).filename().string(), bytes.substr(entry.offset, entry.stored_size));
  }
  std::string packed;
  if (pack_lzms_container(std::string(70000, 'a') + noise(5000, 2), 4096, packed)) seed("lzms_container", "blocks", packed);
  if (pack_lzms_container("", 4096, packed)) seed("lzms_container", "empty", packed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT\n");
    return 2;
  }
  out = argv[1];
  setenv("KORVO_BUILD_DIR", KORVO_BINARY_DIR, 1);  // where build_package finds kvpak
  TempFolder work;
  disc_images(work.path());
  reproducer("disc_image", "overlapping-folders.iso", overlapping_folders_image(1024, 18));
  texts();
  cards(work.path());
  updates(work.path());
  return failed ? 1 : 0;
}
