// The Saves page: what the save file holds, and the buttons that change it (each asks first, is backed up
// first, and reports in the status line).
#include "saves/saves_pages.h"

#include "game/game_paths.h"
#include "saves/card_export.h"
#include "saves/saves_view.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr float group_gap = 24.0f;
constexpr float restore_width = 90.0f;
// Holds the 90 pixels of restore_width and leaves 10 for the gap, so raise both together.
constexpr float restore_room = 100.0f;  // Restore and the gap before it, beside the list of backups

// Uses TextUnformatted under a pushed colour because ImGui::TextDisabled takes a format string,
// and a per cent sign in `s` would be read as one.
void disabled_text(const std::string& s) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(s.c_str());
  ImGui::PopStyleColor();
}

// Wrapped at `right`, an x in the window's local coordinates.
void wrapped_in(ImVec4 colour, const char* s, float right) {
  wrapped_text_at(UiColour{colour.x, colour.y, colour.z, colour.w}, s, right);
}

// Called after each action here that changes or backs up the save file, so that what is drawn next
// reflects it. It passes true where the call made on every draw passes false.
void refresh_now(PageContext& context) { refresh_saves(context.saves->saves, context.paths, true, status_clock()); }

// Draws one row of the table slot_table has open; `n` counts from 1. An unused slot fills two
// cells and returns, so it has no Delete button. `slot` must not refer to the live summary, which
// refresh_now can change.
void slot_row(PageContext& context, int n, const SlotSummary& slot) {
  const PlaceNames& places = context.saves->saves.places;
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::Text("%u", unsigned(n));
  ImGui::TableNextColumn();
  if (!slot.in_use) {
    disabled_text("empty");
    return;
  }
  const char* character = character_name(slot.character);
  ImGui::TextUnformatted(character ? character : "-");
  ImGui::TableNextColumn();
  // The lookup misses when the boot program gave no names at all or none for this index, and a
  // dash is shown in both cases.
  auto place = places.find(slot.place);
  ImGui::TextUnformatted(place != places.end() ? place->second.c_str() : "-");
  ImGui::TableNextColumn();
  ImGui::Text("%u %%", slot.progress);
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(slot.co_op ? "Ko-op" : "One");
  ImGui::TableNextColumn();
  ImGui::Text("%u", slot.experience);
  ImGui::TableNextColumn();
  // Every row's button has the same label, and ImGui derives a widget's identity from it, so the
  // slot number keeps the rows apart. The early return above comes before the push, so push and
  // pop stay balanced.
  ImGui::PushID(n);
  // The order of the tests matters: the question appears only after a click, and only when a
  // running game has not already ruled the deletion out.
  if (ImGui::SmallButton("Delete") && !refused_while_game_runs(context, "Deleting a saved game") &&
      context.desktop.ask_yes_no("Delete saved game", delete_question(n))) {
    // The action receives the address of `undo` so that it can record how to take the deletion
    // back; draw_saves_page offers the Undo button from that record.
    post_status(delete_slot_action(context.paths, n, &context.saves->undo));
    refresh_now(context);
  }
  ImGui::PopID();
}

