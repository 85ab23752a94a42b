// The fonts and colours every page draws with. The window fills the fonts when it loads them; a page
// that runs before that (the headless page harness) gets Dear ImGui's default font.
#pragma once

struct ImFont;

struct UiFonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* title = nullptr;
};
UiFonts& ui_fonts();

struct UiColour {
  float r, g, b, a;
};
// Gold, for section headings and the status line.
inline constexpr UiColour accent_colour{0.839f, 0.635f, 0.263f, 1.0f};
// Warm grey, for notes.
inline constexpr UiColour muted_colour{0.62f, 0.60f, 0.57f, 1.0f};
// A light red that reads on the dark panels, for failures (the status line's and a page's last one).
inline constexpr UiColour error_colour{0.94f, 0.40f, 0.36f, 1.0f};
