// The launcher's logo picture: the one built into the program, else logo-1024.png among the assets.
// The window's icon and header and the Steam pictures are made from it.
#pragma once

#include "gfx/image.h"

#include <filesystem>

// The 1024 x 1024 logo, or an empty image when neither source gives one.
Image load_logo_image(const std::filesystem::path& root);
// The 256 x 256 logo of the window's icon and header: the one built into the program at that size, else
// the picture above resized; empty when there is none.
Image load_window_logo_image(const std::filesystem::path& root);
