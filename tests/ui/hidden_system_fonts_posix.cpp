// fontconfig reads its configuration once per process: an empty one is loaded in its place, and the
// machine's own again at the end.
#include "hidden_system_fonts.h"

#include <fontconfig/fontconfig.h>

HiddenSystemFonts::HiddenSystemFonts() {
  write_text_file(folder_ / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  config_.emplace("FONTCONFIG_FILE", folder_ / "fonts.conf");
  hidden_ = FcInitReinitialize();
}

HiddenSystemFonts::~HiddenSystemFonts() {
  config_.reset();
  FcInitReinitialize();
}
