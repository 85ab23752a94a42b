#include "mods/mods_pages.h"

#include "game/game_paths.h"
#include "mods/mod_download.h"
#include "mods/mod_install.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

// The page is drawn on the window's thread only.
TextureCount textures;

bool running(const ModDownload* job) { return job && job->state.load() == mod_running; }

void install_from_file(PageContext& context) {
  const fs::path file = context.desktop.pick_mod_file();
  if (file.empty()) return;
  std::string message;
  install_mod_file(context.paths.root, file, message);
  textures.valid = false;  // counted again at once, though the folder's clock may not have ticked
  post_status(message);
  context.text_packs = rebuild_text_pack_list(context.paths.root);  // the Game page offers a new pack at once
}

void download_widget(ModDownload* job, const char* label, bool any_running) {
  if (job) draw_mod_download(*job, label, any_running);
}

}  // namespace

void draw_mods_page(PageContext& context) {
  const fs::path& root = context.paths.root;
  const bool downloading = running(context.hd_pack) || running(context.hook);
  // A download unpacks into Packs, which the running game reads: none starts then.
  const bool no_new_download = downloading || context.game_running;

  heading_text("Mods");
  muted_note("Mods go in the Packs folder: texture packs in Packs/replacements, translations in Packs/lang, "
             "BRNXHook in Packs. Install one from a file here (a .zip is unpacked into the right folders), or put "
             "its files there yourself.");
  ImGui::BeginDisabled(downloading);
  if (ImGui::Button("Install a mod...") && !refused_while_game_runs(context, "Installing a mod")) install_from_file(context);
  ImGui::EndDisabled();
  ImGui::SameLine();
  open_folder_button("Open the mods folder", packs_folder(root), context.desktop.open_in_shell);

  ImGui::Spacing();
  heading_text("HD textures");
  ImGui::TextUnformatted(texture_count_text(texture_count(root, textures)).c_str());
  muted_note("The HD textures are the work of the HD pack's author, who first published them on the author's own "
             "site; the credit for them is the author's. The launcher downloads them from the port's copy on GitHub "
             "(about 2.5 GB, and as much again while they unpack) into Packs/replacements. The game's support for "
             "them (a Classic / HD choice) is still being built.");
  download_widget(context.hd_pack, "Download the HD pack", no_new_download);

  ImGui::Spacing();
  heading_text("BRNXHook");
  ImGui::TextUnformatted(exists_as_file(packs_folder(root) / "BRNXHook.elf") ? "BRNXHook is in Packs."
                                                                              : "BRNXHook is not in Packs.");
  muted_note("BRNXHook is the work of the hook's author: it offers a free camera, extra game modes and an enemy "
             "spawner. The launcher downloads it from the port's copy on GitHub into Packs. Running it in the "
             "recompiled game is planned.");
  download_widget(context.hook, "Download BRNXHook", no_new_download);
  if (context.game_running) muted_note("Downloads into Packs wait until the game is closed.");
}
