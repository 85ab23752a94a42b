// Images on the graphics card: uploading an Image to an OpenGL texture and freeing it again. Needs a
// current OpenGL context (the window's); the rest of gfx needs none.
#pragma once

#include "gfx/image.h"

struct Texture {
  unsigned id = 0;  // the OpenGL texture name, 0 = none
  int width = 0;
  int height = 0;
  bool loaded() const { return id != 0; }
};

// The picture as an RGBA texture with bilinear filtering; an empty Texture for an empty image.
Texture upload_texture(const Image& image);
// Deletes the texture (a Texture that was never loaded is left alone).
void free_texture(Texture& texture);
