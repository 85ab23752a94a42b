// A link planted at a writer's temporary name ("<file>.tmp", "<file>.part") must not be followed: the write is refused,
// the link's target outside the folder keeps its bytes, no file appears where a dangling link points,
// and the file that was to be rewritten keeps its old content.
#include "gfx/image.h"
#include "iso9660/image.h"
#include "iso9660/iso_fixtures.h"
#include "mods/mod_install.h"
#include "saves/save_file.h"
#include "saves/save_fixtures.h"
#include "settings/settings_store.h"
#include "steam/shortcuts_vdf.h"
#include "support/nginx_server.h"
#include "support/test_support.h"
#include "updates/http_client.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct LinkCase {
  const char* what;
  fs::path file;                                      // relative to the root
  std::function<std::string()> old_bytes;             // what the file holds before
  std::function<bool(const fs::path& root)> rewrite;  // the writer, as the launcher calls it
  const char* suffix = ".tmp";                        // of the writer's temporary
};

TEST(TemporaryLink, a_link_at_the_temporary_name_is_not_followed_by_any_writer) {
  const LinkCase cases[] = {
      {"settings.ini", "settings.ini", [] { return std::string("[game]\nlanguage = en\n"); },
       [](const fs::path& root) {
         SettingsStore store;
         store.load(root / "settings.ini");
         store.set("game.language", "fr");
         return store.save();
       }},
      {"a text pack", "Packs/lang/fr.txt", [] { return std::string("old pack\n"); },
       [](const fs::path& root) {
         write_text_file(root / "download" / "fr.txt", "new pack\n");
         std::string message;
         return install_mod_file(root, root / "download" / "fr.txt", message);
       }},
      {"a grid picture", "grid/123p.png", [] { return std::string("old picture"); },
       [](const fs::path& root) {
         Image image{2, 2, std::vector<std::uint8_t>(16, 0x80)};
         return export_image(image, root / "grid" / "123p.png");
       }},
      {"shortcuts.vdf", "userdata/1/config/shortcuts.vdf", [] { return std::string("\0shortcuts\0\b\b", 13); },
       [](const fs::path& root) {
         VdfNode tree;
         ensure_shortcuts_map(tree);
         std::string error;
         return save_shortcuts(root / "userdata/1/config/shortcuts.vdf", tree, root / "backups", error);
       }},
      {"a save", "game/mc0/save", [] { return fixtures::make_save(3); },
       [](const fs::path& root) {
         std::string error;
         return write_sound_settings(root / "game/mc0/save", {0.25f, 0.5f, 0.75f, 1}, {}, error);
       }},
      // The same for the ".part" of a file copied from a disc image and of a download.
      {"an installed file", "game/SYSTEM.CNF", [] { return std::string("old"); },
       [](const fs::path& root) {
         write_supported_disc(root / "tree");
         EXPECT_TRUE(make_iso(root / "tree", root / "disc.iso"));
         iso9660::Image image;
         InstallProgress progress;
         std::string error;
         return image.open(root / "disc.iso") && image.extract_to(root / "game", progress, error);
       }, ".part"},
      {"a download", "downloads/pack.zip", [] { return std::string("old"); },
       [](const fs::path& root) {
         NginxServer& server = NginxServer::shared();
         write_text_file(server.www() / "link-test" / "pack.zip", "new bytes");
         std::string error;
         return net_download_file(server.http_base() + "/link-test/pack.zip", root / "downloads" / "pack.zip", nullptr, error);
       }, ".part"},
  };
  for (const LinkCase& c : cases)
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", a dangling link" : ", a link to a file"));
      TempFolder temp;
      const fs::path root = temp / "root", outside = temp / "outside" / (dangling ? "planted" : "victim");
      if (!dangling) write_text_file(outside, "precious");
      fs::create_directories(outside.parent_path());
      write_text_file(root / c.file, c.old_bytes());
      const fs::path link = root / (c.file.string() + c.suffix);
      fs::create_symlink(outside, link);

      EXPECT_FALSE(c.rewrite(root)) << "the write must be refused, not made through the link";
      if (dangling) EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "a file appeared where the link points";
      else EXPECT_EQ(read_text_file(outside), "precious");
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(link, ec), outside) << "the link must stay as it was";
      EXPECT_FALSE(fs::is_symlink(root / c.file));
      EXPECT_EQ(read_text_file(root / c.file), c.old_bytes());
    }
}

}  // namespace
