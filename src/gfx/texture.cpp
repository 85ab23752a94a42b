/*
 * Copies an Image's pixels into an OpenGL texture; the returned struct has no destructor, so its
 * holder must call free_texture.
 */
#include "gfx/texture.h"

#include <GL/gl.h>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

Texture upload_texture(const Image& image) {
  if (image.empty()) return {};
  Texture texture;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return {};
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded, and the default minifying filter wants mipmaps, which would leave
  // the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  texture.id = id;
  texture.width = image.width;
  texture.height = image.height;
  return texture;
}

void free_texture(Texture& texture) {
  if (texture.id == 0) return;
  GLuint id = texture.id;
  glDeleteTextures(1, &id);
  // Zeroing the id makes a second call do nothing.
  texture = {};
}