void slot_table(PageContext& context) {
  // Pushed and popped outside the `if`, because BeginTable may return false and the style stack
  // must balance either way. EndTable belongs only to a true result.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
  if (ImGui::BeginTable("slots", 7, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 44.0f);
    ImGui::TableSetupColumn("Character", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Progress", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Experience", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("##delete", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    inert_table_headers();
    // A copy: a delete refreshes the summary in the middle of the loop.
    const SaveSummary summary = context.saves->saves.summary;
    for (int n = 1; n <= int(save_slot_count); ++n) slot_row(context, n, summary.slots[std::size_t(n - 1)]);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// The list's width that shows every backup's label whole: the label, the frame's padding and the arrow.
float widest_backup_list(const SavesView& view) {
  float widest = 0.0f;
  for (const BackupEntry& b : view.saves.backups)
    widest = std::max(widest, ImGui::CalcTextSize(backup_label(b).c_str()).x);
  // No backups: returning 0 lets the plain half-width split in draw_saves_page decide.
  if (widest == 0.0f) return 0.0f;
  // The frame height stands for the square arrow button, and the item spacing is added as slack. A
  // 300 pixel label with padding 4, frame height 20 and spacing 8 gives 300 + 8 + 20 + 8 = 336.
  return widest + 2.0f * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
}

// `width` covers the list and the Restore button together, so the list itself gets restore_room
// less.
void backups_group(PageContext& context, float width) {
  SavesView& view = *context.saves;
  // Taken before anything is drawn, so left + width is the column's right edge in the local
  // coordinates that wrapped_in expects.
  const float left = ImGui::GetCursorPosX();
  heading_text("Backups");
  const BackupEntry* chosen = chosen_backup(view);
  if (!chosen) {
    const std::string text = "None yet. Every change made here backs the save file up first, into " +
                             (std::filesystem::path("saves") / "backups").string() + ".";
    wrapped_in(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text.c_str(), left + width);
    return;
  }
  // A copy, because it is still used for the text below after a restore has run refresh_now, which
  // may rebuild the list that `chosen` points into.
  const BackupEntry picked = *chosen;
  ImGui::SetNextItemWidth(width - restore_room);
  if (ImGui::BeginCombo("##backup", backup_label(picked).c_str())) {
    for (const BackupEntry& b : view.saves.backups) {
      const std::string item = backup_label(b) + "   (" + listed_backup_summary(view.saves, b) + ")";
      // File names are unique within one folder, so they identify the entries even if two show the
      // same text.
      ImGui::PushID(b.name.c_str());
      // The choice is kept by name, not by position, so it stays on the same backup when a newer
      // one is added at the top. `picked` keeps its old value for the rest of this draw.
      if (ImGui::Selectable(item.c_str(), b.name == picked.name, 0, ImVec2(0.0f, 26.0f))) view.chosen_backup = b.name;
      if (b.name == picked.name) ImGui::SetItemDefaultFocus();  // the list opens on the chosen backup
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // The same order as for Delete: click, running game, question. The question is about `picked`,
  // the very entry handed to restore_action.
  if (ImGui::Button("Restore", ImVec2(restore_width, 0.0f)) &&
      !refused_while_game_runs(context, "Restoring a backup") && context.desktop.ask_yes_no("Restore a backup", restore_question(picked))) {
    post_status(restore_action(context.paths, picked, &view.undo));
    refresh_now(context);
  }
  wrapped_in(ImGui::GetStyleColorVec4(ImGuiCol_Text), ("It holds " + listed_backup_summary(view.saves, picked) + ".").c_str(),
             left + width);
  disabled_text(backup_count_text(view.saves.backups.size()));
}

// Nothing is imported from this group. Picking a card offers its saves, and a row's button leads
// to the comparison, where import_comparison asks and then replaces the save.
void import_group(PageContext& context, float width) {
  SavesView& view = *context.saves;
  const float left = ImGui::GetCursorPosX();
  heading_text("Import from PCSX2");
  wrapped_in(to_imvec4(muted_colour),
             "This game's save from a PCSX2 memory card (.ps2), PAL or US: it replaces the save data here "
             "(backed up first).",
             left + width);
  if (ImGui::Button("Choose a memory card...")) {
    const std::filesystem::path card = context.desktop.pick_memory_card_file();
    // An empty path means no file was picked, and the view is left as it was.
    if (!card.empty()) {
      const std::string message = choose_card_action(view, card);
      if (!message.empty()) post_status(message);
    }
  }
  // Goes by index because the position serves both as the row's ImGui ID and as the argument to
  // compare_card_folder.
  for (std::size_t i = 0; i < view.card_saves.size(); ++i) {
    ImGui::PushID(int(i));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(card_row_text(view.card_saves[i], view.card_path).c_str());
    ImGui::SameLine();
    const bool clicked = ImGui::SmallButton("Import...");
    ImGui::PopID();
    // Acts only after PopID, when this row has finished drawing, so a change to the view cannot
    // upset the ID stack.
    if (clicked) compare_card_folder(view, i);
  }
}

// What an import would replace, the current slots beside the card's, before the question is asked.
void import_comparison(PageContext& context) {
  SavesView& view = *context.saves;
  // An index outside the list means that no comparison is open. An emptied list fails this test
  // for any index, so a stale one does no harm.
  if (view.comparing >= view.card_saves.size()) return;
  // Refers into card_saves, so it must not be used once import_action has run and emptied that
  // list.
  const CardFolder& folder = view.card_saves[view.comparing];
  heading_text("What the import replaces");
  wrapped_in(to_imvec4(muted_colour),
             ("Importing " + folder.name + " replaces all nine slots here with the card's. A backup of the current "
              "save is made first, and Undo puts it back.").c_str(),
             ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
  if (ImGui::BeginTable("comparison", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 44.0f);
    ImGui::TableSetupColumn("Here now", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("From the card", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    for (const ComparisonRow& row : comparison_rows(view.saves.summary, view.card_summary, view.saves.places)) {
      ImGui::TableNextRow();
      // The pointers follow the order of the three columns set up above; change both together.
      for (const std::string* cell : {&row.slot, &row.here, &row.card}) {
        ImGui::TableNextColumn();
        // Compares with the exact word comparison_rows uses for an unused slot, so a new wording
        // there would lose the grey text here.
        if (*cell == "empty") disabled_text(*cell);
        else ImGui::TextUnformatted(cell->c_str());
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (ImGui::Button("Replace with the card's save", ImVec2(260.0f, 0.0f)) &&
      !refused_while_game_runs(context, "Importing a save") && context.desktop.ask_yes_no("Import a save", import_question(folder, view.saves.summary, view.card_summary))) {
    post_status(import_action(view, context.paths, view.comparing));
    refresh_now(context);
    return;  // the found list is empty now
  }
  ImGui::SameLine();
  // Closes only the comparison. The saves found on the card stay listed, so another can be chosen
  // without picking the file again.
  if (ImGui::Button("Cancel", ImVec2(90.0f, 0.0f))) view.comparing = no_comparison;
}

void export_group(PageContext& context, float width) {
  const float left = ImGui::GetCursorPosX();
  heading_text("Export to PCSX2");
  wrapped_in(to_imvec4(muted_colour),
             "The save here onto a PCSX2 memory card (.ps2): a card keeps its other saves, a new name makes a new "
             "8 MB card. Close PCSX2 first.",
             left + width);
  // Without a save there is nothing to export. The click is kept in a variable so that EndDisabled
  // runs before any of the returns below.
  ImGui::BeginDisabled(!context.saves->saves.summary.read);
  const bool clicked = ImGui::Button("Export to a PCSX2 memory card...");
  ImGui::EndDisabled();
  // The picker may be unset, and calling it then would fail, so it is tested first.
  if (!clicked || !context.desktop.pick_card_to_write) return;
  const std::filesystem::path card = context.desktop.pick_card_to_write();
  if (card.empty()) return;
  // Filled in when the card already holds a folder for this game. Only then is there something to
  // replace, and only then is the question asked.
  std::optional<CardFolder> on_card;
  std::string error;
  if (!card_pal_folder(card, on_card, error)) {
    post_failure("Not exported: " + error + ".");
    return;
  }
  if (on_card && !context.desktop.ask_yes_no("Export to a memory card", export_question(context.paths, *on_card))) return;
  // The message alone does not tell success from failure; `ok` decides which way it is posted.
  bool ok = false;
  const std::string message = export_card_action(context.paths, card, ok);
  if (ok) post_status(message);
  else post_failure(message);
}

}  // namespace

// Draws the whole page from top to bottom. The refresh comes first, so everything below works from
// the same state until a button changes it.
void draw_saves_page(PageContext& context) {
  if (!context.saves) return;
  SavesView& view = *context.saves;
  const GamePaths& paths = context.paths;
  refresh_saves(view.saves, paths, false, status_clock());

  heading_text("Saved games");
  ImGui::SameLine(0.0f, 16.0f);
  disabled_text("Close the game before changing them here.");

  // A reference, so after an action has called refresh_now the rest of this draw sees the new
  // values.
  const SaveSummary& summary = view.saves.summary;
  if (view.comparing < view.card_saves.size()) {
    // The comparison holds the slots here too: it takes the table's place until it is answered.
    import_comparison(context);
  } else if (!summary.read) {
    ImGui::TextUnformatted("No save data yet: the game makes it the first time it saves.");
  } else if (!summary.size_ok) {
    coloured_text(accent_colour,
                  "The save file is not of the right size: the game will call it damaged. Restore a backup below.");
  } else {
    // A wrong check sum still shows the table, since summarise_save decodes the slots regardless.
    // With a wrong size the slots are all zero, so the branch above shows no table.
    if (!summary.checksum_ok)
      coloured_text(accent_colour,
                    "The save file's check sum is wrong: the game will call it damaged. Restore a backup below.");
    slot_table(context);
  }

  ImGui::Spacing();
  ImGui::BeginDisabled(!view.saves.summary.read);
  if (ImGui::Button("Back up now")) {
    // A backup made by hand ends the offer to undo the previous change, so the Undo button below
    // is gone in this same draw.
    view.undo = {};
    post_status(back_up_action(paths));
    refresh_now(context);
  }
  ImGui::EndDisabled();
  // A recorded backup path is the sign that there is something to undo; the button's label comes
  // from the same record.
  if (!view.undo.backup.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(view.undo.button.c_str()) && !refused_while_game_runs(context, "Undoing the change")) {
      post_status(undo_action(view, paths));
      refresh_now(context);
    }
  }
  ImGui::SameLine();
  open_folder_button("Open the save folder", memory_card_folder(paths.game_dir), context.desktop.open_in_shell);
  ImGui::SameLine();
  open_folder_button("Open the backups folder", backups_folder(paths.root), context.desktop.open_in_shell);

  ImGui::Spacing();
  // Two columns of fixed places, whether or not there are backups: half each, the backups one wider
  // when the longest backup name needs it (a name is never cut), the import one the rest.
  const float available = ImGui::GetContentRegionAvail().x - group_gap;
  // With 800 pixels available and a list needing 336, the backups need 336 + 100 = 436, more than
  // the half of 400, so they get 436 and the import column 364.
  const float backups_width = std::max(available / 2.0f, widest_backup_list(view) + restore_room);
  const float left = ImGui::GetCursorPosX();
  // The group makes the first column one item, so the SameLine below returns to its top and not to
  // its last line.
  ImGui::BeginGroup();
  backups_group(context, backups_width);
  ImGui::Spacing();
  export_group(context, backups_width);
  ImGui::EndGroup();
  // The offset is counted from the window's left side, which is why `left` is part of it.
  ImGui::SameLine(left + backups_width + group_gap);
  ImGui::BeginGroup();
  import_group(context, available - backups_width);
  ImGui::EndGroup();
}
