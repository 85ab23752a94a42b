/*
 * Keeps the list of installed packs in a text file in Packs, and moves or deletes their files by
 * it. A change loads the list, edits it in memory and writes it back whole, so two changes must
 * not overlap. When the list is missing or does not parse, it is rebuilt from the files in Packs
 * and in the turned-off folder. File names are relative to Packs and stay the same while a pack is
 * off; only the base folder they are joined to changes. They are checked when read and when
 * recorded, since deletions follow them.
 */
#include "mods/mods_manifest.h"

#include "mods/packs.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The first line must match this exactly; a manifest with any other header counts as damaged and
// is rebuilt from disk.
constexpr const char* manifest_header = "korvo-mods 1";
constexpr const char* turned_off_name = "turned-off";
// The name under which a rebuilt manifest lists textures no recorded install accounts for.
constexpr const char* found_textures_name = "Packs/replacements";

struct KindWord {
  PackKind kind;
  const char* word;     // in the manifest
  const char* shown;    // on the page
};
// Reading and writing both look kinds up here. A kind without a row would be written as "zip" and
// come back as one.
constexpr KindWord kind_words[] = {
    {PackKind::zip, "zip", "a zip"},
    {PackKind::text_pack, "text", "a text pack"},
    {PackKind::hook, "hook", "the hook"},
    {PackKind::found, "found", "found on disk"},
};

// Returns one part more than there are separators: "a,,b" split at ',' gives "a", "" and "b". An
// empty line gives one empty part, so callers may look at the first part unchecked.
std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t i; (i = line.find(at, from)) != std::string::npos; from = i + 1) parts.push_back(line.substr(from, i - from));
  parts.push_back(line.substr(from));
  return parts;
}

// The number must fill the whole text: "12" passes, while "12x", an empty text and a value too
// large for T are refused.
template <typename T>
bool parse_number(const std::string& text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A pack's name: one file name, as the manifest can hold it.
bool safe_pack_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\t\r\n") == std::string::npos;
}

// The folder name a pack keeps its turned-off files in: its name without separators.
std::string off_folder_name(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return name;
}

fs::path relative_path(const std::string& relative) { return path_from_utf8(relative); }

// Where the pack's file is now: in Packs, or aside while the pack is turned off.
fs::path file_place(const fs::path& root, const InstalledPack& pack, const std::string& relative) {
  // The recorded name is the same in both states: replacements/a.png of a pack X is below Packs
  // while X is on, and below turned-off/X while it is off.
  return (pack.off ? turned_off_folder(root, pack.name) : packs_folder(root)) / relative_path(relative);
}

// No folder on the way to the file is a link: a deletion or move never reaches outside its folder.
bool reached_without_links(const fs::path& base, const std::string& relative) {
  fs::path at = base;
  const std::vector<std::string> parts = split(relative, '/');
  // The last part, the file itself, is not looked at: for replacements/sub/a.png the checks cover
  // replacements, then replacements/sub.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= path_from_utf8(parts[i]);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    // A folder that does not exist has nothing below it, so no link can be on the way; any other
    // error counts as unreachable.
    if (ec) return status.type() == fs::file_type::not_found;
    if (status.type() != fs::file_type::directory) return false;
  }
  return true;
}

// Removes the empty folders from `folder` up to `stop`, which stays, as do Packs' own folders (the game and
// the page look for them).
void remove_empty_folders(const fs::path& root, fs::path folder, const fs::path& stop) {
  const fs::path packs = packs_folder(root);
  // Each parent's path is shorter, so the length test ends the climb even when the way up never
  // meets `stop`.
  while (folder != stop && folder != packs && folder != packs / "replacements" && folder != packs / "lang" &&
         folder.native().size() > stop.native().size()) {
    std::error_code ec;
    if (!fs::remove(folder, ec) || ec) return;  // not empty, or not ours to remove
    folder = folder.parent_path();
  }
}

