// The window while a question or picker of the desktop waits for its answer: the last frame drawn
// again, dimmed, with a line saying where the question is. The page that asked is still inside its
// frame, so no new frame can be laid out; the window still repaints, answers the window manager and
// takes no input meanwhile.
#pragma once

#include <memory>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

class HeldFrame {
 public:
  // Keeps a copy of what was just rendered (call after every ImGui::Render()).
  void keep(const ImDrawData& data);
  // One turn of waiting: handles the window's events without passing input on, and draws the kept
  // frame dimmed with the question line. `now` animates the line, so the window visibly lives.
  void wait_turn(GLFWwindow* window, double now);
  // The kept frame dimmed with `on_top` (a question drawn in the window) over it.
  void show_under(GLFWwindow* window, const ImDrawData& on_top);
  // Handles the window's events without passing input on to Dear ImGui's callbacks. `for_form`: key
  // presses are noted for keyboard_before_frame and mouse presses for take_mouse_presses, for a form
  // drawn in the window.
  static void poll_without_input(GLFWwindow* window, bool for_form = false);
  // The mouse buttons pressed since the last call (bit n for button n).
  static unsigned take_mouse_presses();
  ImVec2 display_size() const { return display_size_; }
  ImVec2 framebuffer_scale() const { return framebuffer_scale_; }

 private:
  // Draws the kept lists dimmed, then `extra` lists over them, and swaps.
  // Starts `overlay` as the held frame dimmed, over the whole display.
  void dim(ImDrawList& overlay) const;
  void present(GLFWwindow* window, ImDrawList& overlay, const ImDrawData* on_top);
  struct ListDeleter {
    void operator()(ImDrawList* list) const { IM_DELETE(list); }
  };
  std::vector<std::unique_ptr<ImDrawList, ListDeleter>> lists_;
  ImVec2 display_pos_{0, 0}, display_size_{0, 0}, framebuffer_scale_{1, 1};
};
