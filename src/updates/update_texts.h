// The texts the Updates page and the update reminder build from the engine's readers, kept apart from
// the drawing so they read as plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first 16 characters of a checksum.
std::string short_checksum(std::string_view checksum);
// "" for one, "s" otherwise.
const char* plural_s(std::size_t count);
// "N file(s) to download, X MB." (the size in the unit that fits it).
std::string files_to_download_text(std::size_t count, std::uint64_t bytes);
// "v0.2.1 is out; you have v0.2.0", or "...; the game files are not downloaded yet" without an installed tag.
std::string new_version_text(std::string_view release_tag, std::string_view installed_tag);
// The release notes up to the "## Release checksum" section (looked for only in notes of 19 characters
// or more); the whole notes when it does not occur.
std::string release_notes_to_show(std::string_view notes);