std::uint64_t size_on_disk(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : std::uint64_t(size);
}

std::time_t modified_time(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type when = fs::last_write_time(file, ec);
  if (ec) return 0;
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(when)));
}

// The regular files below `folder`, as names relative to `base` ('/' between parts), at most the texture
// walk's cap.
void files_below(const fs::path& folder, const fs::path& base, std::vector<std::string>& out) {
  std::error_code ec;
  std::size_t walked = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Folders count towards the cap as well; the names gathered before it is reached are still
    // sorted and kept.
    if (++walked > texture_count_max_entries) break;
    std::error_code kind;
    // The regular-file test follows links, so a link to a file would pass without the second test.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    std::string relative = pack_relative_name(it->path(), base);
    if (safe_pack_file_name(relative)) out.push_back(std::move(relative));
  }
  std::sort(out.begin(), out.end());
}

// Adds up the sizes of the pack's files where they are now, so `off` must be right before the
// call; a missing file adds 0. With `take_date` the install date becomes the newest file's time,
// for packs rebuilt from disk whose real date is unknown.
void measure(const fs::path& root, InstalledPack& pack, bool take_date) {
  pack.bytes = 0;
  std::time_t newest = 0;
  for (const std::string& f : pack.files) {
    const fs::path place = file_place(root, pack, f);
    pack.bytes += size_on_disk(place);
    if (take_date) newest = std::max(newest, modified_time(place));
  }
  if (take_date) pack.installed = newest;
}

