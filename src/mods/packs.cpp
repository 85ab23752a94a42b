/*
 * Answers what the Packs folder holds by looking at the disk, without changing anything there.
 * Listings go through entry_names, which gives an empty list for a missing folder, so the callers
 * need no check of their own. The texture count is the costly lookup: texture_count decides
 * whether the caller's cache still holds, and count_textures does the capped walk. Replacement
 * pictures are found by the key that begins their file name.
 */
#include "mods/packs.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// The names of the entries directly in a folder, in the file system's order; none when it is no folder.
std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!exists_as_folder(folder)) return names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(path_to_utf8(it->path().filename()));
  return names;
}

fs::path replacements_folder(const fs::path& root) { return packs_folder(root) / "replacements"; }

}  // namespace

fs::path packs_folder(const fs::path& root) { return root / "Packs"; }

fs::path find_asset_file(const fs::path& root, std::string_view relative_name) {
  const fs::path name = path_from_utf8(relative_name);
  // The order is the precedence: a file in either assets folder hides one of the same name in
  // Packs.
  for (const fs::path& base : {exe_folder() / "assets", root / "assets", packs_folder(root)})
    if (exists_as_file(base / name)) return base / name;
  return {};
}

std::vector<std::string> rebuild_text_pack_list(const fs::path& root) {
  std::vector<std::string> packs;
  // The size test drops a file named just ".txt", which would give an empty pack name;
  // "french.txt" becomes "french". The ending is matched in lower case only.
  for (const std::string& name : entry_names(packs_folder(root) / "lang"))
    if (name.size() > 4 && name.ends_with(".txt")) packs.push_back(name.substr(0, name.size() - 4));
  std::sort(packs.begin(), packs.end());
  return packs;
}

// The Mods & HD page asks this every frame, and a texture pack holds thousands of files: the first entry answers.
bool has_texture_pack(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(replacements_folder(root), ec);
  // The error is tested first: a missing folder also yields the end iterator, and both cases
  // answer false.
  return !ec && it != fs::directory_iterator();
}

std::size_t count_textures(const fs::path& root, bool& capped) {
  capped = false;
  std::size_t count = 0, walked = 0;
  std::error_code ec;
  // Links to folders are not followed: a loop of them cannot make the walk endless.
  for (fs::recursive_directory_iterator it(replacements_folder(root), ec), end; !ec && it != end; it.increment(ec)) {
    // Folders and other files count towards the cap too, since it bounds the time of the walk and
    // not the number of textures.
    if (++walked > texture_count_max_entries) {
      capped = true;
      break;
    }
    // Kept apart from `ec`, which the loop tests: an entry whose type cannot be read is skipped
    // without ending the walk.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    std::string extension = path_to_utf8(it->path().extension());
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png" || extension == ".dds") ++count;
  }
  return count;
}

const TextureCount& texture_count(const fs::path& root, TextureCount& cache) {
  const fs::path folder = replacements_folder(root);
  std::error_code ec;
  // Read before the walk, so that a change made during it can still show as a different time at
  // the next call. The error is ignored: a missing folder gives the same fixed time on each call,
  // and the cache works for it too.
  const fs::file_time_type modified = fs::last_write_time(folder, ec);
  const auto now = std::chrono::steady_clock::now();
  if (!cache.valid || cache.folder != folder || cache.modified != modified ||
      now - cache.taken >= std::chrono::duration<double>(cache.recount_seconds)) {
    cache.count = count_textures(root, cache.capped);
    cache.folder = folder;
    cache.modified = modified;
    cache.taken = now;
    cache.valid = true;
  }
  return cache;
}

std::string texture_count_text(const TextureCount& count) {
  // Tested first, as a capped count is only a lower bound and the exact sentences below would be
  // wrong for it.
  if (count.capped) return "At least " + std::to_string(count.count) + " textures are installed (Packs/replacements).";
  if (count.count == 0) return "No texture pack installed.";
  if (count.count == 1) return "1 texture is installed (Packs/replacements).";
  return std::to_string(count.count) + " textures are installed (Packs/replacements).";
}

bool hd_textures_present(const fs::path& root) {
  std::vector<std::string> missing;
  // The dash ends the key, so a longer name that merely begins with the same characters does not
  // match.
  for (std::string_view key : hd_texture_keys) missing.push_back(std::string(key) + "-");
  // Each entry strikes out the keys it satisfies, so one pass over the folder serves all the keys,
  // and duplicates do no harm.
  for (const std::string& name : entry_names(replacements_folder(root)))
    std::erase_if(missing, [&](const std::string& prefix) { return name.starts_with(prefix); });
  return missing.empty();
}

fs::path find_replacement_file(const fs::path& root, std::string_view key) {
  const std::string prefix = std::string(key) + "-";
  // With several matches the file system's order decides, as the names are not sorted.
  for (const std::string& name : entry_names(replacements_folder(root)))
    if (name.starts_with(prefix) && fs::path(name).extension() == ".png") return replacements_folder(root) / name;
  return {};
}

Image load_replacement_image(const fs::path& root, std::string_view key) {
  fs::path file = find_replacement_file(root, key);
  return file.empty() ? Image{} : load_image_file(file);
}
