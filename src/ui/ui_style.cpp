/*
 * Holds the one shared UiFonts, created with null fonts on first use.
 */
#include "ui/ui_style.h"

UiFonts& ui_fonts() {
  static UiFonts fonts;
  return fonts;
}
