// Resizing an Image with stb_image_resize, straight alpha weighted so edges against transparency do not darken.
#pragma once

#include "gfx/image.h"

// The picture scaled to width x height (its shape is not kept), filtered in sRGB (the window's textures);
// empty when the source is empty or a size is not positive.
Image resize_image(const Image& source, int width, int height);
// The same filtered on the stored values as they are (the drawing operations of image_ops.h).
Image resize_image_linear(const Image& source, int width, int height);
