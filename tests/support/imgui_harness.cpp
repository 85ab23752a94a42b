/*
 * Runs Dear ImGui without a window or renderer and records what each frame submits, so tests can
 * search it and act on it. The wrappers pass item boxes and texts to the harness in g_active,
 * which files them in the lists of the frame being built. frame() publishes those lists once the
 * frame is rendered, and the queries read the published copy. Clicks, keys and gamepad buttons are
 * simulated by changing the input state and drawing further frames.
 */
#include "support/imgui_harness.h"

#include "ui/keyboard.h"

#include <algorithm>
#include <cstring>

namespace {

// Set at the end of the constructor and nulled by the destructor, so one harness should live at a
// time. While it is null the wrappers only forward the call.
ImGuiHarness* g_active = nullptr;

}  // namespace

// Dear ImGui 1.86 has no hook for item submission or text output, so the test programs link with
// --wrap for these symbols (see tests/CMakeLists.txt): every call from the widgets' object file reaches
// the functions below first, which tell the running harness and go on to the real function.
bool real_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags)
    __asm__("__real__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
// The labels spell out mangled signatures, in which the "j" is the unsigned id and the final "i"
// the flags. If a parameter type changes in Dear ImGui, both labels must change with it, or the
// __real_ name no longer resolves.
bool wrap_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags)
    __asm__("__wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
void real_render_text(ImVec2 pos, const char* text, const char* text_end, bool hide_after_hash)
    __asm__("__real__ZN5ImGui10RenderTextE6ImVec2PKcS2_b");
void wrap_render_text(ImVec2 pos, const char* text, const char* text_end, bool hide_after_hash)
    __asm__("__wrap__ZN5ImGui10RenderTextE6ImVec2PKcS2_b");
void real_render_text_wrapped(ImVec2 pos, const char* text, const char* text_end, float wrap_width)
    __asm__("__real__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f");
void wrap_render_text_wrapped(ImVec2 pos, const char* text, const char* text_end, float wrap_width)
    __asm__("__wrap__ZN5ImGui17RenderTextWrappedE6ImVec2PKcS2_f");
void real_render_text_clipped(const ImVec2& pos_min, const ImVec2& pos_max, const char* text, const char* text_end,
                              const ImVec2* text_size, const ImVec2& align, const ImRect* clip_rect)
    __asm__("__real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect");
void wrap_render_text_clipped(const ImVec2& pos_min, const ImVec2& pos_max, const char* text, const char* text_end,
                              const ImVec2* text_size, const ImVec2& align, const ImRect* clip_rect)
    __asm__("__wrap__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect");
void real_render_text_ellipsis(ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x,
                               float ellipsis_max_x, const char* text, const char* text_end, const ImVec2* text_size)
    __asm__("__real__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_");
void wrap_render_text_ellipsis(ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x,
                               float ellipsis_max_x, const char* text, const char* text_end, const ImVec2* text_size)
    __asm__("__wrap__ZN5ImGui18RenderTextEllipsisEP10ImDrawListRK6ImVec2S4_ffPKcS6_PS3_");

bool wrap_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags) {
  if (g_active) {
    // Combines the flags as ItemAdd itself does, because the real call has not yet run and the
    // last item's data still describes the previous item.
    const ImGuiItemFlags item_flags = GImGui->CurrentItemFlags | flags;
    g_active->note_item(id, bb, (item_flags & ImGuiItemFlags_Disabled) != 0);
  }
  return real_item_add(bb, id, nav_bb, flags);
}

void wrap_render_text(ImVec2 pos, const char* text, const char* text_end, bool hide_after_hash) {
  if (g_active) {
    // Cuts the text where the label's hidden part begins: "Save##slot" is noted as "Save". Without
    // hiding, a null text_end means the text runs to its terminator.
    const char* end = hide_after_hash ? ImGui::FindRenderedTextEnd(text, text_end)
                                      : (text_end ? text_end : text + std::strlen(text));
    g_active->note_text(text, end, pos);
  }
  real_render_text(pos, text, text_end, hide_after_hash);
}

void wrap_render_text_wrapped(ImVec2 pos, const char* text, const char* text_end, float wrap_width) {
  if (g_active) g_active->note_text(text, text_end ? text_end : text + std::strlen(text), pos, wrap_width);
  real_render_text_wrapped(pos, text, text_end, wrap_width);
}

