// make_seeds OUT: writes the fuzz targets' seed corpora, OUT/<target>/, made by the tools the tests use
// (xorriso and genisoimage, the tests' card writer, kvpak, wimlib's compressor, python's json and vdf, zip,
// PIL and convert), and the crafted inputs of known faults that the tests make too, OUT/reproducers/<target>/.
// Exits non-zero when a tool fails.
#include "iso9660/image.h"
#include "platform/names.h"
#include "iso_fixtures.h"
#include "saves/memory_card_writer.h"
#include "saves/save_fixtures.h"
#include "settings/settings_store.h"
#include "support/release_fixture.h"
#include "support/test_support.h"
#include "updates/lzms_codec.h"
#include "updates/lzms_container.h"
#include "updates/package_format.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace fixtures;

// Set from the command line before the first generator runs; seed() writes everything beneath it.
fs::path out;
// Once set it stays set. The generators carry on after a failure, so one run reports as many
// failing tools as it can, and main turns the flag into the exit code.
bool failed = false;

// Makes the target's folder on every call, so a generator can name a new target without preparing
// anything.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / target);
  write_bytes(out / target / name, bytes);
}
// Passes the longer target to seed(): "disc_image" becomes "reproducers/disc_image", which keeps
// these inputs apart from the ordinary seeds of the same target.
void reproducer(const std::string& target, const std::string& name, const std::string& bytes) {
  seed("reproducers/" + target, name, bytes);
}
// Runs a shell command and keeps its output to show only on failure. The redirection is appended
// to the end, so in "cd X && zip ..." it belongs to zip alone. Callers need only skip the seeds
// that depend on the result: failed is already set here.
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
  // An empty file and, below, an empty folder: entries with no data of their own.
  write_text_file(tree / "DATA" / "EMPTY.DAT", "");
  fs::create_directories(tree / "DATA" / "NOTHING");
  const struct {
    const char* name;
    bool joliet;
    IsoWriter writer;
  } images[] = {{"xorriso.iso", false, IsoWriter::Xorriso},
                {"xorriso-joliet.iso", true, IsoWriter::Xorriso},
                {"genisoimage.iso", false, IsoWriter::Genisoimage}};
  // A writer that fails costs only its own image; the others are still tried.
  for (const auto& image : images) {
    if (!make_iso(tree, work / image.name, image.joliet, image.writer)) {
      failed = true;
      continue;
    }
    seed("disc_image", image.name, read_bytes(work / image.name));
  }
  // The same image without the padding after its last file, so that most changes land on what is read.
  iso9660::Image image;
  // Reads back the image the loop above wrote first, so "xorriso.iso" has to stay in the table
  // under that name.
  if (!image.open(work / "xorriso.iso")) {
    std::fprintf(stderr, "make_seeds: xorriso's image does not read: %s\n", image.error().c_str());
    failed = true;
    return;
  }
  // The least that is kept, 36,864 bytes, even if no entry reaches that far. The loop then moves
  // the end to the last byte used by any entry.
  std::uint64_t end = 18 * 2048;
  for (const iso9660::Entry& entry : image.entries()) end = std::max(end, entry.offset + entry.size);
  // Rounds the end up to a whole 2048 bytes: 40,000 becomes 40,960, and 40,960 stays as it is.
  // Without the rounding the last file's block would be cut short.
  seed("disc_image", "xorriso-trimmed.iso", read_bytes(work / "xorriso.iso").substr(0, (end + 2047) / 2048 * 2048));
}

// ---- Boot line, settings, save file, boot program ----------------------------------------------------

