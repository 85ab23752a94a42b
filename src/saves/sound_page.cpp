// The Sound page: the game's own sound settings, read from its save file and written back into it.
#include "saves/saves_pages.h"

#include "game/game_paths.h"
#include "saves/saves_view.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "ui/keyboard.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

const RowLabels row_labels{"Music", "Sound effects", "Speech", "Output"};

void write_settings(PageContext& context) {
  // The game keeps these in its save file, which it writes itself while it runs.
  if (refused_while_game_runs(context, "Changing the sound settings")) {
    context.saves->sound.edited = context.saves->sound.last_read;  // the slider goes back
    return;
  }
  post_status(write_sound_action(context.saves->sound, context.paths));
}

void volume_row(PageContext& context, const char* label, float& volume) {
  ImGui::PushID(label);
  row_label(label);
  push_row_frame_padding();
  int percent = volume_percent(volume);
  // The value shows beside the slider, where the handle cannot cover it; inside only while typed
  // (Ctrl+click), when there is no handle.
  const bool typing = ImGui::TempInputIsActive(ImGui::GetID("##volume"));
  if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  // Without the clamp a typed 150 would show as "150 %".
  if (ImGui::SliderInt("##volume", &percent, 0, 100, "%d %%", ImGuiSliderFlags_AlwaysClamp))
    volume = float(percent) / 100.0f;
  // Written once, when the slider is let go, not on every step of the drag; a step of the arrow keys or
  // the D-pad at once.
  bool written = ImGui::IsItemDeactivatedAfterEdit();
  if (slider_keys(percent, 0, 100, 5)) {
    volume = float(percent) / 100.0f;
    written = true;
  }
  if (!typing) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::SameLine();  // on the slider's text line
  ImGui::Text("%d %%", percent);
  if (written) write_settings(context);
  ImGui::PopID();
}

void output_row(PageContext& context) {
  SoundSettings& edited = context.saves->sound.edited;
  row_label("Output");
  push_row_frame_padding();
  const bool open = ImGui::BeginCombo("##output", output_name(edited.output));
  ImGui::PopStyleVar();
  if (open) {
    for (unsigned mode = 0; mode < 4; ++mode) {
      const bool selected = mode == (edited.output > 3 ? 3u : edited.output);
      if (ImGui::Selectable(output_name(mode), selected, 0, ImVec2(0.0f, 30.0f)) && !selected) {
        edited.output = std::uint8_t(mode);
        write_settings(context);
      }
      if (selected) ImGui::SetItemDefaultFocus();  // the list opens on the current value
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine(0.0f, 16.0f);
  muted_note("Stereo suits speakers and headphones.");
}

}  // namespace

void draw_sound_page(PageContext& context) {
  if (!context.saves) return;
  SoundState& state = context.saves->sound;
  refresh_sound(state, save_file_path(context.paths.game_dir), status_clock(), ImGui::IsAnyItemActive());

  heading_text("Sound");
  if (!state.read_ok) {
    muted_note("The game keeps its sound settings in its save file, which it writes on its first start. Start the "
               "game once; its settings then show here.");
    return;
  }
  volume_row(context, "Music", state.edited.music);
  volume_row(context, "Sound effects", state.edited.effects);
  volume_row(context, "Speech", state.edited.speech);
  output_row(context);
  ImGui::Spacing();
  muted_note("These are the game's own settings, the same as its Options > Audio page: changed here, they go into "
             "the game's save file and apply from its next start; changed in the game, they show here.");
  ImGui::Spacing();
  if (ImGui::Button("Restore defaults")) {
    state.edited = SoundSettings{};
    write_settings(context);
  }
}
