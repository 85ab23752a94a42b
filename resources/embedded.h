// The files compiled into the program: the 1024 x 1024 logo and the same logo at 256 x 256 for the
// window (PNG), and the Cinzel title font (TrueType).
// The bytes live for the whole run; nothing needs freeing.
#pragma once

#include <string_view>

std::string_view logo_resource();
std::string_view logo_small_resource();
std::string_view cinzel_resource();
