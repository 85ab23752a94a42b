// Releases for the update tests: packages built with tools/kvpak and the release JSON nginx serves at
// /repos/tarnwick/korvo-recomp/releases/latest.
#pragma once

#include "support/nginx_server.h"

#include <string>

// Runs kvpak on the folder; false when it fails. `options` are extra command-line words.
bool build_package(const fs::path& folder, const fs::path& package, const std::string& options = "");
// The JSON of a release with one asset of the given name, its download address and size.
std::string release_json(const std::string& tag, const std::string& notes, const std::string& asset_name,
                         const std::string& url, std::uint64_t size);
// Builds the package of `folder` into www/dl/<file> (kvpak given `options`, "--store" for a package
// without LZMS parts), and publishes a release that points at base + "/dl/<file>" (base defaults to the
// plain http server). Returns the package's path under www.
fs::path publish_folder(NginxServer& server, const fs::path& folder, const std::string& tag,
                        const std::string& file = "KorvoRecomp-files.kvpak", const std::string& base = "",
                        const std::string& options = "");
// Removes both repositories' releases, so a test starts with nothing published (nginx then answers 404).
void clear_releases(NginxServer& server);
// Publishes a release JSON text as it is.
void publish_json(NginxServer& server, const std::string& json);
// Zips the files of `folder` into www/<zip_name> and publishes a mods release holding that one part.
void publish_mods_part(NginxServer& server, const fs::path& folder, const std::string& zip_name);