void texts() {
  seed("boot_line", "pal", system_cnf_booting("SLES_509.18"));
  seed("boot_line", "us", "BOOT2 = cdrom0:\\SLUS_207.64;1\nVER = 1.00\nVMODE = NTSC\n");
  // Here BOOT2 is not the first line, has no spaces around its equals sign and names no device.
  seed("boot_line", "no-device", "VER=1.00\nBOOT2=\\SLES_509.18;1\n");

  SettingsStore store;
  seed("settings", "defaults.ini", render_settings_text(store));
  store.set("display.aspect", "16:9");
  store.set("game.iso", "/home/player/discs/game (pal).iso");
  store.set("game.language", "fr");
  // Kept in a variable because the CRLF seed below is made from the same text.
  const std::string written = render_settings_text(store);
  seed("settings", "changed.ini", written);
  std::string crlf;
  for (char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A UTF-8 byte order mark stands before the first section, as some Windows editors write it.
  seed("settings", "crlf.ini", "\xEF\xBB\xBF" + crlf);
  seed("settings", "unknown-keys.ini", "[display]\nfullscreen=1\nshader = crt\n[mods]\n; a comment\nlist=a,b\n");

  std::string save = make_save(2);
  set_slot(save, 1, {1, 0, 7, 0, 42, 1200});
  set_slot(save, 4, {1, 1, 255, 1, 100, 99999});
  set_slot(save, 9, {1, 0, 3, -5, 7, 0});
  // Has to follow the last set_slot and come before the seed is taken, so that the checksum is
  // that of the final slots.
  refresh_save_checksum(save);
  seed("save_summary", "three-slots", save);
  // Flips one bit and leaves out the refresh, so the checksum in the save is still the one made
  // for the earlier bytes.
  save[100] ^= 1;
  seed("save_summary", "bad-checksum", save);
  // Cut from the save as changed above, so it carries the flipped bit as well as the missing end.
  seed("save_summary", "short", save.substr(0, 5000));

  // Besides two ordinary places, index 255, the largest a byte can hold, with a name of 60
  // letters.
  seed("place_names", "boot-program", make_boot_program({{0, "Harbour"}, {7, "Old Mill"}, {255, std::string(60, 'K')}}));
}

// ---- Memory cards -----------------------------------------------------------------------------------

void cards(const fs::path& work) {
  const fs::path tree = work / "card";
  write_text_file(tree / "BASLUS-20764" / "BASLUS-20764", noise(9000, 4));
  write_text_file(tree / "BASLUS-20764" / "icon.sys", noise(964, 8));
  write_text_file(tree / "BESLES-50918" / "BESLES-50918", make_save(6));
  const std::string writer = "/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/saves/make_card.py");
  // Each option also names its card: substr(2) drops the space and the first dash, so " --spare"
  // gives "card-spare.ps2", while the empty option gives "card.ps2". The option is appended to the
  // command unquoted, which its leading space relies on.
  for (const char* spare : {"", " --spare", " --ecc"}) {
    const fs::path card = work / (std::string("card") + (*spare ? std::string(spare).substr(2) : "") + ".ps2");
    if (!tool(writer + " " + shell_quote(card.string()) + " " + shell_quote(tree.string()) + spare)) continue;
    // The same card goes to two targets, the one that reads cards and the one that writes onto
    // them.
    seed("memory_card", card.filename().string(), read_bytes(card));
    seed("memory_card_writer", card.filename().string(), read_bytes(card));
  }
  seed("memory_card_writer", "formatted.ps2", formatted_card_image());
  // The other writer allocates from the area's start, so its image cut after the used clusters is a small
  // card that still reads: a seed the fuzzer can change all over.
  CardBuilder builder(false);
  builder.build({{"BESLES-50918", {{"BESLES-50918", noise(3000, 5), ""}, {"icon.sys", noise(300, 6), ""}}},
                 {"BASLUS-20764", {{"BASLUS-20764", noise(700, 7), ""}, {"copy", "", "BASLUS-20764"}}}});
  // The 52 clusters have to cover everything build() placed. If the entries above grow, this count
  // and the one on the next line must grow with them, or the cut takes away used clusters.
  seed("memory_card", "small.ps2", builder.image().substr(0, 52 * CardBuilder::cluster));
  seed("memory_card_writer", "small.ps2", builder.image().substr(0, 52 * CardBuilder::cluster));
}

// ---- Updates ----------------------------------------------------------------------------------------

