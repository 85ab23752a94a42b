#include "mods/mods_pages.h"

#include "game/game_paths.h"
#include "mods/mod_download.h"
#include "mods/mod_install.h"
#include "mods/mods_manifest.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

// The page is drawn on the window's thread only.
TextureCount textures;

// The record of installs as last read: read again when the file changes (an install, a download's, or
// the page's own changes) or the root does.
struct InstalledList {
  fs::path root;
  bool valid = false;
  bool read_only = false;  // read while a download ran: read again after it, when it may be rebuilt
  bool exists = false;
  std::uintmax_t size = 0;
  fs::file_time_type modified{};
  ModsManifest manifest;
} installed;

// While a download runs, its install may be writing the record: the page reads it and does not rebuild it.
const ModsManifest& installed_packs(const fs::path& root, bool downloading) {
  const fs::path path = mods_manifest_path(root);
  std::error_code ec;
  const bool exists = exists_as_file(path);
  const std::uintmax_t size = exists ? fs::file_size(path, ec) : 0;
  const fs::file_time_type modified = exists ? fs::last_write_time(path, ec) : fs::file_time_type{};
  if (installed.valid && installed.root == root && installed.exists == exists && installed.size == size &&
      installed.modified == modified && (downloading || !installed.read_only))
    return installed.manifest;
  bool rebuilt = false;
  installed.manifest = load_mods_manifest(root, &rebuilt, !downloading);
  if (rebuilt && !downloading)
    post_status("The list of installed mods was damaged: it is made again from what is in Packs (nothing was deleted).");
  installed.root = root;
  installed.valid = true;
  installed.read_only = downloading;
  installed.exists = exists_as_file(path);
  installed.size = installed.exists ? fs::file_size(path, ec) : 0;
  installed.modified = installed.exists ? fs::last_write_time(path, ec) : fs::file_time_type{};
  return installed.manifest;
}

// After a change to Packs: the list, the texture count and the Game page's text packs follow at once.
void packs_changed(PageContext& context) {
  installed.valid = false;
  textures.valid = false;  // counted again at once, though the folder's clock may not have ticked
  context.text_packs = rebuild_text_pack_list(context.paths.root);
}

void disabled_text(const std::string& s) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(s.c_str());
  ImGui::PopStyleColor();
}

// One row per installed pack: what it is, its size and date, and its buttons (disabled while a download
// may be installing into Packs).
void installed_table(PageContext& context, bool downloading) {
  const fs::path& root = context.paths.root;
  const ModsManifest list = installed_packs(root, downloading);  // a copy: a button changes the record mid-loop
  heading_text("Installed");
  if (list.packs.empty()) {
    disabled_text("Nothing is installed in Packs yet.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
  if (ImGui::BeginTable("installed", 5, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Pack", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Kind", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableSetupColumn("Installed", ImGuiTableColumnFlags_WidthFixed, 110.0f);
    ImGui::TableSetupColumn("##buttons", ImGuiTableColumnFlags_WidthFixed, 190.0f);
    ImGui::TableHeadersRow();
    for (const InstalledPack& pack : list.packs) {
      ImGui::PushID(pack.name.c_str());
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(pack.name.c_str());
      if (pack.off) {
        ImGui::SameLine();
        disabled_text("(turned off)");
      }
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(pack_kind_words(pack.kind).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(pack_size_text(pack.bytes).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(pack_date_text(pack.installed).c_str());
      ImGui::TableNextColumn();
      ImGui::BeginDisabled(downloading);
      std::string message;
      if (ImGui::SmallButton("Remove") && context.desktop.ask_yes_no("Remove a mod", remove_pack_question(pack))) {
        remove_pack(root, pack.name, message);
        post_status(message);
        packs_changed(context);
      }
      if (pack_has_textures(pack)) {
        ImGui::SameLine();
        if (ImGui::SmallButton(pack.off ? "Turn on" : "Turn off")) {
          set_pack_off(root, pack.name, !pack.off, message);
          post_status(message);
          packs_changed(context);
        }
      }
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// A job pointer may be null: it counts as not running, and download_widget draws nothing for it.
bool running(const ModDownload* job) { return job && job->state.load() == mod_running; }

void install_from_file(PageContext& context) {
  const fs::path file = context.desktop.pick_mod_file();
  if (file.empty()) return;
  std::string message;
  install_mod_file(context.paths.root, file, message);
  post_status(message);
  packs_changed(context);  // the Game page offers a new pack at once
}

void download_widget(PageContext& context, ModDownload* job, const char* label, bool any_running, bool installed) {
  if (job) draw_mod_download(*job, label, any_running, context.desktop.ask_yes_no, installed);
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
  installed_table(context, downloading);

  ImGui::Spacing();
  heading_text("HD textures");
  ImGui::TextUnformatted(texture_count_text(texture_count(root, textures)).c_str());
  if (const std::string from = texture_packs_text(installed_packs(root, downloading)); !from.empty()) {
    ImGui::SameLine();
    ImGui::TextUnformatted(from.c_str());
  }
  muted_note("The HD textures are the work of the HD pack's author, who first published them on the author's own "
             "site; the credit for them is the author's. The launcher downloads them from the port's copy on GitHub "
             "(about 2.5 GB, and as much again while they unpack) into Packs/replacements. The game's support for "
             "them (a Classic / HD choice) is still being built.");
  // Read while no run is under way: a run rewrites it as it ends.
  const std::string hd_version = running(context.hd_pack) ? std::string() : installed_mod_version(root, "hdtextures");
  if (!hd_version.empty()) coloured_text(muted_colour, "The HD pack " + hd_version + " is installed.");
  download_widget(context, context.hd_pack, "Download the HD pack", no_new_download, !hd_version.empty());

  ImGui::Spacing();
  heading_text("BRNXHook");
  ImGui::TextUnformatted(exists_as_file(packs_folder(root) / "BRNXHook.elf") ? "BRNXHook is in Packs."
                                                                              : "BRNXHook is not in Packs.");
  muted_note("BRNXHook is the work of the hook's author: it offers a free camera, extra game modes and an enemy "
             "spawner. The launcher downloads it from the port's copy on GitHub into Packs. Running it in the "
             "recompiled game is planned.");
  download_widget(context, context.hook, "Download BRNXHook", no_new_download, false);
  if (context.game_running) muted_note("Downloads into Packs wait until the game is closed.");
}
