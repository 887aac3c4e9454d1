/*
 * Makes the textures the light and glow passes look things up in: a cube map that turns a
 * direction into its encoded unit vector, two empty mipmapped textures for the glow, and the sharp
 * and blurred cube maps read from image files. Each maker first checks the capabilities it needs
 * and leaves its names unset when they are missing. They all change texture bindings, and some the
 * active unit, so a caller must not count on its earlier bindings. Nothing here deletes the
 * textures; their names pass to the caller.
 */
#include "render/lookup_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "base/paths.h"
#include "model/image_file.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "scene/scene.h"

namespace dravik {

namespace {

// Maps [-1, 1] onto a byte: -1 gives 1, 0 gives 128 and 1 gives 255. The caller must stay in that
// range, as a larger value would not fit.
uint8_t encodeUnit(float c) { return static_cast<uint8_t>(static_cast<int>(127.0f * c + 128.0f)); }

// GL format of a TGA image's pixel bytes.
GLenum pixelFormat(const TgaImage& image) {
  switch (image.bitsPerPixel) {
    case 32: return GL_RGBA;
    case 24: return GL_RGB;
    default: return GL_LUMINANCE;
  }
}

// Makes sure glTexImage2D will not read past the pixels: a 64 x 64 image of 24 bits needs 12288
// bytes. A 16-bit image is refused, since pixelFormat has no case for it.
bool imageUsable(const TgaImage& image) {
  int bytes = image.bitsPerPixel / 8;
  if (image.width <= 0 || image.height <= 0) return false;
  if (bytes != 1 && bytes != 3 && bytes != 4) return false;
  return image.pixels.size() >= static_cast<size_t>(image.width) * image.height * bytes;
}

// The files stand in the GL's face order, +X, -X, +Y, -Y, +Z, -Z, because loadCubeSet adds the
// index to the first face's target. Thus "down" lands on +Y and "up" on -Y.
struct CubeSet {
  const char* files[6];
};

constexpr CubeSet kSharpSet = {{"data\\normal_east.tga", "data\\normal_west.tga",
                                "data\\normal_down.tga", "data\\normal_up.tga",
                                "data\\normal_north.tga", "data\\normal_south.tga"}};
constexpr CubeSet kBlurredSet = {{"data\\blurred_east.tga", "data\\blurred_west.tga",
                                  "data\\blurred_down.tga", "data\\blurred_up.tga",
                                  "data\\blurred_north.tga", "data\\blurred_south.tga"}};

// Reads the six images (stopping at the first failure; relative names under `folder`), uploads
// them as one cube map and returns its name.
unsigned loadCubeSet(const CubeSet& set, const std::string& folder, Platform& platform,
                     Log& log, const ArchiveSet* archives) {
  TgaImage images[6];
  bool complete = true;
  for (int f = 0; f < 6 && complete; ++f) {
    bool read = readTextureFile(set.files[f], images[f], log, folder).ok();
    // The archive is tried when the file cannot be read; a file that reads but fails imageUsable
    // ends the loop without a second try.
    if (!read && archives)
      read = readArchivedTexture(*archives, archiveEntryName(set.files[f]), images[f], log).ok();
    complete = read && imageUsable(images[f]);
    if (!complete) images[f].release();
  }
  // Loading goes on after the message. If the third image fails, the first two faces keep their
  // pictures and the other four turn black.
  if (!complete) platform.messageBox("couldn't find cubemap texture", "Dravik Startup");

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Just level 0 is uploaded, and the default minifying filter wants mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // The east image decides the internal format of all six faces.
  GLint internalFormat = images[0].bitsPerPixel == 24 ? 3 : 4;
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Rows are packed without padding. A 24-bit row of 5 pixels is 15 bytes, which the GL would step
  // over as 16 at an alignment of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int f = 0; f < 6; ++f) {
    GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
    if (!images[f].empty()) {
      glTexImage2D(target, 0, internalFormat, images[f].width, images[f].height, 0,
                   pixelFormat(images[f]), GL_UNSIGNED_BYTE, images[f].pixels.data());
    } else {
      // A face whose image is missing stays dark, the size of the east face when there is one.
      int side = images[0].empty() ? 1 : images[0].width;
      // A cube map is complete when its faces are square and of one size, hence the east width.
      // Without an east image no later one was read, so all six are 1 x 1.
      std::vector<uint8_t> black(static_cast<size_t>(side) * side * 4, 0);
      glTexImage2D(target, 0, internalFormat, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   black.data());
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return texture;
}

}  // namespace

// Stores the direction through each texel's centre, three bytes per texel, row by row. With size
// 4, s runs over -0.75, -0.25, 0.25 and 0.75.
std::vector<uint8_t> normalisationFaceTexels(int face, int size) {
  std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 3);
  uint8_t* out = texels.data();
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      float s = (static_cast<float>(i) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
      float t = (static_cast<float>(j) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
      float v[3];
      // The inverse of the GL's cube-map face selection: the face's own axis is fixed at 1 or -1
      // and s and t fill the others. Changing a sign would make lookups return the wrong
      // direction. At s = t = 0, face 0 gives (1, 0, 0), stored as 255, 128, 128.
      switch (face) {
        case 0: v[0] = 1; v[1] = -t; v[2] = -s; break;
        case 1: v[0] = -1; v[1] = -t; v[2] = s; break;
        case 2: v[0] = s; v[1] = 1; v[2] = t; break;
        case 3: v[0] = s; v[1] = -1; v[2] = -t; break;
        case 4: v[0] = s; v[1] = -t; v[2] = 1; break;
        default: v[0] = -s; v[1] = -t; v[2] = -1; break;
      }
      // One component is 1 or -1, so the length is at least 1 and the division is sound.
      float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (float c : v) *out++ = encodeUnit(c / length);
    }
  }
  return texels;
}

// The cube map stays bound on unit 1, and unit 0 is active again on return. The result is 0 when a
// capability is missing.
unsigned makeNormalisationCubeMap(const GlCaps& caps) {
  if (!caps.hasDot3 || !caps.hasCubeMap || !caps.hasMultitexture) return 0;
  caps.glActiveTextureARB(GL_TEXTURE1_ARB);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  try {
    for (int f = 0; f < 6; ++f) {
      std::vector<uint8_t> texels = normalisationFaceTexels(f, kNormalisationCubeSize);
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB8, kNormalisationCubeSize,
                   kNormalisationCubeSize, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    }
  } catch (const std::bad_alloc&) {
    std::exit(1);  // no memory for 48 KiB at start-up: nothing sensible can follow
  }
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  return texture;
}

void makeGlowTextures(const GlCaps& caps, LookupTextures& textures) {
  if (!caps.hasTexEnvCombine || !caps.hasMultitexture) return;
  glEnable(GL_TEXTURE_2D);
  // The size decides at the end of the loop which name is set, so the two constants must differ.
  for (int size : {kGlowFrameSize, kGlowBlurSize}) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Set so that each later write to level 0 also rebuilds the smaller levels, which the
    // minifying filter below reads.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    // Null data reserves storage alone; the contents are undefined until something is copied in.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    (size == kGlowFrameSize ? textures.glowFrame : textures.glowBlur) = texture;
  }
}

LightCubeMaps loadLightCubeMaps(const GlCaps& caps, const SceneSettings& scene, Platform& platform,
                                Log& log, const ArchiveSet* archives) {
  LightCubeMaps maps;
  if (!caps.hasCubeMap) return maps;
  bool wanted = false;
  // Without a light whose cubeMap is 1 no file is read, so a scene that does not use the pictures
  // never brings up the message about missing ones.
  for (const Light& light : scene.lights) wanted = wanted || light.cubeMap == 1;
  if (!wanted) return maps;

  maps.sharp = loadCubeSet(kSharpSet, scene.sceneFolder, platform, log, archives);
  // The sharp map was bound on whichever unit was active; the blurred one goes to unit 0, which
  // stays active.
  if (caps.hasMultitexture) caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  maps.blurred = loadCubeSet(kBlurredSet, scene.sceneFolder, platform, log, archives);
  return maps;
}

}  // namespace dravik