// The pointer leads into `manifest.packs`, so it must not be used after packs are added or erased.
InstalledPack* find_pack(ModsManifest& manifest, const std::string& name) {
  for (InstalledPack& p : manifest.packs)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

fs::path mods_manifest_path(const fs::path& root) { return packs_folder(root) / "mods-installed.txt"; }

// Separators in the pack's name are replaced so that it stays one folder: "Packs/replacements"
// keeps its files in turned-off/Packs_replacements.
fs::path turned_off_folder(const fs::path& root, const std::string& pack_name) {
  return packs_folder(root) / turned_off_name / path_from_utf8(off_folder_name(pack_name));
}

// Works on the path's text alone, without the disk: Packs/lang/a.txt against Packs gives
// "lang/a.txt". A file outside `base` gives a name with "..", which safe_pack_file_name refuses.
std::string pack_relative_name(const fs::path& file, const fs::path& base) {
  std::string relative = path_to_utf8(file.lexically_relative(base));
  // Only where '\\' is the separator: elsewhere it is part of a name (which is then refused as unsafe).
  if (fs::path::preferred_separator == '\\')
    for (char& c : relative)
      if (c == '\\') c = '/';
  return relative;
}

// Accepts names that stay below the folder they are joined to: "replacements/a.png" passes, while
// "../a.png", "/a.png", "a//b" and "C:a" do not. Tabs and line ends are refused because they
// separate the manifest's fields and lines.
bool safe_pack_file_name(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.find_first_of("\\:\t\r\n") != std::string::npos)
    return false;
  for (const std::string& part : split(relative, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// False with `damaged` unset means there is no manifest yet; false with it set means one exists
// but cannot be used. In both cases `manifest` comes back empty.
bool read_mods_manifest(const fs::path& root, ModsManifest& manifest, bool& damaged) {
  manifest = {};
  damaged = false;
  std::string text;
  const fs::path path = mods_manifest_path(root);
  if (file_kind(path) == FileKind::NotFound) return false;
  // A manifest lists files, not their bytes: even the HD pack's stays far below this.
  if (!read_whole_file(path, text, std::uint64_t(64) << 20)) {
    damaged = true;
    return false;
  }
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The closing line end is required, so a file cut off in the middle of its last line is not
  // taken for a whole one. An empty file has no header and fails here too.
  bool ok = !lines.empty() && lines[0] == manifest_header && text.ends_with('\n');
  for (std::size_t i = 1; ok && i < lines.size(); ++i) {
    const std::vector<std::string> fields = split(lines[i], '\t');
    if (fields[0] == "pack" && fields.size() == 6) {
      InstalledPack pack;
      bool kind_known = false;
      for (const KindWord& k : kind_words)
        if (fields[1] == k.word) {
          pack.kind = k.kind;
          kind_known = true;
        }
      long long when = 0;
      // A pack line looks like "pack, zip, on, 2048, 1700000000, name" with tabs between the
      // fields. The name comes last, and one bad field spoils the whole manifest.
      ok = kind_known && (fields[2] == "on" || fields[2] == "off") && parse_number(fields[3], pack.bytes) &&
           parse_number(fields[4], when) && safe_pack_name(fields[5]);
      pack.off = fields[2] == "off";
      pack.installed = std::time_t(when);
      pack.name = fields[5];
      // Packs are found by name alone, so a second one of the same name could never be reached.
      ok = ok && !find_pack(manifest, pack.name);
      manifest.packs.push_back(std::move(pack));
    } else if (fields[0] == "file" && fields.size() == 2) {
      // A file line belongs to the pack line above it, so one that comes before the first pack is
      // an error.
      ok = !manifest.packs.empty() && safe_pack_file_name(fields[1]);
      if (ok) manifest.packs.back().files.push_back(fields[1]);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // Packs read before the bad line are dropped too: the caller rebuilds from disk instead of
    // working from half a list.
    manifest = {};
    damaged = true;
  }
  return ok;
}

bool write_mods_manifest(const fs::path& root, const ModsManifest& manifest) {
  std::string text = std::string(manifest_header) + "\n";
  for (const InstalledPack& p : manifest.packs) {
    const char* word = "zip";
    for (const KindWord& k : kind_words)
      if (k.kind == p.kind) word = k.word;
    text += std::string("pack\t") + word + "\t" + (p.off ? "off" : "on") + "\t" + std::to_string(p.bytes) + "\t" +
            std::to_string(static_cast<long long>(p.installed)) + "\t" + p.name + "\n";
    for (const std::string& f : p.files) text += "file\t" + f + "\n";
  }
  create_folders(packs_folder(root));
  return write_file_replacing(mods_manifest_path(root), text);
}

// Makes the best list the disk allows: one pack per text pack and hook, one for all textures
// together, and one per folder of turned-off files. Which zip brought which texture cannot be told
// from the files.
ModsManifest manifest_from_disk(const fs::path& root) {
  const fs::path packs = packs_folder(root);
  ModsManifest manifest;
  std::error_code ec;
  std::vector<std::string> text_packs;
  for (const std::string& name : rebuild_text_pack_list(root)) text_packs.push_back(name + ".txt");
  for (const std::string& name : text_packs)
    if (exists_as_file(packs / "lang" / path_from_utf8(name)) && safe_pack_name(name))
      manifest.packs.push_back({name, PackKind::text_pack, false, 0, 0, {"lang/" + name}});
  for (fs::directory_iterator it(packs, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    std::error_code kind;
    if (name.size() > 4 && name.ends_with(".elf") && it->is_regular_file(kind) && safe_pack_file_name(name))
      manifest.packs.push_back({name, PackKind::hook, false, 0, 0, {name}});
  }
  InstalledPack textures{found_textures_name, PackKind::found, false, 0, 0, {}};
  files_below(packs / "replacements", packs, textures.files);
  if (!textures.files.empty()) manifest.packs.push_back(std::move(textures));
  for (fs::directory_iterator it(packs / turned_off_name, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    // The folder's name serves as the pack's name. Its separators were replaced when it was made,
    // so turned_off_folder leads back to the same folder.
    InstalledPack off{path_to_utf8(it->path().filename()), PackKind::found, true, 0, 0, {}};
    files_below(it->path(), it->path(), off.files);
    if (!off.files.empty() && safe_pack_name(off.name)) manifest.packs.push_back(std::move(off));
  }
  for (InstalledPack& p : manifest.packs) measure(root, p, true);
  return manifest;
}

// Returns the stored list, or one rebuilt from disk. `rebuilt` is set only when a manifest was
// there but damaged, not when there was none.
ModsManifest load_mods_manifest(const fs::path& root, bool* rebuilt, bool write) {
  ModsManifest manifest;
  bool damaged = false;
  if (rebuilt) *rebuilt = false;
  if (read_mods_manifest(root, manifest, damaged)) return manifest;
  manifest = manifest_from_disk(root);
  // With no manifest and nothing found, no file is written; a damaged one is replaced even by an
  // empty list.
  if (write && (damaged || !manifest.packs.empty())) write_mods_manifest(root, manifest);
  if (rebuilt) *rebuilt = damaged;
  return manifest;
}

// Called once the files are in Packs, and gives each of them to this pack alone. If an earlier
// install of the same name wrote a.png and b.png and this one writes b.png and c.png, the pack
// ends with all three, and another pack that listed c.png loses it.
bool record_pack_install(const fs::path& root, InstalledPack pack) {
  if (!safe_pack_name(pack.name)) return false;
  std::erase_if(pack.files, [](const std::string& f) { return !safe_pack_file_name(f); });
  // A zip's files land in flat folders: two of one name in it are one file on disk.
  std::sort(pack.files.begin(), pack.files.end());
  pack.files.erase(std::unique(pack.files.begin(), pack.files.end()), pack.files.end());
  // Without a manifest the list is rebuilt from a disk that already holds the new files, so they
  // can turn up under another pack; the loop below takes them out of it.
  ModsManifest manifest = load_mods_manifest(root);
  const std::set<std::string> written(pack.files.begin(), pack.files.end());
  std::set<std::string> owned = written;
  for (InstalledPack& other : manifest.packs) {
    const bool same = other.name == pack.name;
    std::vector<std::string> kept;
    for (const std::string& f : other.files) {
      const fs::path aside = turned_off_folder(root, other.name) / relative_path(f);
      if (written.count(f)) {
        // The new install's copy is the one in Packs now; an aside copy would come back over it.
        if (other.off && reached_without_links(turned_off_folder(root, other.name), f)) remove_file(aside);
        continue;
      }
      if (!same) {
        kept.push_back(f);
        continue;
      }
      // The same pack installed again: what the earlier install wrote and this one did not stays its.
      if (other.off && reached_without_links(turned_off_folder(root, other.name), f) &&
          file_kind(packs_folder(root) / relative_path(f)) == FileKind::NotFound) {
        create_folders((packs_folder(root) / relative_path(f)).parent_path());
        if (!move_file_replacing(aside, packs_folder(root) / relative_path(f), false)) continue;
      }
      // The set keeps a name from being listed twice, as files this install wrote are in it from
      // the start.
      if (owned.insert(f).second) pack.files.push_back(f);
    }
    if (!same) other.files = std::move(kept);
  }
  // A pack whose every file a later one wrote again has nothing left to remove or turn off.
  std::erase_if(manifest.packs, [&](const InstalledPack& p) { return p.name == pack.name || p.files.empty(); });
  std::sort(pack.files.begin(), pack.files.end());
  // Set before measuring, which looks in Packs or aside depending on `off`.
  pack.off = false;
  pack.installed = std::time(nullptr);
  measure(root, pack, false);
  // Other packs may have lost files to this one, so their sizes are worked out again.
  for (InstalledPack& other : manifest.packs) measure(root, other, false);
  manifest.packs.push_back(std::move(pack));
  return write_mods_manifest(root, manifest);
}

// Deletes the pack's files where they are now and takes the pack off the list only when none had
// to be left. With three files, one already gone and one locked, one is deleted and only the
// locked one stays recorded for the next try.
bool remove_pack(const fs::path& root, const std::string& name, std::string& message) {
  ModsManifest manifest = load_mods_manifest(root);
  InstalledPack* pack = find_pack(manifest, name);
  if (!pack) {
    message = "Not removed: " + name + " is not installed.";
    return false;
  }
  const fs::path base = pack->off ? turned_off_folder(root, name) : packs_folder(root);
  std::size_t removed = 0, left = 0;
  for (const std::string& f : pack->files) {
    const fs::path place = base / relative_path(f);
    if (!reached_without_links(base, f)) {
      ++left;
      continue;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(place, ec);
    // A file already gone counts neither as removed nor as left, so it does not stand in the way
    // of removing the pack.
    if (status.type() == fs::file_type::not_found) continue;
    if (fs::remove(place, ec) && !ec) {
      ++removed;
      remove_empty_folders(root, place.parent_path(), packs_folder(root));
    } else {
      ++left;
    }
  }
  if (left > 0) {
    // What is still there stays recorded, so that Remove can be tried again.
    std::erase_if(pack->files, [&](const std::string& f) { return file_kind(base / relative_path(f)) == FileKind::NotFound; });
    measure(root, *pack, false);
    write_mods_manifest(root, manifest);
    message = "Not removed: " + std::to_string(left) + " of the files of " + name +
              " could not be deleted (is the game running?).";
    return false;
  }
  // `pack` points into this vector and must not be used from here on.
  std::erase_if(manifest.packs, [&](const InstalledPack& p) { return p.name == name; });
  if (!write_mods_manifest(root, manifest)) {
    message = "Removed " + name + ", but the list of installed mods could not be written.";
    // Still a success, since the files themselves are gone.
    return true;
  }
  message = "Removed " + name + " (" + std::to_string(removed) + (removed == 1 ? " file)." : " files).");
  return true;
}

// Moves the pack's files between Packs and its folder in turned-off, all or none: the first
// failure moves the earlier ones back. Turning on makes one exception, for files whose place has
// been taken meanwhile.
bool set_pack_off(const fs::path& root, const std::string& name, bool off, std::string& message) {
  ModsManifest manifest = load_mods_manifest(root);
  InstalledPack* pack = find_pack(manifest, name);
  if (!pack || pack->off == off) {
    message = std::string(off ? "Not turned off: " : "Not turned on: ") + name +
              (pack ? (off ? " is off already." : " is on already.") : " is not installed.");
    return false;
  }
  const fs::path in_game = packs_folder(root), aside = turned_off_folder(root, name);
  const fs::path& from_base = off ? in_game : aside;
  const fs::path& to_base = off ? aside : in_game;
  std::vector<std::string> moved, kept_aside;
  bool failed = false;
  for (const std::string& f : pack->files) {
    const fs::path from = from_base / relative_path(f), to = to_base / relative_path(f);
    if (!reached_without_links(from_base, f) || !reached_without_links(to_base, f)) {
      failed = true;
      break;
    }
    // A file missing from the side it should be on is passed over, but its name stays in the
    // record.
    if (file_kind(from) == FileKind::NotFound) continue;
    // A file put in its place meanwhile is not this pack's to replace: this pack's copy stays aside.
    if (file_kind(to) != FileKind::NotFound) {
      // When turning off, something already standing aside under that name is a failure: moving
      // onto it would lose one of the two copies.
      if (off) {
        failed = true;
        break;
      }
      kept_aside.push_back(f);
      continue;
    }
    create_folders(to.parent_path());
    if (!move_file_replacing(from, to, false)) {
      failed = true;
      break;
    }
    moved.push_back(f);
  }
  if (failed) {
    // Back as it was: a pack half on and half off would be neither.
    for (const std::string& f : moved) move_file_replacing(to_base / relative_path(f), from_base / relative_path(f), false);
    message = std::string(off ? "Not turned off: " : "Not turned on: ") + "the files of " + name +
              " could not be moved (is the game running?).";
    return false;
  }
  // Turning on the only pack that was off removes its emptied folder and then the turned-off
  // folder itself; the climb stops at Packs.
  for (const std::string& f : moved)
    remove_empty_folders(root, (from_base / relative_path(f)).parent_path(), in_game);
  // Files that stay aside leave the record. If they were kept in it, removing the pack later would
  // delete the other files now standing at those names.
  std::erase_if(pack->files, [&](const std::string& f) { return std::count(kept_aside.begin(), kept_aside.end(), f) > 0; });
  pack->off = off;
  if (!write_mods_manifest(root, manifest)) {
    message = "The list of installed mods could not be written.";
    return false;
  }
  if (off) message = "Turned " + name + " off: its files are kept in " + path_to_utf8(fs::path("Packs") / turned_off_name) + ".";
  else message = "Turned " + name + " on.";
  if (!kept_aside.empty())
    message += " " + std::to_string(kept_aside.size()) + " of its files stay aside: other files have taken their place.";
  return true;
}

// An unknown kind gives an empty text.
std::string pack_kind_words(PackKind kind) {
  for (const KindWord& k : kind_words)
    if (k.kind == kind) return k.shown;
  return {};
}

// Units are powers of 1024, and KB are rounded to the nearest whole: 1536 bytes become (1536 +
// 512) / 1024 = 2 KB.
std::string pack_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < (std::uint64_t(1) << 20)) return std::to_string((bytes + 512) / 1024) + " KB";
  if (bytes < (std::uint64_t(1) << 30)) return format_megabytes(bytes);
  // Counts tenths of a GB, with half a unit added for rounding: 1610612736 bytes give 15, shown as
  // "1.5 GB".
  const std::uint64_t tenths = (bytes * 10 + (std::uint64_t(1) << 29)) >> 30;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

// A dash stands for an unknown date: measure leaves 0 when no file's time could be read.
std::string pack_date_text(std::time_t when) {
  if (when <= 0) return "-";
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm local = local_time(when);
  // The month counts from 0 and the year from 1900, so a day of 5, month 2 and year 124 read "5
  // Mar 2024".
  return std::to_string(local.tm_mday) + " " + months[local.tm_mon % 12] + " " + std::to_string(local.tm_year + 1900);
}

std::string remove_pack_question(const InstalledPack& pack) {
  const std::string count = std::to_string(pack.files.size()) + (pack.files.size() == 1 ? " file" : " files");
  // Textures found on disk were not recorded by an install, so the question says "found" instead
  // of "installed"; once turned off, they get the general wording below.
  if (pack.kind == PackKind::found && !pack.off)
    return "Remove the textures found in " + pack.name + "? This deletes the " + count + " found there.";
  return "Remove " + pack.name + "? This deletes the " + count + " it installed" +
         (pack.off ? " (kept aside while it is off)." : ".");
}

// Holds for packs that are off as well, since their recorded names still begin with the folder in
// Packs.
bool pack_has_textures(const InstalledPack& pack) {
  return std::any_of(pack.files.begin(), pack.files.end(), [](const std::string& f) { return f.starts_with("replacements/"); });
}

// Names the packs that are on and hold textures, leaving out those merely found on disk; empty
// when there are none.
std::string texture_packs_text(const ModsManifest& manifest) {
  std::vector<std::string> names;
  for (const InstalledPack& pack : manifest.packs)
    if (!pack.off && pack.kind != PackKind::found && pack_has_textures(pack)) names.push_back(pack.name);
  if (names.empty()) return {};
  std::string text = "From " + names[0];
  // The last name is joined with "and", the ones before it with commas: three packs give "From A,
  // B and C."
  for (std::size_t i = 1; i < names.size(); ++i) text += (i + 1 == names.size() ? " and " : ", ") + names[i];
  return text + ".";
}