void updates(const fs::path& work) {
  // The body is passed already escaped for JSON: the doubled backslashes leave \n and \" in the
  // text instead of a real line end and a bare quote.
  seed("release_json", "fixture.json",
       release_json("v1.2.0", "Fixes:\\n- sound\\n- \\\"quotes\\\"", std::string(package_asset_name),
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
  // Longer than the 16,384-byte block size used below, so that packing it takes more than one
  // block; the long run packs well and the noise hardly at all.
  write_text_file(tree / "bin" / "ps2EntryRunner", std::string(40000, 'r') + noise(2000, 1));
  write_text_file(tree / "bin" / "release.txt", "v1\n");
  write_text_file(tree / "Packs" / "lang" / "fr.txt", "bonjour\n");
  write_text_file(tree / "noise.bin", noise(3000, 9));
  for (const char* options : {"--block-size 16384", "--store"}) {
    // Five characters after the two dashes name the package: "--block-size 16384" gives
    // "block.kvpak" and "--store" gives "store.kvpak".
    const fs::path package = work / (std::string(options).substr(2, 5) + ".kvpak");
    if (!build_package(tree, package, options)) {
      std::fprintf(stderr, "make_seeds: kvpak %s failed\n", options);
      failed = true;
      continue;
    }
    const std::string bytes = read_bytes(package);
    // Only the header and the file list are kept, the list's length being the 32-bit number at
    // byte 8. The files' data would only make the seed larger: the parts go to their own target
    // below.
    seed("package", package.filename().string(), bytes.substr(0, package_header_size + get_u32(bytes, 8)));
    std::vector<PackageEntry> entries;
    if (!parse_file_list(std::string_view(bytes).substr(package_header_size, get_u32(bytes, 8)), entries)) continue;
    // Method 1 marks an LZMS part, the only kind the lzms_container target reads. Each is cut out
    // whole by its offset and stored size and named after the file without its folder, so
    // "bin/ps2EntryRunner" gives "ps2EntryRunner". Two packed files with the same last name would
    // therefore share one seed.
    for (const PackageEntry& entry : entries)
      if (entry.method == 1)
        seed("lzms_container", fs::path(entry.path).filename().string(), bytes.substr(entry.offset, entry.stored_size));
  }
  std::string packed;
  // 75,000 bytes in blocks of 4096 make 19 blocks: 18 full ones and a last one of 1272 bytes, so
  // the seed covers a short block at the end. The line below packs nothing at all.
  if (pack_lzms_container(std::string(70000, 'a') + noise(5000, 2), 4096, packed)) seed("lzms_container", "blocks", packed);
  if (pack_lzms_container("", 4096, packed)) seed("lzms_container", "empty", packed);
  // Single blocks for the in-process decoder: three bytes of unpacked size less one, then the block.
  const std::string code = read_bytes(fs::path(KORVO_BINARY_DIR) / "kvpak").substr(0, 60000);
  // Each block may be at most 1 MiB, since the target keeps only 20 bits of the size it reads. The
  // "code" block comes from the kvpak program just built, so that seed can differ from one build
  // to the next.
  const std::pair<const char*, std::string> blocks[] = {
      {"text", std::string(3000, 't') + "the level\n" + noise(200, 7) + std::string(2000, 'x')},
      {"code", code}, {"noise_and_runs", noise(4000, 10) + std::string(9000, '\0') + noise(4000, 10)}};
  for (const auto& [name, block] : blocks) {
    auto encoder = make_lzms_encoder(block.size());
    std::string out(block.size(), '\0');
    // The output buffer is only as long as the block itself. n stays 0 when no encoder could be
    // made or when encode gives nothing, and the block is then passed over.
    const std::size_t n = encoder ? encoder->encode(block, out.data(), out.size()) : 0;
    if (n == 0) continue;
    const std::size_t less_one = block.size() - 1;
    // The size goes in lowest byte first, less one because the target adds one back. For 60,000
    // bytes less_one is 59,999, or 0xEA5F, written as 5F EA 00; the target reads 0xEA5F and
    // unpacks to 60,000.
    seed("lzms_decoder", name, std::string{char(less_one & 0xFF), char(less_one >> 8 & 0xFF), char(less_one >> 16)} + out.substr(0, n));
  }
}

// ---- Steam ------------------------------------------------------------------------------------------

// python3-vdf writes both formats: shortcuts.vdf with other games' entries and every value type the
// binary format carries, loginusers.vdf and registry.vdf as Steam lays them out.
constexpr const char* steam_files_script = R"(import vdf, sys, os
out = sys.argv[1]
def entry(name, exe):
    return {'appid': -1234567, 'AppName': name, 'Exe': exe, 'StartDir': os.path.dirname(exe), 'icon': '',
            'ShortcutPath': '', 'LaunchOptions': '-fullscreen', 'IsHidden': 0, 'AllowDesktopConfig': 1,
            'AllowOverlay': 1, 'OpenVR': 0, 'Devkit': 0, 'DevkitGameID': '', 'DevkitOverrideAppID': 0,
            'LastPlayTime': 1700000000, 'FlatpakAppID': '', 'tags': {'0': 'favorite', '1': 'Retro'}}
games = {'shortcuts': {'0': entry('Other Game', '"/usr/games/other"'), '1': entry('Caf\u00e9 Racer', '"/opt/r/run.sh"')}}
games['shortcuts']['1'].update({'float': 1.5, 'pointer': vdf.POINTER(77), 'color': vdf.COLOR(0x11223344),
                                'u64': vdf.UINT_64(2**63 + 5), 'i64': vdf.INT_64(-9)})
open(os.path.join(out, 'shortcuts.vdf'), 'wb').write(vdf.binary_dumps(games))
open(os.path.join(out, 'shortcuts-empty-list.vdf'), 'wb').write(vdf.binary_dumps({'shortcuts': {}}))
users = {'users': {'76561197960265729': {'AccountName': 'first', 'PersonaName': 'First \\"one\\"', 'RememberPassword': '1',
                                         'MostRecent': '1', 'AutoLogin': '1', 'timestamp': '1700000000'},
                   '76561198000000000': {'AccountName': 'second', 'PersonaName': 'Zweite', 'MostRecent': '0',
                                         'timestamp': '1600000000'}}}
open(os.path.join(out, 'loginusers.vdf'), 'w').write(vdf.dumps(users, pretty=True))
registry = {'Registry': {'HKCU': {'Software': {'Valve': {'Steam': {'AutoLoginUser': 'first', 'language': 'english',
            'ActiveProcess': {'pid': '4242', 'SteamClientDll': '/home/p/.steam/ubuntu12_32/steamclient.so',
                              'ActiveUser': '1'}, 'apps': {'480': {'installed': '1'}}}}}}}}
open(os.path.join(out, 'registry.vdf'), 'w').write(vdf.dumps(registry, pretty=True))
)";

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes_of(const char (&literal)[N]) {
  // N counts the NUL that ends the literal, and N - 1 drops it. Building the string from the
  // pointer alone would stop at the first NUL inside, so bytes_of("\0shortcuts\0") would come out
  // empty.
  return std::string(literal, N - 1);
}

// Binary VDF maps one inside the other. Each level opens with the map type 0, the key "k" and its
// NUL; an end byte 08 then closes each level, and one more closes the root. Two levels give 00 6B
// 00 00 6B 00 08 08 08, so n levels take 4n + 1 bytes.
std::string nested_maps(int levels) {
  std::string bytes;
  // The length is given because the literal begins with a NUL.
  for (int i = 0; i < levels; ++i) bytes += std::string("\0k\0", 3);
  return bytes + std::string(std::size_t(levels) + 1, '\x08');
}

void steam_files(const fs::path& work) {
  const fs::path folder = work / "steam";
  fs::create_directories(folder);
  write_text_file(folder / "make.py", steam_files_script);
  // The script writes all four files into the folder it gets as its argument; when it fails none
  // is read, but the handmade inputs below are still written.
  if (tool("/usr/bin/python3 " + shell_quote((folder / "make.py").string()) + " " + shell_quote(folder.string()))) {
    for (const char* name : {"shortcuts.vdf", "shortcuts-empty-list.vdf"}) seed("shortcuts_vdf", name, read_bytes(folder / name));
    for (const char* name : {"loginusers.vdf", "registry.vdf"}) seed("steam_text_vdf", name, read_bytes(folder / name));
  }

  // A list with one entry, "0", whose AppName is Brennix; the three end bytes close the entry, the
  // list and the root. The literal is split on purpose: "\0" directly before the digit 0 would be
  // read as one octal escape, and "\x01" would take the A of AppName as another hex digit.
  const std::string list = bytes_of("\0shortcuts\0\0" "0\0\x01" "AppName\0Brennix\0\x08\x08\x08");
  // The first 20 bytes end inside the key, after "AppNa", so the key has no NUL and no map is
  // closed.
  reproducer("shortcuts_vdf", "cut", list.substr(0, 20));
  // Type 5 is a wide string: two bytes to a character, here "ab", ended by two zero bytes. A
  // reader that stops at the first single NUL would lose its place after the "a".
  reproducer("shortcuts_vdf", "type-5", bytes_of("\0shortcuts\0\x05" "wide\0a\0b\0\0\0\x08\x08"));
  reproducer("shortcuts_vdf", "two-trailing-ends", list + "\x08\x08");
  reproducer("shortcuts_vdf", "33-levels", nested_maps(33));
  reproducer("shortcuts_vdf", "32-levels", nested_maps(32));
  reproducer("shortcuts_vdf", "empty", "");
  reproducer("shortcuts_vdf", "text-in-place-of-the-list", bytes_of("\x01shortcuts\0x\0\x08"));
  // Two braces are opened and four closed, then one more is opened and left so.
  reproducer("steam_text_vdf", "unbalanced", "\"users\" { \"76561197960265729\" { \"MostRecent\" \"1\" } } } } {\n");
  // 18446744073709551615 is the largest unsigned 64-bit number and 18446744073709551616 is one
  // past it; both have 20 digits, so counting digits can't tell them apart.
  reproducer("steam_text_vdf", "20-digit-ids",
             "\"users\" { \"18446744073709551615\" { \"timestamp\" \"18446744073709551616\" }\n"
             "\"18446744073709551616\" { } }\n\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" {\n"
             "\"ActiveProcess\" { \"ActiveUser\" \"18446744073709551615\" } } } } } }\n");
  // The text ends right after an escaped quote, so the value's string is never closed.
  reproducer("steam_text_vdf", "escaped-quote-at-end", "\"users\" { \"76561197960265729\" { \"PersonaName\" \"a\\\"");
}

// ---- Mod archives -----------------------------------------------------------------------------------

void mod_archives(const fs::path& work) {
  const fs::path tree = work / "mod";
  write_text_file(tree / "textures" / "a" / "7a03b91e0f47047c-1.png", noise(3000, 4));
  write_text_file(tree / "textures" / "b" / "931f4356ea81a701-1.dds", std::string(4000, 'd'));
  write_text_file(tree / "lang" / "fr.txt", "Bonjour\n");
  write_text_file(tree / "README.txt", "read me\n");
  // Split because E is a hex digit: "\x7fELF" in one piece would read the escape as 7fE, too large
  // for a char.
  write_text_file(tree / "BRNXHook.elf", "\x7f" "ELF hook");
  // The options change the archive's layout and not the files: -0 stores without compressing, -fz
  // forces zip64 records and -D leaves out the folders' own entries.
  const struct {
    const char* name;
    const char* options;
  } zips[] = {{"deflated.zip", "-q -r"}, {"stored.zip", "-q -r -0"}, {"zip64.zip", "-q -r -fz"}, {"files-only.zip", "-q -r -D"}};
  for (const auto& zip : zips) {
    const fs::path archive = work / zip.name;
    // The cd makes the names in the archive relative to the mod's folder. The archive's own path
    // is used after it, so it has to be absolute.
    if (tool("cd " + shell_quote(tree.string()) + " && zip " + zip.options + " " + shell_quote(archive.string()) + " ."))
      seed("zip_archive", zip.name, read_bytes(archive));
  }
  // Bombs as the tests make them: many entries over one deflated stream, and an entry whose size lies.
  const fs::path script = work / "bombs.py";
  // Both archives hold 65,536 zero bytes, deflated. In the first, the one central directory record
  // is copied 20 times under the names k0.png to k19.png. Each copy keeps the offset of the same
  // local header, and the end record's counts and directory size are changed to match: 21 entries
  // that claim 1,376,256 bytes between them over one stream. In the second, the unpacked size is
  // set to 100 in the local header (byte 22) and in the central record (byte 24), so the two agree
  // with each other but not with the stream.
  write_text_file(script,
                  "import io, struct, sys, zipfile\n"
                  "def build(body):\n"
                  "    out = io.BytesIO()\n"
                  "    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z: body(z)\n"
                  "    return bytearray(out.getvalue())\n"
                  "data = build(lambda z: z.writestr('k.png', bytes(1 << 16)))\n"
                  "cd = struct.unpack('<I', data[-6:-2])[0]\n"
                  "end_at = data.rfind(b'PK\\5\\6')\n"
                  "first = data[cd:end_at]\n"
                  "copies = b''.join(first[:28] + struct.pack('<H', len(b'k%d.png' % i)) + first[30:46] + b'k%d.png' % i"
                  " for i in range(20))\n"
                  "end = data[end_at:]\n"
                  "end[8:16] = struct.pack('<HHI', 21, 21, len(first) + len(copies))\n"
                  "open(sys.argv[1] + '/shared-entries.zip', 'wb').write(data[:cd] + first + copies + end)\n"
                  "data = build(lambda z: z.writestr('big.png', bytes(1 << 16)))\n"
                  "cd = struct.unpack('<I', data[-6:-2])[0]\n"
                  "data[22:26] = struct.pack('<I', 100)\n"
                  "data[cd + 24:cd + 28] = struct.pack('<I', 100)\n"
                  "open(sys.argv[1] + '/lying-size.zip', 'wb').write(data)\n");
  if (tool("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(work.string())))
    for (const char* name : {"shared-entries.zip", "lying-size.zip"}) reproducer("zip_archive", name, read_bytes(work / name));
}

// ---- Pictures ---------------------------------------------------------------------------------------

// Real pictures of each kind and layout, written by PIL and convert, and the crafted ones the picture tests
// read, less the three of a megabyte or more (a 4096 x 4096 scan chain, 2 MB of data for one pixel):
// their faults are their sizes, which the fuzzer's inputs do not reach.
void pictures(const fs::path& work) {
  const fs::path folder = work / "pictures";
  // A failed script ends the function here, because every picture below is read from its folder.
  if (!tool("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/gfx/make_pictures.py") + " " +
            shell_quote(folder.string()) + " progressive.jpg sizes.txt one-byte-over.png bomb-64mib.png"))
    return;
  for (const char* name : {"progressive.jpg", "baseline.jpg", "grey.jpg", "cmyk.jpg", "scans-32.jpg", "rgba.png",
                           "rgb16.png", "palette4.png", "grey1.png", "grey-alpha.png", "interlaced-rgba.png",
                           "interlaced-grey1.png"})
    seed("picture", name, read_bytes(folder / name));
  // The crafted pictures go to the reproducers; the list above holds the ordinary seeds.
  for (const char* name : {"scans-33.jpg", "huffman-overflow.jpg", "undefined-table.jpg", "one-byte-over.png",
                           "empty-data-chunk.png", "bomb-64mib.png"})
    reproducer("picture", name, read_bytes(folder / name));
}

// ---- Reproducers ------------------------------------------------------------------------------------

// The crafted inputs of faults found before, as the tests make them (not the 20 GiB card: its fault is the
// file's size, far more than a fuzz input can be).
void known_faults(const fs::path& work) {
  // Pairs each input with the target that reads it. An input added here must be one that
  // make_reproducers can make under that very name.
  const struct {
    const char* name;
    const char* target;
  } inputs[] = {{"overlapping-folders.iso", "disc_image"},  {"many-files.iso", "disc_image"},
                {"many-segments.elf", "place_names"},       {"understated-card.ps2", "memory_card"},
                {"lone-cr-settings.ini", "settings"}};
  std::string names;
  // The names are joined with spaces into one argument, so none of them may hold a space.
  for (const auto& input : inputs) names += std::string(input.name) + " ";
  if (!make_reproducers(work / "reproducers", names)) {
    failed = true;
    return;
  }
  for (const auto& input : inputs) reproducer(input.target, input.name, read_bytes(work / "reproducers" / input.name));
}

}  // namespace

// The generators don't use each other's results; each keeps to its own names in the shared work
// folder, so a new one must pick names not yet taken. Two steps have to come first: out, which
// seed() writes under, and KORVO_BUILD_DIR, which updates() needs for its packages.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT\n");
    return 2;
  }
  out = argv[1];
  setenv("KORVO_BUILD_DIR", KORVO_BINARY_DIR, 1);  // where build_package finds kvpak
  TempFolder work;
  disc_images(work.path());
  known_faults(work.path());
  texts();
  cards(work.path());
  updates(work.path());
  steam_files(work.path());
  mod_archives(work.path());
  pictures(work.path());
  // The seeds written before or after a failure stay in place, so the exit code is what tells that
  // a corpus is incomplete.
  return failed ? 1 : 0;
}
