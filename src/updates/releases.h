// Finding the latest release of a repository and reading the few keys the launcher needs from its JSON:
// the tag, the notes and the assets. Key scanning, first occurrence wins (nesting is not followed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* port_repository = "tarnwick/korvo-recomp";
inline constexpr const char* mods_repository = "tarnwick/brnx-mods";

struct ReleaseInfo {
  std::string tag;    // tag_name, shown as the release's version
  std::string notes;  // body, Markdown
};

struct ReleaseAsset {
  std::string name;
  std::string url;           // browser_download_url
  std::uint64_t size = 0;    // 0 when absent
  std::string sha256;        // 64 hex digits from "sha256:..." or empty
};

// KORVO_UPDATE_SERVER when set and not empty (unchanged), else the public API's https root.
std::string update_server_base();
// server base + "/repos/" + repository + "/releases/latest".
std::string latest_release_url(std::string_view repository);
// The unescaped string value of the first occurrence of "key"; "" when absent or not a string.
std::string json_string_value(std::string_view json, std::string_view key);
// The release's assets in the order they appear; each must end with its browser_download_url key.
std::vector<ReleaseAsset> parse_release_assets(std::string_view json);
