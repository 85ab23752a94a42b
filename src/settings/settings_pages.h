// The "Graphics" and "Game" tabs: one settings row per setting, grouped under headings, and a
// "Restore defaults" button per tab. The choices each row offers are built by the plain functions below,
// so they can be checked without drawing.
#pragma once

#include "ui/widgets.h"

#include <span>
#include <string>
#include <vector>

class SettingsStore;
struct PageContext;

// "0" (the system chooses), then one choice per monitor numbered from 1: "1 (primary)  NAME", "2  NAME"...
std::vector<SettingOption> monitor_options(std::span<const std::string> monitor_names);
// The disc's five languages, then every text pack by its name (value and label alike).
std::vector<SettingOption> language_options(std::span<const std::string> text_packs);

// The keys each tab's "Restore defaults" resets.
std::span<const char* const> graphics_page_keys();
std::span<const char* const> game_page_keys();
// Sets each key to its default, then saves once (reporting on the status line).
void restore_defaults(SettingsStore& settings, std::span<const char* const> keys);

void draw_graphics_page(PageContext& context);
void draw_game_page(PageContext& context);