void wrap_render_text_clipped(const ImVec2& pos_min, const ImVec2& pos_max, const char* text, const char* text_end,
                              const ImVec2* text_size, const ImVec2& align, const ImRect* clip_rect) {
  if (g_active) {
    const ImRect frame(pos_min, pos_max);
    g_active->note_text(text, ImGui::FindRenderedTextEnd(text, text_end), pos_min, -1.0f, &frame, align, clip_rect);
  }
  real_render_text_clipped(pos_min, pos_max, text, text_end, text_size, align, clip_rect);
}

void wrap_render_text_ellipsis(ImDrawList* draw_list, const ImVec2& pos_min, const ImVec2& pos_max, float clip_max_x,
                               float ellipsis_max_x, const char* text, const char* text_end, const ImVec2* text_size) {
  // Notes the whole label even when the drawn one is shortened with an ellipsis, so tests can
  // match the full wording.
  if (g_active) g_active->note_text(text, ImGui::FindRenderedTextEnd(text, text_end), pos_min);
  real_render_text_ellipsis(draw_list, pos_min, pos_max, clip_max_x, ellipsis_max_x, text, text_end, text_size);
}

ImGuiHarness::ImGuiHarness(ImVec2 size) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = size;
  // A fixed step keeps timing the same on every machine: 60 frames make one second of ImGui time.
  io.DeltaTime = 1.0f / 60.0f;
  // The window navigates by keyboard; 1.86 wants every navigation key mapped for that.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Fetching the pixels builds the font atlas, which NewFrame requires. Nothing is uploaded, so
  // the texture id is just a non-null marker.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{1}));
  g_active = this;
}

ImGuiHarness::~ImGuiHarness() {
  g_active = nullptr;
  ImGui::DestroyContext(context_);
}

void ImGuiHarness::note_item(ImGuiID id, const ImRect& rect, bool disabled) {
  if (id != 0) {
    const bool seen = std::any_of(frame_items_.begin(), frame_items_.end(),
                                  [id](const HarnessItem& item) { return item.id == id; });
    // An id submitted twice in one frame is a clash, listed once however often it recurs. frame()
    // does not clear this list, so clashes from earlier frames stay. Id 0 is exempt, since items
    // without an id share it.
    if (seen && std::find(clashes_.begin(), clashes_.end(), id) == clashes_.end()) clashes_.push_back(id);
  }
  const ImGuiWindow* window = GImGui->CurrentWindow;
  const ImGuiTable* table = GImGui->CurrentTable;
  const bool header = table && (table->RowFlags & ImGuiTableRowFlags_Headers) != 0;
  frame_items_.push_back({id, rect, disabled, window ? window->Name : "", header});
}

void ImGuiHarness::note_text(const char* text, const char* end, ImVec2 pos, float wrap_width, const ImRect* frame,
                             ImVec2 align, const ImRect* clip) {
  // Also drops labels that are wholly hidden, such as "##list", whose visible end is their start.
  if (end <= text) return;
  ImGuiWindow* window = GImGui->CurrentWindow;
  // A wrapped text is read as one: the widgets break its lines themselves.
  std::string shown(text, end);
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  const ImVec2 size = ImGui::CalcTextSize(text, end, false, wrap_width > 0 ? wrap_width : -1.0f);
  ImVec2 at = pos;
  ImRect visible = window ? ImRect(window->DrawList->GetClipRectMin(), window->DrawList->GetClipRectMax())
                          : ImRect(ImVec2(-FLT_MAX, -FLT_MAX), ImVec2(FLT_MAX, FLT_MAX));
  if (frame) {  // as RenderTextClipped places it: aligned in the frame when it fits, else from its start
    // With align.x 0.5, a 40-wide text in a 100-wide frame moves right by 30. A 140-wide text
    // would give -20, so ImMax keeps it at the frame's start.
    at.x = ImMax(pos.x, pos.x + (frame->GetWidth() - size.x) * align.x);
    at.y = ImMax(pos.y, pos.y + (frame->GetHeight() - size.y) * align.y);
    // Narrows the window's clip area further. The full clip keeps the result from turning inside
    // out when the two areas do not overlap.
    visible.ClipWithFull(clip ? *clip : *frame);
  }
  frame_texts_.push_back({std::move(shown), pos, window ? window->Name : "", ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), visible});
}

