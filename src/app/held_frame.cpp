/*
 * Repaints the window from a saved copy of its last frame while no new one can be laid out. keep()
 * clones the draw lists after a render. A waiting loop then calls wait_turn(), which polls events
 * itself, or poll_without_input() followed by show_under(). Both drawing paths build a fresh
 * overlay with dim() and end in present(), which stacks kept lists, overlay and optional form
 * lists, then swaps. The swapped-out callbacks and noted presses are file-wide state shared by all
 * instances.
 */
#include "app/held_frame.h"

#include "ui/keyboard.h"
#include "ui/ui_style.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include <string>

namespace {

constexpr const char* question_line = "A question is open in its own window";

// Input that arrives while a question is open is dropped, except releases: a key or button held when
// the question opened must not stay down in the frames after it.
GLFWkeyfun passed_key = nullptr;
GLFWmousebuttonfun passed_button = nullptr;
// A form drawn in the window takes the presses instead (a press and its release may come between two
// of its frames).
bool note_presses = false;
unsigned noted_buttons = 0;

void drop_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  if (action == GLFW_PRESS && note_presses) keyboard_note_press(key);
  if (action == GLFW_RELEASE && passed_key) passed_key(window, key, scancode, action, mods);
}
void drop_button(GLFWwindow* window, int button, int action, int mods) {
  // The range check keeps the shift inside the 32 bits of an unsigned. Button 1 sets bit 1, so a
  // left and a right click together leave 3.
  if (action == GLFW_PRESS && note_presses && button >= 0 && button < 32) noted_buttons |= 1u << button;
  if (action == GLFW_RELEASE && passed_button) passed_button(window, button, action, mods);
}

}  // namespace

// Swaps the callbacks for one glfwPollEvents() and puts the earlier ones back before returning.
// Typed characters and scrolling get no callback at all, since they have no release that would
// need passing on. GLFW's own key and button state is still updated, so glfwGetKey() and
// glfwGetMouseButton() stay usable afterwards.
void HeldFrame::poll_without_input(GLFWwindow* window, bool for_form) {
  note_presses = for_form;
  passed_key = glfwSetKeyCallback(window, drop_key);
  passed_button = glfwSetMouseButtonCallback(window, drop_button);
  GLFWcharfun chars = glfwSetCharCallback(window, nullptr);
  GLFWscrollfun scroll = glfwSetScrollCallback(window, nullptr);
  glfwPollEvents();
  glfwSetKeyCallback(window, passed_key);
  glfwSetMouseButtonCallback(window, passed_button);
  glfwSetCharCallback(window, chars);
  glfwSetScrollCallback(window, scroll);
  note_presses = false;
}

// Reading clears the bits, so a press is reported once. Until then presses from several polls add
// up.
unsigned HeldFrame::take_mouse_presses() {
  const unsigned buttons = noted_buttons;
  noted_buttons = 0;
  return buttons;
}

void HeldFrame::keep(const ImDrawData& data) {
  lists_.clear();
  // Dear ImGui reuses its draw lists for the next frame, so the pointers in `data` can't be kept;
  // CloneOutput() copies the vertices, indices and commands. Clearing lists_ first frees the
  // previous frame's copies.
  for (int i = 0; i < data.CmdListsCount; ++i) lists_.emplace_back(data.CmdLists[i]->CloneOutput());
  display_pos_ = data.DisplayPos;
  display_size_ = data.DisplaySize;
  framebuffer_scale_ = data.FramebufferScale;
}

void HeldFrame::dim(ImDrawList& overlay) const {
  // A newly built draw list has no draw command yet; the reset gives it the first one, which the
  // clip and texture pushes then fill in. Even a plain rectangle needs the font texture, because
  // it samples the atlas's white pixel.
  overlay._ResetForNewFrame();
  overlay.PushClipRect(display_pos_, ImVec2(display_pos_.x + display_size_.x, display_pos_.y + display_size_.y));
  overlay.PushTextureID(ImGui::GetIO().Fonts->TexID);
  overlay.AddRectFilled(display_pos_, ImVec2(display_pos_.x + display_size_.x, display_pos_.y + display_size_.y),
                        IM_COL32(0, 0, 0, 150));
}

void HeldFrame::wait_turn(GLFWwindow* window, double now) {
  poll_without_input(window);

  ImDrawList overlay(ImGui::GetDrawListSharedData());
  dim(overlay);
  ImFont* font = ui_fonts().heading ? ui_fonts().heading : ImGui::GetIO().Fonts->Fonts[0];
  const float size = font->FontSize * ImGui::GetIO().FontGlobalScale;
  // Dots that come and go: the window is drawing, not hung.
  const std::string line = question_line + std::string(1 + int(now * 2.0) % 3, '.');
  // Measured without the dots, so the text stays put while they change. At now = 1.2, int(2.4) % 3
  // is 2, which gives three dots; at 1.5 it is back to one.
  const ImVec2 width = font->CalcTextSizeA(size, 10000.0f, 0.0f, question_line);
  // Low in the window, where the question (centred over it) leaves it readable.
  const ImVec2 at(display_pos_.x + (display_size_.x - width.x) / 2, display_pos_.y + display_size_.y - 3 * size);
  overlay.AddText(font, size, at, ImGui::GetColorU32(ImVec4(accent_colour.r, accent_colour.g, accent_colour.b, 1)),
                  line.c_str());

  present(window, overlay, nullptr);
}

void HeldFrame::show_under(GLFWwindow* window, const ImDrawData& on_top) {
  ImDrawList overlay(ImGui::GetDrawListSharedData());
  dim(overlay);
  present(window, overlay, &on_top);
}

// List order is paint order: kept frame, overlay, then the form. The vector only borrows the
// lists, so their owners must outlive the render call. A null `on_top` adds nothing.
void HeldFrame::present(GLFWwindow* window, ImDrawList& overlay, const ImDrawData* on_top) {
  std::vector<ImDrawList*> lists;
  for (const auto& list : lists_) lists.push_back(list.get());
  lists.push_back(&overlay);
  for (int i = 0; on_top && i < on_top->CmdListsCount; ++i) lists.push_back(on_top->CmdLists[i]);
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists.data();
  data.CmdListsCount = int(lists.size());
  for (ImDrawList* list : lists) {
    data.TotalVtxCount += list->VtxBuffer.Size;
    data.TotalIdxCount += list->IdxBuffer.Size;
  }
  // Position, size and scale come from the kept frame because its vertices were laid out for them,
  // even if the window has been resized since. The clear below covers what the old size no longer
  // reaches.
  data.DisplayPos = display_pos_;
  data.DisplaySize = display_size_;
  data.FramebufferScale = framebuffer_scale_;

  int width_px = 0, height_px = 0;
  glfwGetFramebufferSize(window, &width_px, &height_px);
  glViewport(0, 0, width_px, height_px);
  glClearColor(21 / 255.0f, 21 / 255.0f, 23 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  glfwSwapBuffers(window);
}
