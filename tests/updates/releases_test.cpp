/*
 * Checks how the address of the release server is chosen and how the few needed values are picked
 * out of a release's JSON. Keys are found by position in the text, not by their place in a tree,
 * so the tables also fix what nested, broken or missing input gives.
 */
#include "updates/releases.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdatesReleases, server_base_and_address) {
  {
    // An empty variable counts as not set. The braces end this setting before the next one starts.
    ScopedEnv env("KORVO_UPDATE_SERVER", "");
    EXPECT_EQ(update_server_base(), "https://api.github.com");
  }
  ScopedEnv env("KORVO_UPDATE_SERVER", "http://127.0.0.1:8080");
  EXPECT_EQ(latest_release_url(port_repository), "http://127.0.0.1:8080/repos/tarnwick/korvo-recomp/releases/latest");
  EXPECT_EQ(latest_release_url(mods_repository), "http://127.0.0.1:8080/repos/tarnwick/brnx-mods/releases/latest");
}

TEST(UpdatesReleases, string_values_and_escapes) {
  // The surrogate pair works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
  // bytes in UTF-8. In the broken escape 00e is read as 0x0E, and both bytes of the character
  // behind it must survive.
  struct Case {
    const char* what;
    std::string json, key, value;
  } cases[] = {
      {"a plain value", R"({"tag_name" : "v1.2"})", "tag_name", "v1.2"},
      {"CR LF becomes LF", R"({"body":"a\r\nb"})", "body", "a\nb"},
      {"tab, quote, backslash, slash", R"({"k":"\t\"\\\/"})", "k", "\t\"\\/"},
      {"b and f give their letters", R"({"k":"\b\f"})", "k", "bf"},
      {"two-byte character", R"({"k":"caf\u00e9"})", "k", "caf\xC3\xA9"},
      {"three-byte character", R"({"k":"\u20AC"})", "k", "\xE2\x82\xAC"},
      {"a surrogate pair is one four-byte character", R"({"k":"\ud83d\ude00!"})", "k", "\xF0\x9F\x98\x80!"},
      {"a lone half becomes the replacement character", R"({"k":"\ud83dx"})", "k", "\xEF\xBF\xBDx"},
      {"a short \\u is dropped", R"({"k":"ab\u12)", "k", "ab12"},
      {"a broken \\u leaves the character after it whole", "{\"k\":\"\\u00e\xC3\xA9!\"}", "k", "\x0E\xC3\xA9!"},
      {"a number gives nothing", R"({"size": 12})", "size", ""},
      {"null gives nothing", R"({"k": null})", "k", ""},
      {"a missing key", R"({"a":"b"})", "k", ""},
      {"the first occurrence wins, nesting aside", R"({"o":{"k":"inner"},"k":"outer"})", "k", "inner"},
      {"an unterminated string runs to the end", R"({"k":"abc)", "k", "abc"},
      {"a final backslash stays", "{\"k\":\"ab\\", "k", "ab\\"},
  };
  // A missing key, null and a number all give the empty text, so a caller cannot tell them from a
  // value that is empty.
  for (const Case& c : cases) EXPECT_EQ(json_string_value(c.json, c.key), c.value) << c.what;
}

TEST(UpdatesReleases, assets_in_order) {
  const std::string digest = std::string(64, 'c');
  std::string json = R"({"tag_name":"v2","assets":[
    {"name":"KorvoRecomp-files.kvpak","size":123456,"digest":"sha256:)" + digest +
                     R"(","browser_download_url":"https://h/a.kvpak"},
    {"name":"other.zip","size":7,"digest":"md5:abc","browser_download_url":"https://h/o.zip"},
    {"name":"nourl.zip","size":9},
    {"name":"last.zip","browser_download_url":"https://h/l.zip"}],"body":"x"})";
  // Each address closes one asset, so four objects with three addresses give three results.
  std::vector<ReleaseAsset> assets = parse_release_assets(json);
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(assets[0].name, "KorvoRecomp-files.kvpak");
  EXPECT_EQ(assets[0].url, "https://h/a.kvpak");
  EXPECT_EQ(assets[0].size, 123456u);
  // The "sha256:" in front of the digest is taken off.
  EXPECT_EQ(assets[0].sha256, digest);
  EXPECT_EQ(assets[1].name, "other.zip");
  EXPECT_EQ(assets[1].sha256, "");  // another algorithm
  // The asset without an address gives its keys to the segment of the next one; the first "name" wins.
  EXPECT_EQ(assets[2].name, "nourl.zip");
  EXPECT_EQ(assets[2].url, "https://h/l.zip");
  EXPECT_EQ(assets[2].size, 9u);

  // An empty array and no array at all look the same to the caller.
  EXPECT_TRUE(parse_release_assets(R"({"tag_name":"v3","assets":[],"body":""})").empty());
  EXPECT_TRUE(parse_release_assets(R"({"tag_name":"v3"})").empty());
}

}  // namespace
