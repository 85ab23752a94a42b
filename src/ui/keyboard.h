// What the keyboard does beyond this Dear ImGui's navigation: Enter and keypad Enter press the focused
// item, and Tab / Shift+Tab step through every item of the window in reading order (header, tabs,
// page, across its child regions), skipping disabled ones and scrolling the item into view.
#pragma once

struct ImGuiIO;

// A key press as the window system reports it (the key's index in io.KeysDown). A press and its release
// that arrive between two frames would leave no trace in this Dear ImGui; a noted press is held down
// for the next frame.
void keyboard_note_press(int key);
// Between the backend's frame start and ImGui::NewFrame(): holds the noted presses down, maps Enter to the "activate" input. With the
// focus hidden (the mouse was used last) Enter first shows it, except in a modal pop-up, whose focused
// (first) button it presses at once.
void keyboard_before_frame(ImGuiIO& io);
// At the start of the window's main panel, before any item: turns a Tab press into a step to the next
// or previous item.
void keyboard_in_frame();
// After the panel's last item (pop-ups included): keeps what the step found for the next frame.
void keyboard_after_frame();
// True while a step is still going on (it skips a disabled item in the next frame).
bool keyboard_busy();

// Right after a slider: while it has the focus (and is not dragged or typed into), Left / Right, the
// D-pad and the stick step its value by `step` at once, in place of moving the focus; true when the
// value changed. Enter does not turn a focused slider into a text field (Ctrl+Enter does).
bool slider_keys(int& value, int min, int max, int step);
