// One rewrite of one of the launcher's own files, for the durability test to watch under strace:
//   durability_writer settings PATH | save PATH | backup SAVE BACKUPS | shortcuts PATH BACKUPS
// Exits 0 when the writer reported success.
#include "saves/save_backups.h"
#include "saves/save_file.h"
#include "settings/settings_store.h"
#include "steam/shortcuts_vdf.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string kind = argv[1];
  const std::filesystem::path path = argv[2];
  std::string error;
  bool ok = false;
  if (kind == "settings") {
    SettingsStore store;
    store.load(path);
    store.set("game.language", "de");
    ok = store.save();
  } else if (kind == "save") {
    ok = write_sound_settings(path, {0.25f, 0.5f, 0.75f, 1}, {}, error);
  } else if (kind == "backup" && argc == 4) {
    ok = !back_up_save(path, argv[3], error).empty();
  } else if (kind == "shortcuts" && argc == 4) {
    VdfNode tree;
    ensure_shortcuts_map(tree);
    ok = save_shortcuts(path, tree, argv[3], error);
  } else {
    return 2;
  }
  if (!ok) std::fprintf(stderr, "durability_writer: %s failed %s\n", kind.c_str(), error.c_str());
  return ok ? 0 : 1;
}
