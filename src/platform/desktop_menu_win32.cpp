#include "platform/desktop_menu.h"

// Windows has its own Start menu entries, made by whoever unpacks the launcher: nothing is offered here.
bool applications_menu_offered() { return false; }

bool applications_menu_has_entry() { return false; }

std::string add_to_applications_menu(const std::filesystem::path&, std::string_view) {
  return "The applications menu entry is made on Linux only.";
}

std::string remove_from_applications_menu() { return "The applications menu entry is made on Linux only."; }

bool refresh_moved_applications_menu_entry(const std::filesystem::path&, std::string_view) { return false; }
