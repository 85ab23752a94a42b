// Installing a mod from one file into Packs: a text pack (.txt) into Packs/lang, the hook (.elf) into
// Packs, or a .zip whose textures, text packs and hook are sorted into those folders by extension (its
// readme, licence, changelog and credits, in any case, stay behind).
// Called on the window's thread (the Mods page, --install-mod) and on a download's worker; the two never
// run at once, as they share the staging folder Packs/.incoming.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

// A text pack or the hook is read whole before it is written: at most this many bytes.
inline constexpr std::uint64_t mod_file_max_bytes = std::uint64_t(256) << 20;

// Installs `file` into the Packs folder of `root`. Always sets `message`, one sentence for the user;
// true when something was installed. `progress`, when given, grows by the bytes a .zip unpacks.
bool install_mod_file(const std::filesystem::path& root, const std::filesystem::path& file, std::string& message,
                      std::atomic<std::uint64_t>* progress = nullptr);

// Removes what an install cut short (by a kill or a power cut) leaves in Packs: the staging folder and
// the ".tmp" files beside Packs' files. Call before any install of this run.
void clear_install_leftovers(const std::filesystem::path& root);
