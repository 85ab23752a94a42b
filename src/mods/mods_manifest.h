// What each install put into Packs, kept in Packs/mods-installed.txt: each pack (a zip, a text pack or the
// hook) with its size, its date and the files it installed, so that the Mods page can list it, remove
// exactly those files, or turn a texture pack off (its files moved aside into Packs/turned-off, where the
// game does not look) and back on. A file a later pack wrote again belongs to the later pack.
// Called on the window's thread and on a download's worker, never at once (as the installs).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

enum class PackKind { zip, text_pack, hook, found };  // found: on disk, but no install recorded it

struct InstalledPack {
  std::string name;  // the installed file's name ("hd-pack.zip", "de.txt", "BRNXHook.elf")
  PackKind kind = PackKind::zip;
  bool off = false;  // turned off: its files are in Packs/turned-off/<name>
  std::uint64_t bytes = 0;
  std::time_t installed = 0;
  std::vector<std::string> files;  // relative to Packs, '/' between folders: "replacements/a.png", "lang/de.txt"
};

struct ModsManifest {
  std::vector<InstalledPack> packs;  // in install order, the oldest first
};

std::filesystem::path mods_manifest_path(const std::filesystem::path& root);
// Packs/turned-off/<name>: where a pack that is turned off keeps its files.
std::filesystem::path turned_off_folder(const std::filesystem::path& root, const std::string& pack_name);

// A relative name inside Packs that may be recorded, deleted or moved: no empty, "." or ".." part, no
// absolute path, no '\' or ':' and no tab or line break (the manifest's separators).
bool safe_pack_file_name(const std::string& relative);

// `file` as a name relative to `base` in the manifest's form, '/' between its parts (UTF-8).
std::string pack_relative_name(const std::filesystem::path& file, const std::filesystem::path& base);

// Reads the manifest. False (and `manifest` empty) when it is missing or damaged; `damaged` tells which.
bool read_mods_manifest(const std::filesystem::path& root, ModsManifest& manifest, bool& damaged);
// Writes it whole through a temporary and a rename.
bool write_mods_manifest(const std::filesystem::path& root, const ModsManifest& manifest);
// What is on disk, as packs: each text pack, the hook, the textures in Packs/replacements (one pack,
// "Packs/replacements") and each folder of Packs/turned-off (turned off). Deletes and moves nothing.
ModsManifest manifest_from_disk(const std::filesystem::path& root);
// The manifest, or when it is missing or damaged what is on disk, written as the new manifest (when there
// is anything to list, and `write` allows: not while an install may be writing it). `rebuilt` says the
// manifest was damaged.
ModsManifest load_mods_manifest(const std::filesystem::path& root, bool* rebuilt = nullptr, bool write = true);

// Records a finished install: the pack named `pack.name` replaces an earlier record of that name (keeping
// the earlier files it did not write again), and the files it wrote leave any other pack's record.
// Its size and date are taken from its files on disk.
bool record_pack_install(const std::filesystem::path& root, InstalledPack pack);

// Deletes the files the pack installed (where they are now, in Packs or turned off) and the folders they
// leave empty, and drops its record. Files no longer there are passed over. Sets `message` either way.
bool remove_pack(const std::filesystem::path& root, const std::string& name, std::string& message);
// Moves the pack's files into Packs/turned-off/<name> (off) or back (on). A file that another pack has
// written meanwhile stays that pack's. Sets `message` either way.
bool set_pack_off(const std::filesystem::path& root, const std::string& name, bool off, std::string& message);

// "hd-pack.zip", "a zip", "1.4 MB", "3 Jan 2027": how the page shows a pack.
std::string pack_kind_words(PackKind kind);
std::string pack_size_text(std::uint64_t bytes);
std::string pack_date_text(std::time_t when);
// "Remove hd.zip? This deletes the 3 files it installed." (a found pack: "the 3 files found in ...").
std::string remove_pack_question(const InstalledPack& pack);
// Whether the page offers "Turn off" for it: a pack with textures in it.
bool pack_has_textures(const InstalledPack& pack);
// "From hd.zip and trees.zip.": the installed packs whose textures the game sees; "" when none recorded.
std::string texture_packs_text(const ModsManifest& manifest);
