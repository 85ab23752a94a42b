#include "mods/mod_install.h"

#include "mods/mods_manifest.h"
#include "mods/packs.h"
#include "mods/zip_unpack.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cctype>
#include <system_error>
#include <vector>

namespace {

constexpr const char* staging_folder_name = ".incoming";

std::string lower_case(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file name's part from its last '.', lower-cased ("" when it has none).
std::string lower_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return lower_case(name.substr(dot));
}

// Reads the whole file (a regular file only: a FIFO would block the caller for good) and writes it
// through a ".tmp" beside the target, so a failed copy leaves an older pack of that name whole.
bool copy_replacing(const fs::path& from, const fs::path& to, bool& too_large) {
  std::string bytes;
  if (!read_whole_file(from, bytes, mod_file_max_bytes)) {
    too_large = bytes.size() == mod_file_max_bytes;
    return false;
  }
  return write_file_replacing(to, bytes);
}

// A mod's own notes (readme.txt, LICENSE.TXT, Changelog-1.2.txt...) are text files but no language: they
// stay behind, however their names are written.
bool is_mod_notes(const std::string& name) {
  const std::string lower = lower_case(name);
  for (const char* word : {"readme", "license", "changelog", "credits"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Where a file unpacked from an archive goes, by its name; empty when it stays behind.
fs::path destination_for(const fs::path& packs, const std::string& name, bool& texture) {
  const std::string extension = lower_extension(name);
  texture = extension == ".png" || extension == ".dds";
  if (texture) return packs / "replacements";
  if (extension == ".txt" && !is_mod_notes(name)) return packs / "lang";
  if (extension == ".elf") return packs;
  return {};
}

void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The sentence for a failed unpack; `detail` is the unpacker's own account.
std::string unpack_message(UnpackFault fault, const std::string& detail) {
  switch (fault) {
    case UnpackFault::too_large: return "Not installed: the zip is too large (" + detail + ").";
    case UnpackFault::no_space:
      return detail.empty() ? "Not installed: no space left on the disk."
                            : "Not installed: no space left on the disk (" + detail + ").";
    case UnpackFault::name_too_long: return "Not installed: a name in the zip is too long (" + detail + ").";
    case UnpackFault::overlapping: return "Not installed: the zip is damaged (its entries overlap).";
    default: return "Not installed: the zip could not be unpacked.";
  }
}

bool install_zip(const fs::path& root, const fs::path& file, const std::string& name, std::string& message,
                 std::atomic<std::uint64_t>* progress) {
  const fs::path packs = packs_folder(root);
  const fs::path staging = packs / staging_folder_name;
  remove_folder(staging);
  create_folders(packs);
  std::string error;
  // A new folder only, not create_folders: whatever stands at the name after the clean-up is not ours to fill.
  std::error_code made;
  if (!fs::create_directory(staging, made)) {
    message = unpack_message(UnpackFault::cannot_write, error);
    return false;
  }
  if (const UnpackFault fault = unpack_zip(file, staging, error, progress); fault != UnpackFault::none) {
    remove_folder(staging);
    // A write that failed for want of space names the file; the user needs only the reason.
    message = unpack_message(fault, fault == UnpackFault::no_space && error.starts_with("cannot write") ? "" : error);
    return false;
  }

  int textures = 0, others = 0;
  InstalledPack record{name, PackKind::zip, false, 0, 0, {}};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    // The unpack writes only folders and regular files; a link cannot be among them.
    if (!it->is_regular_file(ec)) continue;
    const std::string entry_name = path_to_utf8(it->path().filename());
    bool texture = false;
    const fs::path destination = destination_for(packs, entry_name, texture);
    if (destination.empty()) continue;
    create_folders(destination);
    if (!move_file_replacing(it->path(), destination / it->path().filename())) continue;
    ++(texture ? textures : others);
    record.files.push_back(pack_relative_name(destination / it->path().filename(), packs));
  }
  remove_folder(staging);

  if (textures + others == 0) {
    message = "Not installed: the zip holds no textures, text packs or BRNXHook.";
    return false;
  }
  message = "Installed " + name + ": " + std::to_string(textures) + " textures, " + std::to_string(others) +
            " other files.";
  record_pack_install(root, std::move(record));
  return true;
}

}  // namespace

void clear_install_leftovers(const fs::path& root) {
  const fs::path packs = packs_folder(root);
  remove_folder(packs / staging_folder_name);
  // The ".tmp" files that copies and moves write beside their targets; nothing else there ends so.
  std::vector<fs::path> leftovers;
  for (const fs::path& folder : {packs, packs / "lang", packs / "replacements"}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".tmp" && it->is_regular_file(ec)) leftovers.push_back(it->path());
  }
  for (const fs::path& file : leftovers) remove_file(file);
}

bool install_mod_file(const fs::path& root, const fs::path& file, std::string& message,
                      std::atomic<std::uint64_t>* progress) {
  const fs::path packs = packs_folder(root);
  const std::string name = path_to_utf8(file.filename());
  const std::string extension = lower_extension(name);
  if (extension == ".txt" || extension == ".elf") {
    const fs::path destination = extension == ".txt" ? packs / "lang" : packs;
    create_folders(destination);
    bool too_large = false;
    if (!copy_replacing(file, destination / file.filename(), too_large)) {
      message = too_large ? "Not installed: " + name + " is too large (more than " +
                                format_megabytes(mod_file_max_bytes) + ")."
                          : "Not installed: " + name + " could not be copied.";
      return false;
    }
    message = "Installed " + name + ".";
    const std::string relative = extension == ".txt" ? "lang/" + name : name;
    record_pack_install(root, {name, extension == ".txt" ? PackKind::text_pack : PackKind::hook, false, 0, 0, {relative}});
    return true;
  }
  if (extension == ".zip") return install_zip(root, file, name, message, progress);
  message = "Not installed: the launcher takes a .zip, a text pack (.txt) or BRNXHook (.elf).";
  return false;
}
