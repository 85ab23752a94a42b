/*
 * Turns folders into downloads that the shared nginx serves as static files, with release JSON
 * pointing at them. A package is built under www/dl first, because the JSON carries its size, then
 * the JSON goes to the fixed "latest" path. Publishing again replaces that JSON, so one release
 * per repository is visible at a time.
 */
#include "support/release_fixture.h"

#include "platform/names.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

bool build_package(const fs::path& folder, const fs::path& package, const std::string& options) {
  fs::create_directories(package.parent_path());
  // `options` goes in unquoted so that the shell splits it into words; the paths are quoted.
  return run_shell(shell_quote(linux_tool("kvpak")) + " " + options + " " + shell_quote(folder.string()) + " " +
                   shell_quote(package.string()) + " >/dev/null") == 0;
}

std::string release_json(const std::string& tag, const std::string& notes, const std::string& asset_name,
                         const std::string& url, std::uint64_t size) {
  // The arguments are pasted in unescaped, so a line break or quote in `notes` must arrive already
  // escaped for JSON.
  return "{\n  \"url\": \"https://example.invalid/releases/1\",\n  \"tag_name\": \"" + tag +
         "\",\n  \"name\": \"Release " + tag + "\",\n  \"assets\": [\n    {\n      \"name\": \"" + asset_name +
         "\",\n      \"size\": " + std::to_string(size) +
         ",\n      \"digest\": null,\n      \"browser_download_url\": \"" + url + "\"\n    }\n  ],\n  \"body\": \"" +
         notes + "\"\n}\n";
}

fs::path publish_folder(NginxServer& server, const fs::path& folder, const std::string& tag,
                        const std::string& file, const std::string& base, const std::string& options) {
  fs::path package = server.www() / "dl" / file;
  // On failure the JSON published earlier stays in place.
  if (!build_package(folder, package, options)) return {};
  publish_json(server, release_json(tag, "Notes of " + tag, std::string(package_asset_name),
                                    (base.empty() ? server.http_base() : base) + "/dl/" + file,
                                    fs::file_size(package)));
  return package;
}

void clear_releases(NginxServer& server) {
  // Only the JSON goes; packages and zips stay downloadable.
  for (const char* repository : {"tarnwick/korvo-recomp", "tarnwick/brnx-mods"}) {
    std::error_code ec;
    fs::remove(server.www() / "repos" / repository / "releases/latest", ec);
  }
}

void publish_json(NginxServer& server, const std::string& json) {
  write_text_file(server.www() / "repos/tarnwick/korvo-recomp/releases/latest", json);
}

void publish_mods_part(NginxServer& server, const fs::path& folder, const std::string& zip_name) {
  // The `cd` keeps folder names out of the archive's entries, and `*` passes over dot files.
  ASSERT_EQ(run_shell("cd " + shell_quote(folder.string()) + " && zip -q " + shell_quote((server.www() / zip_name).string()) +
                      " *"), 0);
  write_text_file(server.www() / "repos/tarnwick/brnx-mods/releases/latest",
                  "{\"assets\": [{\"name\": \"" + zip_name + "\", \"browser_download_url\": \"" + server.http_base() + "/" +
                      zip_name + "\"}]}");
}
