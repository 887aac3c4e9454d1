#include "render/texture_upload.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

namespace dravik {

namespace {

// Tightly packed rows: an RGB row of odd width is not a multiple of four bytes.
class PackedUnpack {
 public:
  PackedUnpack() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~PackedUnpack() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

 private:
  GLint saved_ = 4;
};

unsigned newMipmappedTexture() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  return texture;
}

}  // namespace

unsigned uploadColorTexture(const TgaImage& image) {
  const unsigned texture = newMipmappedTexture();
  GLint components = 0;
  GLenum format = 0;
  switch (image.bitsPerPixel) {
    case 24: components = 3; format = GL_RGB; break;
    case 32: components = 4; format = GL_RGBA; break;
    case 8: components = 1; format = GL_LUMINANCE; break;
    default: return texture;
  }
  const size_t expected = size_t(image.width > 0 ? image.width : 0) *
                          size_t(image.height > 0 ? image.height : 0) * (image.bitsPerPixel / 8u);
  if (expected == 0 || image.pixels.size() != expected) return texture;
  PackedUnpack packed;
  // The mipmap builder uploads every level, the first included (scaled to powers of two where
  // the sides are not). Only when it fails is the image uploaded as it is, so the texture still
  // has a picture.
  if (gluBuild2DMipmaps(GL_TEXTURE_2D, components, image.width, image.height, format,
                        GL_UNSIGNED_BYTE, image.pixels.data()) != 0)
    glTexImage2D(GL_TEXTURE_2D, 0, components, image.width, image.height, 0, format,
                 GL_UNSIGNED_BYTE, image.pixels.data());
  return texture;
}

unsigned uploadNormalTexture(const NormalTexture& normals) {
  const unsigned texture = newMipmappedTexture();
  if (normals.width <= 0 || normals.height <= 0 ||
      normals.texels.size() != size_t(normals.width) * size_t(normals.height) * 4)
    return texture;
  PackedUnpack packed;
  glTexImage2D(GL_TEXTURE_2D, 0, 4, normals.width, normals.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               normals.texels.data());
  int w = normals.width, h = normals.height;
  std::vector<uint8_t> level;
  const uint8_t* previous = normals.texels.data();
  for (int n = 1; w > 1 || h > 1; ++n) {
    level = halveNormalMap(w, h, previous);
    previous = level.data();
    w = w / 2 > 0 ? w / 2 : 1;
    h = h / 2 > 0 ? h / 2 : 1;
    glTexImage2D(GL_TEXTURE_2D, n, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
  }
  return texture;
}

bool deleteTexture(unsigned& texture) {
  if (texture == 0) return false;
  GLuint name = texture;
  glDeleteTextures(1, &name);
  texture = 0;
  return true;
}

void settleDeletedTextures() { glFinish(); }

}  // namespace dravik
