// Resizing an Image (stb_image_resize, sRGB-aware filtering with straight alpha).
#pragma once

#include "gfx/image.h"

// The picture scaled to width x height (its shape is not kept); empty when the source is empty or a
// size is not positive.
Image resize_image(const Image& source, int width, int height);