void ImGuiHarness::frame(const std::function<void()>& draw) {
  frame_items_.clear();
  frame_texts_.clear();
  // Input has to be in place before NewFrame, which turns it into clicks, key presses and
  // navigation.
  feed_gamepad(ImGui::GetIO(), &gamepad, gamepad_connected ? 1 : 0);
  keyboard_before_frame(ImGui::GetIO());
  ImGui::NewFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Fills the display, so it must stay behind when clicked, or it would cover other windows.
  ImGui::Begin("harness", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  draw();
  ImGui::End();
  ImGui::Render();
  // Published only after Render, so a query made inside draw() still sees the previous frame.
  items_ = frame_items_;
  texts_ = frame_texts_;
}

void ImGuiHarness::run(const std::function<void()>& draw, int frames) {
  for (int i = 0; i < frames; ++i) frame(draw);
}

bool ImGuiHarness::shows(std::string_view fragment) const {
  // Looks within one text at a time, so a phrase drawn by two calls is not found. Position and
  // clipping are not considered.
  return std::any_of(texts_.begin(), texts_.end(),
                     [fragment](const HarnessText& t) { return t.text.find(fragment) != std::string::npos; });
}

std::string ImGuiHarness::all_text() const {
  std::string out;
  // One line per text, in drawing order; note_text has already turned inner line breaks into
  // spaces.
  for (const HarnessText& t : texts_) out += t.text + "\n";
  return out;
}

const HarnessItem* ImGuiHarness::item_under_text(std::string_view label, Search where) const {
  auto text = std::find_if(texts_.begin(), texts_.end(), [&](const HarnessText& t) {
    // Dear ImGui names pop-up windows "##Popup_..." and combo lists "##Combo_...".
    return t.text == label && (where == anywhere || t.window.starts_with("##"));
  });
  if (text == texts_.end()) return nullptr;
  // One pixel inside the text's start, to keep off the edge of the item's box.
  const ImVec2 point{text->pos.x + 1.0f, text->pos.y + 1.0f};
  const HarnessItem* best = nullptr;
  for (const HarnessItem& item : items_) {
    if (item.id == 0 || item.window != text->window || !item.rect.Contains(point)) continue;
    // The smallest box wins: a 60 by 20 button (1200) beats the 200 by 100 area (20000) around it.
    // The returned pointer goes into items_ and is invalid after the next frame().
    if (!best || item.rect.GetArea() < best->rect.GetArea()) best = &item;
  }
  return best;
}

bool ImGuiHarness::click_text(std::string_view label, const std::function<void()>& draw, Search where) {
  const HarnessItem* item = item_under_text(label, where);
  if (!item) return false;
  ImGuiIO& io = ImGui::GetIO();
  // Read before frame() replaces the items. The first frame only hovers, the next two press and
  // release, and the last shows the outcome. True means an item was found, even a disabled one,
  // not that it reacted.
  io.MousePos = item->rect.GetCenter();
  frame(draw);
  io.MouseDown[0] = true;
  frame(draw);
  io.MouseDown[0] = false;
  frame(draw);
  frame(draw);
  return true;
}

void ImGuiHarness::press_key(ImGuiKey key, const std::function<void()>& draw, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  // Held for exactly one frame. The two frames after the release let keyboard navigation, which
  // applies a move on the frame after the request, settle before the test looks.
  io.KeysDown[io.KeyMap[key]] = true;
  frame(draw);
  io.KeysDown[io.KeyMap[key]] = false;
  io.KeyShift = false;
  frame(draw);
  frame(draw);
}

void ImGuiHarness::press_button(GamepadButton button, const std::function<void()>& draw) {
  // Stays connected afterwards, so later frames still report a gamepad. The button reaches ImGui
  // through feed_gamepad in frame().
  gamepad_connected = true;
  gamepad.buttons[button] = 1;
  frame(draw);
  gamepad.buttons[button] = 0;
  frame(draw);
  frame(draw);
}

// Combo lists, menus and modals are on this stack too, so they also count as open.
bool ImGuiHarness::popup_open() const { return GImGui->OpenPopupStack.Size > 0; }
