// The launcher's own version, as --version prints it and the Updates page shows it: the project's
// version, or the one a release build is configured with (KORVO_VERSION_OVERRIDE).
#pragma once

extern const char* const launcher_version;
