// The window's fonts with their fallbacks, and the theme laid over the dark colour set.
#include "hidden_system_fonts.h"
#include "resources/embedded.h"
#include "support/test_support.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

// Gives a test its own ImGui context, to which the font atlas and GetIO() belong. The destructor
// also empties ui_fonts(), the global record that load_fonts fills: its pointers lead into the
// atlas that DestroyContext frees and would dangle in the next test.
struct GuiContext {
  GuiContext() { ImGui::CreateContext(); }
  ~GuiContext() {
    ImGui::DestroyContext();
    ui_fonts() = {};
  }
  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
};

TEST(Fonts, each_face_is_baked_at_every_size_the_window_draws_times_the_scale) {
  for (float scale : {1.0f, 2.0f}) {
    GuiContext gui;
    const LoadedFonts fonts = load_fonts(gui.atlas(), scale, cinzel_resource(), {});
    ASSERT_TRUE(gui.atlas().Build());
    EXPECT_FLOAT_EQ(fonts.body->FontSize, 18 * scale);
    EXPECT_FLOAT_EQ(fonts.heading->FontSize, 18 * scale);
    EXPECT_NE(fonts.heading, fonts.body) << "a semibold face was found";
    EXPECT_FLOAT_EQ(fonts.title->FontSize, 40 * scale);
    EXPECT_FLOAT_EQ(fonts.header_title->FontSize, 38 * scale);
    EXPECT_FLOAT_EQ(fonts.play_button->FontSize, 30 * scale);
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.body);
    EXPECT_EQ(ui_fonts().title, fonts.title);
    EXPECT_EQ(ui_fonts().heading, fonts.heading);
  }
}

TEST(Fonts, the_title_falls_back_to_a_cinzel_file_then_to_the_heading) {
  {
    GuiContext gui;
    // The empty third argument stands for no embedded face, which sends load_fonts to the file
    // path.
    const LoadedFonts fonts =
        load_fonts(gui.atlas(), 1, {}, fs::path(KORVO_SOURCE_DIR) / "resources/fonts/Cinzel-Regular.ttf");
    ASSERT_TRUE(gui.atlas().Build());
    EXPECT_NE(fonts.title, fonts.heading);
    EXPECT_FLOAT_EQ(fonts.title->FontSize, 40);
  }
  GuiContext gui;
  const LoadedFonts fonts = load_fonts(gui.atlas(), 1, {}, "/nonexistent/Cinzel.ttf");
  // With neither an embedded face nor a readable file, the three title roles share the heading's
  // pointer, so they also take its size instead of 40, 38 and 30.
  EXPECT_EQ(fonts.title, fonts.heading);
  EXPECT_EQ(fonts.header_title, fonts.heading);
  EXPECT_EQ(fonts.play_button, fonts.heading);
  EXPECT_TRUE(gui.atlas().Build());
}

TEST(Fonts, without_system_fonts_the_body_is_the_built_in_font_and_the_heading_the_body) {
  // Stands before load_fonts so that the lookup finds nothing, and before gui so that the fonts
  // come back after the context is gone.
  HiddenSystemFonts no_fonts;
  // Skips only if hiding failed and a font is there; a Windows without its interface font still
  // runs the test.
  if (!no_fonts.hidden() && !find_system_font(false).empty()) GTEST_SKIP() << "the system's fonts folder holds its interface font";
  ASSERT_TRUE(find_system_font(false).empty());
  GuiContext gui;
  const LoadedFonts fonts = load_fonts(gui.atlas(), 1, cinzel_resource(), {});
  ASSERT_NE(fonts.body, nullptr);
  EXPECT_EQ(fonts.heading, fonts.body);
  EXPECT_NE(fonts.title, fonts.body);
  EXPECT_TRUE(gui.atlas().Build());
}

TEST(Fonts, the_system_faces_are_font_files_the_atlas_reads) {
  for (bool semibold : {false, true}) {
    const fs::path file = find_system_font(semibold);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    const std::string ext = file.extension().string();
    EXPECT_TRUE(ext == ".ttf" || ext == ".otf" || ext == ".ttc") << file;
  }
}

// A player's user name in another script, in the paths the window shows: its characters come from a
// system face merged into the body and the heading, not the atlas's "?". Latin text adds no face.
TEST(Fonts, characters_outside_the_interface_font_come_from_a_system_fallback_face) {
  {
    GuiContext gui;
    const std::string shown = "C:\\Users\\日本\\Korvo Recomp\\settings.ini";
    const LoadedFonts fonts = load_fonts(gui.atlas(), 1.0f, cinzel_resource(), {}, shown);
    ASSERT_TRUE(gui.atlas().Build());
    for (ImFont* font : {fonts.body, fonts.heading}) {
      EXPECT_NE(font->FindGlyphNoFallback(0x65E5), nullptr) << "日 (U+65E5)";
      EXPECT_NE(font->FindGlyphNoFallback(0x672C), nullptr) << "本 (U+672C)";
      EXPECT_NE(font->FindGlyphNoFallback('K'), nullptr);
    }
  }
  GuiContext latin;
  const LoadedFonts plain = load_fonts(latin.atlas(), 1.0f, cinzel_resource(), {}, "C:\\Users\\Renée");
  ASSERT_TRUE(latin.atlas().Build());
  EXPECT_EQ(plain.body->FindGlyphNoFallback(0x65E5), nullptr);
  EXPECT_NE(plain.body->FindGlyphNoFallback(0xE9), nullptr) << "é from the interface font itself";
}

TEST(Theme, replaces_what_was_set_before_and_keeps_the_dark_set_elsewhere) {
  GuiContext gui;
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  ImGuiStyle style;
  style.Colors[ImGuiCol_ResizeGrip] = ImVec4(1, 0, 1, 1);  // left over from before: replaced by the dark set
  apply_theme(style);
  // Exact comparison is enough, since an untouched slot holds the very values StyleColorsDark
  // wrote.
  auto same = [](ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
  EXPECT_TRUE(same(style.Colors[ImGuiCol_ResizeGrip], dark.Colors[ImGuiCol_ResizeGrip]));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_ScrollbarBg], dark.Colors[ImGuiCol_ScrollbarBg]));
  // The theme's own colours are checked where the frame draws them, in the tabs, PLAY, texts and cursor.
  // The pop-ups' title bars and dimming are the launcher's, not the dark set's blue and grey.
  for (ImGuiCol slot : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_ModalWindowDimBg}) {
    EXPECT_FALSE(same(style.Colors[slot], dark.Colors[slot])) << slot;
    // x is red and z is blue. Equal values pass, so a neutral grey or black meets this too.
    EXPECT_GE(style.Colors[slot].x, style.Colors[slot].z) << slot << ": warm, not blue";
  }
  EXPECT_EQ(style.WindowRounding, 0);
  EXPECT_EQ(style.FramePadding.x, 10);
  EXPECT_EQ(style.ItemSpacing.y, 7);
}

}  // namespace
