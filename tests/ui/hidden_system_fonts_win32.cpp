// Windows' fonts folder is the machine's: nothing is hidden.
#include "hidden_system_fonts.h"

HiddenSystemFonts::HiddenSystemFonts() = default;
HiddenSystemFonts::~HiddenSystemFonts() = default;
