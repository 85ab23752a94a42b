#include "mods/mod_install.h"

#include "mods/packs.h"
#include "mods/zip_unpack.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cctype>
#include <system_error>

namespace {

// The file name's part from its last '.', lower-cased ("" when it has none).
std::string lower_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Where a file unpacked from an archive goes, by its name; empty when it stays behind.
fs::path destination_for(const fs::path& packs, const std::string& name, bool& texture) {
  const std::string extension = lower_extension(name);
  texture = extension == ".png" || extension == ".dds";
  if (texture) return packs / "replacements";
  if (extension == ".txt" && name.find("README") == std::string::npos) return packs / "lang";
  if (extension == ".elf") return packs;
  return {};
}

void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool install_zip(const fs::path& packs, const fs::path& file, const std::string& name, std::string& message,
                 std::atomic<std::uint64_t>* progress) {
  const fs::path staging = packs / ".incoming";
  remove_folder(staging);
  create_folders(packs);
  std::string error;
  // A new folder only, not create_folders: whatever stands at the name after the clean-up is not ours to fill.
  std::error_code made;
  if (!fs::create_directory(staging, made) || !unpack_zip(file, staging, error, progress)) {
    remove_folder(staging);
    message = "Not installed: the zip could not be unpacked.";
    return false;
  }

  int textures = 0, others = 0;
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
  }
  remove_folder(staging);

  if (textures + others == 0) {
    message = "Not installed: the zip holds no textures, text packs or BRNXHook.";
    return false;
  }
  message = "Installed " + name + ": " + std::to_string(textures) + " textures, " + std::to_string(others) +
            " other files.";
  return true;
}

}  // namespace

bool install_mod_file(const fs::path& root, const fs::path& file, std::string& message,
                      std::atomic<std::uint64_t>* progress) {
  const fs::path packs = packs_folder(root);
  const std::string name = path_to_utf8(file.filename());
  const std::string extension = lower_extension(name);
  if (extension == ".txt" || extension == ".elf") {
    const fs::path destination = extension == ".txt" ? packs / "lang" : packs;
    create_folders(destination);
    // Through a ".tmp" beside the target, so a failed copy leaves an older pack of that name whole.
    if (!copy_file_replacing(file, destination / file.filename())) {
      message = "Not installed: " + name + " could not be copied.";
      return false;
    }
    message = "Installed " + name + ".";
    return true;
  }
  if (extension == ".zip") return install_zip(packs, file, name, message, progress);
  message = "Not installed: the launcher takes a .zip, a text pack (.txt) or BRNXHook (.elf).";
  return false;
}
