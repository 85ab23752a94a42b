// The harness must catch the faults a page can make, or the page tests prove nothing.
#include "support/imgui_harness.h"

#include <gtest/gtest.h>

namespace {

TEST(ImGuiHarness, two_items_with_one_id_in_a_frame_are_a_clash) {
  ImGuiHarness ui;
  ui.run([] {
    ImGui::Button("Install");
    ImGui::Button("Install");
  });
  ASSERT_EQ(ui.clashing_ids().size(), 1u);
  // ImGui seeds an item's id with its window, so the expected value is computed in "harness", the
  // window run() draws into. The pair of buttons is reported as one entry.
  EXPECT_EQ(ui.clashing_ids()[0], ImGui::FindWindowByName("harness")->GetID("Install"));
}

TEST(ImGuiHarness, the_same_label_under_different_ids_and_across_frames_is_no_clash) {
  ImGuiHarness ui;
  ui.run(
      [] {
        for (int i = 0; i < 3; ++i) {
          // The pushed number is mixed into the id, so three equal labels give three ids.
          ImGui::PushID(i);
          ImGui::SmallButton("Install");
          ImGui::PopID();
        }
        // Text items have the id 0, which must not count as a clash however often it occurs.
        ImGui::Text("plain text has no id");
        ImGui::Text("plain text has no id");
      },
      4);
  EXPECT_TRUE(ui.clashing_ids().empty());
}

TEST(ImGuiHarness, it_sees_the_texts_drawn_and_clicks_through_them) {
  ImGuiHarness ui;
  int clicks = 0;
  bool checked = false;
  // Kept in a variable because click_text has to draw the same items again for the click to reach
  // them.
  auto draw = [&] {
    ImGui::TextWrapped("A long note %s", "that wraps");
    // ImGui hashes the part from ## on into the id but does not draw it, so a page's text is
    // looked up without it.
    if (ImGui::Button("Open the games folder##games")) ++clicks;
    ImGui::Checkbox("Remember", &checked);
    ImGui::BeginDisabled();
    if (ImGui::Button("Greyed")) ++clicks;
    ImGui::EndDisabled();
  };
  ui.run(draw);
  EXPECT_TRUE(ui.shows("A long note that wraps"));
  EXPECT_TRUE(ui.shows("Open the games folder"));
  EXPECT_FALSE(ui.shows("##games"));
  ASSERT_TRUE(ui.click_text("Open the games folder", draw));
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(ui.click_text("Remember", draw));
  EXPECT_TRUE(checked);
  ASSERT_NE(ui.item_under_text("Greyed"), nullptr);
  EXPECT_TRUE(ui.item_under_text("Greyed")->disabled);
  // The count stays at 1, which shows that a click on a disabled item is not delivered.
  ui.click_text("Greyed", draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ui.click_text("Not drawn", draw));
}

// gtest's regular expressions on Windows have no alternation; there every failed check says "Assertion".
#ifdef _WIN32
const char* death_message(const char*) { return "Assertion"; }
#else
const char* death_message(const char* pattern) { return pattern; }
#endif

TEST(ImGuiHarnessDeathTest, a_begin_without_end_stops_the_test) {
  // The threadsafe style starts the test program anew for the child instead of only forking it, so
  // threads of the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ImGuiHarness ui;
        ui.run([] { ImGui::BeginChild("left open"); });
      },
      death_message("Missing EndChild|Mismatched Begin/BeginChild vs End/EndChild calls|Assertion"));
}

TEST(ImGuiHarnessDeathTest, unbalanced_stacks_stop_the_test) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Four of these leave something pushed or begun; the last pops what was never pushed.
  const std::function<void()> faults[] = {
      [] { ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1)); },
      [] { ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 1)); },
      [] { ImGui::PushID("row"); },
      [] { ImGui::BeginDisabled(); },
      [] { ImGui::PopStyleColor(); },
  };
  for (const auto& fault : faults) {
    EXPECT_DEATH(
        {
          ImGuiHarness ui;
          ui.run(fault);
        },
        "Assertion");
  }
}

}  // namespace
