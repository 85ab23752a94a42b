// Hides the system's fonts from find_system_font for the lifetime of the object, and shows them again
// afterwards, so that a test of the fallbacks leaves the next test the machine's fonts.
#pragma once

#include "support/test_support.h"

#include <optional>

class HiddenSystemFonts {
 public:
  HiddenSystemFonts();
  ~HiddenSystemFonts();
  HiddenSystemFonts(const HiddenSystemFonts&) = delete;
  HiddenSystemFonts& operator=(const HiddenSystemFonts&) = delete;
  // False where the fonts cannot be hidden from one test (the fonts folder of Windows).
  bool hidden() const { return hidden_; }

 private:
  TempFolder folder_;
  std::optional<ScopedEnv> config_;
  bool hidden_ = false;
};
