/*
 * Draws the strip at the top of the window and reports what was clicked in it, acting on nothing
 * itself. draw_header paints the background first, then the logo, title and button over it, and
 * leaves the cursor below the strip for the pages. draw_header_progress runs after it and adds the
 * transfer line without moving that cursor. Textures and fonts may be null, and each has a
 * fallback.
 */
#include "app/header.h"

#include "ui/ui_style.h"

namespace {

ImVec4 to_vec4(const UiColour& c) { return {c.r, c.g, c.b, c.a}; }
// GetColorU32 also multiplies in the style's alpha, so these colours fade with the rest of the
// interface.
ImU32 rgba(float r, float g, float b, float a) { return ImGui::GetColorU32(ImVec4(r, g, b, a)); }

constexpr const char* subtitle = "BRNX for PC  -  a static recompilation of the PAL PS2 disc";

void draw_background(ImDrawList* draw, ImVec2 at, float width, ImTextureID hero) {
  const ImVec2 end(at.x + width, at.y + header_height);
  if (hero) {
    // The 2:1 picture stretched over the width and cut to a strip centred at 62 % of its height.
    const float half = header_height / width;
    // Stretched to the width, the picture is width / 2 high, so the strip covers 2 * header_height
    // / width of it, half on each side of 0.62. A header a tenth as high as the width shows 0.52
    // to 0.72.
    draw->AddImage(hero, at, end, ImVec2(0, 0.62f - half), ImVec2(1, 0.62f + half));
    // Corners run clockwise from the top left: the shade is nearly opaque on the left, behind the
    // title, and thinner on the right.
    draw->AddRectFilledMultiColor(at, end, rgba(0.06f, 0.03f, 0.03f, 0.92f), rgba(0.06f, 0.03f, 0.03f, 0.35f),
                                  rgba(0.06f, 0.03f, 0.03f, 0.55f), rgba(0.06f, 0.03f, 0.03f, 0.95f));
  } else {
    const ImU32 window = rgba(0.082f, 0.082f, 0.090f, 1);
    draw->AddRectFilledMultiColor(at, end, rgba(0.22f, 0.05f, 0.05f, 1), window, window,
                                  rgba(0.16f, 0.04f, 0.04f, 1));
  }
  draw->AddLine(ImVec2(at.x, at.y + 111), ImVec2(end.x, at.y + 111), ImGui::GetColorU32(to_vec4(accent_colour)), 2);
}

HeaderClicks draw_play_button(float width, ImFont* font, const PlayState& play) {
  HeaderClicks clicks;
  const float x = width - 190 - 28;
  ImGui::SetCursorPos(ImVec2(x, 16));
  if (font) ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.573f, 0.114f, 0.114f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.639f, 0.078f, 0.102f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.75f, 0.10f, 0.12f, 1));
  // A disabled button returns false, so clicks.play cannot be set while play.enabled() is false.
  ImGui::BeginDisabled(!play.enabled());
  clicks.play = ImGui::Button(play.game_running ? "Running##play" : "PLAY##play", ImVec2(190, 56));
  ImGui::EndDisabled();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  if (font) ImGui::PopFont();

  if (play.game_running) {
    // In place of the line: the game's end on the player's word (the frame asks first).
    ImGui::SetCursorPos(ImVec2(x, 76));
    clicks.stop = ImGui::SmallButton("Stop the game");
    return clicks;
  }
  const std::string line = play.next_step.empty() ? "Ready to play" : play.next_step;
  const UiColour colour = play.next_step.empty() ? muted_colour : accent_colour;
  // Under the button; a line wider than the space to the window's edge moves left instead of being cut.
  const float room = width - 12 - ImGui::CalcTextSize(line.c_str()).x;
  ImGui::SetCursorPos(ImVec2(room < x ? room : x, 78));
  ImGui::TextColored(to_vec4(colour), "%s", line.c_str());
  return clicks;
}

}  // namespace

HeaderClicks draw_header(float width, const HeaderLook& look, const PlayState& play) {
  // Draw lists take screen coordinates and SetCursorPos takes window ones, hence the added window
  // position.
  const ImVec2 at = ImGui::GetWindowPos();
  draw_background(ImGui::GetWindowDrawList(), at, width, look.hero);

  float column = 24;
  if (look.logo) {
    ImGui::GetWindowDrawList()->AddImage(look.logo, ImVec2(at.x + 24, at.y + 8), ImVec2(at.x + 120, at.y + 104));
    column = 138;
  }
  ImGui::SetCursorPos(ImVec2(column, 20));
  if (look.title) ImGui::PushFont(look.title);
  ImGui::TextColored(ImVec4(0.925f, 0.902f, 0.855f, 1), "Korvo Recomp");
  if (look.title) ImGui::PopFont();
  ImGui::SetCursorPos(ImVec2(column + 2, 68));
  ImGui::TextColored(to_vec4(muted_colour), "%s", subtitle);

  const HeaderClicks clicks = draw_play_button(width, look.play, play);
  ImGui::SetCursorPos(ImVec2(0, header_height));
  return clicks;
}

void draw_header_progress(float width, const TransferView& view, double now) {
  const ImVec2 cursor = ImGui::GetCursorPos();
  constexpr float left = 138, top = 87;
  // Up to the PLAY button's column, so the line never runs under it.
  const float right = width - 190 - 28 - 16;
  if (right - left > 120) {
    ImGui::SetCursorPos(ImVec2(left, top));
    draw_transfer_line(view, now, right - left);
  }
  // draw_frame places the pages from the cursor's height, so it goes back to where draw_header
  // left it.
  ImGui::SetCursorPos(cursor);
}
