#include "ui/keyboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace {

// A Tab step whose result the next frame applies; a step that lands on a disabled item goes on from it.
struct TabStep {
  int direction = 0;      // +1 forward, -1 back, 0 none pending
  ImGuiID landing = 0;    // the item the pending step lands on
  bool landing_disabled = false;
  int skips = 0;          // disabled items stepped over in a row: a window of disabled items ends it
  bool nav_id_seen = false;  // the focused item was drawn in the last frame
};

TabStep step;
constexpr int max_skips = 64;

std::vector<int> noted_presses;  // since the last frame
std::vector<ImGuiID> sliders_seen, sliders_this_frame;  // the sliders of the last frame and of this one
std::vector<int> held_for_a_frame;  // released already, shown down for one frame

// Releases the keys held for the last frame, then holds down those pressed and released since.
void hold_quick_presses(ImGuiIO& io) {
  for (int key : held_for_a_frame) io.KeysDown[key] = false;
  held_for_a_frame.clear();
  for (int key : noted_presses)
    if (!io.KeysDown[key]) {
      io.KeysDown[key] = true;
      held_for_a_frame.push_back(key);
    }
  noted_presses.clear();
}

bool pressed_now(const ImGuiIO& io, int key) {
  // Before NewFrame the durations still describe the previous frame.
  return key >= 0 && io.KeysDown[key] && io.KeysDownDuration[key] < 0.0f;
}

void submit_step(int direction) {
  ImGuiContext& g = *GImGui;
  // With no item focused in this window's items, forward starts at the first and back at the last.
  g.NavTabbingDir = direction < 0 ? -1 : (g.NavId != 0 && step.nav_id_seen) ? +1 : 0;
  ImGui::NavMoveRequestSubmit(ImGuiDir_None, direction < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                              ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  g.NavTabbingResultFirst.Clear();
  g.NavTabbingCounter = -1;
  step.direction = direction;
}

}  // namespace

void keyboard_note_press(int key) {
  if (key >= 0 && key < int(IM_ARRAYSIZE(ImGuiIO::KeysDown))) noted_presses.push_back(key);
}

void keyboard_before_frame(ImGuiIO& io) {
  hold_quick_presses(io);
  sliders_seen.swap(sliders_this_frame);
  sliders_this_frame.clear();
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) return;
  const int enter = io.KeyMap[ImGuiKey_Enter], keypad_enter = io.KeyMap[ImGuiKey_KeyPadEnter];
  const bool down = (enter >= 0 && io.KeysDown[enter]) || (keypad_enter >= 0 && io.KeysDown[keypad_enter]);
  if (!down) return;
  ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0) return;  // a text field being edited takes Enter itself
  // On a focused slider Enter would start typing a number; only Ctrl+Enter does.
  if (g.NavId != 0 && std::find(sliders_seen.begin(), sliders_seen.end(), g.NavId) != sliders_seen.end()) {
    if (!io.KeyCtrl) {
      if (enter >= 0) io.KeysDown[enter] = false;
      if (keypad_enter >= 0) io.KeysDown[keypad_enter] = false;
    }
    return;
  }
  if ((pressed_now(io, enter) || pressed_now(io, keypad_enter)) && g.NavDisableHighlight) {
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    const bool in_modal = g.NavWindow && (g.NavWindow->Flags & ImGuiWindowFlags_Modal);
    if (!in_modal) return;  // this press only shows where the focus is
  }
  io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void keyboard_in_frame() {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* panel = g.CurrentWindow;
  const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  // A step that landed on a disabled item goes on in the same direction.
  if (step.direction != 0 && step.landing_disabled && g.NavId == step.landing && step.skips < max_skips) {
    ++step.skips;
    submit_step(step.direction);
    return;
  }
  step.direction = 0;
  step.skips = 0;

  const ImGuiIO& io = g.IO;
  const int tab = io.KeyMap[ImGuiKey_Tab];
  if (tab < 0 || !ImGui::IsKeyPressed(tab, true) || io.KeyCtrl || io.KeyAlt) return;
  if (g.ActiveId != 0 && ImGui::IsActiveIdUsingKey(ImGuiKey_Tab)) return;
  if (g.NavMoveDir != ImGuiDir_None) return;  // an arrow key moves this frame
  // Outside pop-ups every item of the panel takes part, whichever window had the focus.
  if (!popup_open && (!g.NavWindow || g.NavWindow->RootWindowForNav != panel->RootWindowForNav)) {
    g.NavWindow = panel;
    step.nav_id_seen = false;
  }
  if (!g.NavWindow) return;
  submit_step(io.KeyShift ? -1 : +1);
}

void keyboard_after_frame() {
  ImGuiContext& g = *GImGui;
  step.nav_id_seen = g.NavIdIsAlive;
  if (step.direction == 0 || !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) return;
  // The same choice NavMoveRequestApplyResult makes in the next frame.
  const bool wraps = (g.NavTabbingCounter == 1 || g.NavTabbingDir == 0) && g.NavTabbingResultFirst.ID != 0;
  ImGuiNavItemData& result = wraps ? g.NavTabbingResultFirst : g.NavMoveResultLocal;
  // A step focuses an item; it does not start typing into a slider as Dear ImGui's own tabbing does.
  g.NavTabbingResultFirst.InFlags &= ~ImGuiItemFlags_Inputable;
  g.NavMoveResultLocal.InFlags &= ~ImGuiItemFlags_Inputable;
  step.landing = result.ID;
  // Disabled items are stepped over, and so are those marked as no stop (headers that do nothing).
  step.landing_disabled = result.ID != 0 && (result.InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoTabStop));
}

bool keyboard_busy() { return step.direction != 0; }

bool slider_keys(int& value, int min, int max, int step_size) {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  sliders_this_frame.push_back(id);
  if (id == 0 || g.NavId != id || g.ActiveId == id || g.NavDisableHighlight) return false;
  auto test = [](ImGuiNavInput input) { return ImGui::IsNavInputTest(input, ImGuiInputReadMode_RepeatFast); };
  int direction = 0;
  if (test(ImGuiNavInput_KeyLeft_) || test(ImGuiNavInput_DpadLeft) || test(ImGuiNavInput_LStickLeft)) direction = -1;
  else if (test(ImGuiNavInput_KeyRight_) || test(ImGuiNavInput_DpadRight) || test(ImGuiNavInput_LStickRight)) direction = +1;
  if (direction == 0) return false;
  // The press moves the value, not the focus.
  if (g.NavMoveDir == ImGuiDir_Left || g.NavMoveDir == ImGuiDir_Right) ImGui::NavMoveRequestCancel();
  const int stepped = std::clamp(value + direction * step_size, min, max);
  if (stepped == value) return false;
  value = stepped;
  return true;
}
