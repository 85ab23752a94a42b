// Runs pages without a window: a Dear ImGui context with a built font atlas and no renderer, frames driven
// by hand. Dear ImGui's own checks stay on (its library is built with asserts), so a mismatched Begin/End
// or a broken stack aborts the test program. On top, the harness sees every item and every text the
// widgets submit (the test programs link with -Wl,--wrap on those Dear ImGui functions): two items with
// the same ID in one frame are recorded as a clash, and tests can read what a page shows and click it.
// One harness at a time in a test program (it owns the current Dear ImGui context).
#pragma once

#include "ui/gamepad.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HarnessText {
  std::string text;   // as displayed (anything after "##" removed)
  ImVec2 pos;         // where it was drawn, in screen units
  std::string window; // the window it was drawn in
  ImRect whole;       // where all of it would lie in its font, wrapped as drawn
  ImRect shown;       // what its clipping leaves visible (the window's region, the widget's frame)
};

struct HarnessItem {
  ImGuiID id;
  ImRect rect;
  bool disabled;
  std::string window;
  bool table_header = false;  // a cell of a table's header row, whose rectangle the table clips
};

class ImGuiHarness {
 public:
  explicit ImGuiHarness(ImVec2 size = {1040.0f, 680.0f});
  ~ImGuiHarness();
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  // Draws `draw` inside a window filling the display, for `frames` frames.
  void run(const std::function<void()>& draw, int frames = 3);

  // What the last frame drew.
  const std::vector<HarnessText>& texts() const { return texts_; }
  const std::vector<HarnessItem>& items() const { return items_; }
  // True when some text of the last frame contains `fragment`.
  bool shows(std::string_view fragment) const;
  // All texts of the last frame, one per line (for failure messages).
  std::string all_text() const;
  // The items of the last frame whose ID was submitted more than once, over every frame run so far.
  const std::vector<ImGuiID>& clashing_ids() const { return clashes_; }

  // Where a text is looked for: anywhere, or only in open pop-ups (the items of an open list, whose
  // preview shows the same text).
  enum Search { anywhere, in_popup };
  // Clicks the innermost item under the first text of the last frame that equals `label`: the mouse moves
  // there, presses, releases, and a frame more is drawn so the result shows. False when no such text or
  // no item under it was drawn.
  bool click_text(std::string_view label, const std::function<void()>& draw, Search where = anywhere);
  // The item under the first text equal to `label` in the last frame, or nullptr.
  const HarnessItem* item_under_text(std::string_view label, Search where = anywhere) const;
  // Presses and releases a key (with Shift held when `shift`), drawing a frame with it down and two
  // after, so what it caused shows. The window's own keyboard handling runs as in the window.
  void press_key(ImGuiKey key, const std::function<void()>& draw, bool shift = false);
  // A gamepad connected to the harness: every frame feeds `gamepad` through the window's own entry
  // (feed_gamepad), as the window does with what it polls.
  GamepadState gamepad;
  bool gamepad_connected = false;
  // Presses and releases a gamepad button (connecting the gamepad), as press_key does with a key.
  void press_button(GamepadButton button, const std::function<void()>& draw);
  // The item the keyboard focus is on (0 for none).
  ImGuiID focused_item() const { return GImGui->NavId; }
  // True while a pop-up (a combo list, a modal) is open.
  bool popup_open() const;

  // Called by the wrapped Dear ImGui functions.
  void note_item(ImGuiID id, const ImRect& rect, bool disabled);
  // A text drawn at `pos`, or aligned inside `frame` and clipped to it (or to `clip`).
  void note_text(const char* text, const char* end, ImVec2 pos, float wrap_width = -1.0f,
                 const ImRect* frame = nullptr, ImVec2 align = {0, 0}, const ImRect* clip = nullptr);

 private:
  void frame(const std::function<void()>& draw);

  ImGuiContext* context_ = nullptr;
  std::vector<HarnessItem> items_, frame_items_;
  std::vector<HarnessText> texts_, frame_texts_;
  std::vector<ImGuiID> clashes_;
};
