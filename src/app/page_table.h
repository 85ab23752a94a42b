// The eight tabs of the window, in tab order, each with the function that draws its page.
#pragma once

#include <array>

struct PageContext;

struct PageEntry {
  const char* name;
  void (*draw)(PageContext&);
};

extern const std::array<PageEntry, 8> pages;
