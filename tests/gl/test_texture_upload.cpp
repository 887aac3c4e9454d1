// Texture uploads on a real (headless) GL: what the GL holds after the diffuse, specular and
// normal uploads, level by level, and Bob's textures as the renderer's table makes them from the
// images the model keeps.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "gl/gl_test_context.h"
#include "model/material_textures.h"
#include "model/normal_map.h"
#include "model/tga.h"
#include "render/gl_caps.h"
#include "render/gl_resources.h"
#include "scratch_dir.h"
#include "render/texture_upload.h"
#include "test_paths.h"

namespace dravik {
namespace {

using Bytes = std::vector<uint8_t>;

class TextureUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ctx.ok()) << ctx.error(); }

  static int levelParameter(unsigned texture, int level, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
  }
  static Bytes levelTexels(unsigned texture, int level, GLenum format, int channels) {
    const int w = levelParameter(texture, level, GL_TEXTURE_WIDTH);
    const int h = levelParameter(texture, level, GL_TEXTURE_HEIGHT);
    Bytes out(size_t(w) * h * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  static int minFilter(unsigned texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    return value;
  }

  test::GlTestContext ctx{16, 16};
};

TEST_F(TextureUploadTest, ColourMapsKeepTheirTexelsAndGetMipLevels) {
  // 2 x 2 RGB rows are six bytes: the upload must not assume four-byte rows.
  const Bytes rgb{10, 20, 30, 50, 60, 70, 90, 100, 110, 130, 140, 150};
  TgaImage image;
  image.width = image.height = 2;
  image.bitsPerPixel = 24;
  image.pixels = rgb;
  unsigned texture = uploadColorTexture(image);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(minFilter(texture), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(levelTexels(texture, 0, GL_RGB, 3), rgb);
  EXPECT_EQ(levelParameter(texture, 1, GL_TEXTURE_WIDTH), 1);
  const Bytes mean = levelTexels(texture, 1, GL_RGB, 3);
  EXPECT_NEAR(mean[0], 70, 1);
  EXPECT_NEAR(mean[2], 90, 1);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);  // put back as found

  image.bitsPerPixel = 32;
  image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned rgba = uploadColorTexture(image);
  EXPECT_EQ(levelTexels(rgba, 0, GL_RGBA, 4), image.pixels);

  image.bitsPerPixel = 8;  // grey maps (a grey specular map) read as luminance
  image.pixels = {0, 100, 200, 255};
  unsigned grey = uploadColorTexture(image);
  EXPECT_EQ(levelTexels(grey, 0, GL_LUMINANCE, 1), image.pixels);

  image.bitsPerPixel = 16;  // another depth: a name, no image
  image.pixels = Bytes(8, 1);
  unsigned none = uploadColorTexture(image);
  EXPECT_NE(none, 0u);
  EXPECT_EQ(levelParameter(none, 0, GL_TEXTURE_WIDTH), 0);

  for (unsigned* t : {&texture, &rgba, &grey, &none}) {
    const unsigned name = *t;
    deleteTexture(*t);
    EXPECT_EQ(*t, 0u);
    EXPECT_FALSE(glIsTexture(name));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUploadTest, NormalTextureLevelsAreHalvedNormalsDownToOneTexel) {
  struct Case {
    int width, height;
    std::vector<std::pair<int, int>> sizes;
  } cases[] = {
      {4, 2, {{4, 2}, {2, 1}, {1, 1}}},
      {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
      {3, 5, {{3, 5}, {1, 2}, {1, 1}}},
  };
  for (const Case& c : cases) {
    NormalTexture normals;
    normals.width = c.width;
    normals.height = c.height;
    for (int i = 0; i < c.width * c.height; ++i)
      normals.texels.insert(normals.texels.end(),
                            {uint8_t(128 + 20 * (i % 5)), uint8_t(100 + 7 * i), 230, uint8_t(i)});
    unsigned texture = uploadNormalTexture(normals);
    EXPECT_EQ(minFilter(texture), GL_LINEAR_MIPMAP_LINEAR);
    Bytes expected = normals.texels;
    for (size_t level = 0; level < c.sizes.size(); ++level) {
      const auto [w, h] = c.sizes[level];
      EXPECT_EQ(levelParameter(texture, int(level), GL_TEXTURE_WIDTH), w) << c.width << "x" << c.height;
      EXPECT_EQ(levelParameter(texture, int(level), GL_TEXTURE_HEIGHT), h);
      EXPECT_EQ(levelTexels(texture, int(level), GL_RGBA, 4), expected) << "level " << level;
      if (level + 1 < c.sizes.size()) expected = halveNormalMap(w, h, expected.data());
    }
    EXPECT_EQ(levelParameter(texture, int(c.sizes.size()), GL_TEXTURE_WIDTH), 0);
    deleteTexture(texture);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUploadTest, BobUploadsItsMapsAndTheBodyNormalTexture) {
  REQUIRE_TESTDATA();
  const std::string folder = test::testdataFile("md5/bob") + "/";
  ModelEnvironment env;
  Model bob(env);
  bob.meshes.resize(3);
  const char* shaders[] = {"guard1_body.png", "guard1_face.png", "guard1_helmet.png"};
  for (int m = 0; m < 3; ++m) bob.loadMaterialTextures((folder + shaders[m]).c_str(), m);

  const Mesh& body = bob.meshes[0];
  ASSERT_EQ(body.hasDiffuse, 1);
  ASSERT_EQ(body.hasHeight, 1);
  GlResources resources;
  const std::vector<MeshTextures> first = resources.meshTextures(bob);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(levelParameter(first[0].diffuse, 0, GL_TEXTURE_WIDTH) > 0, true);
  // The normal texture holds exactly the texels built from guard1_body_h.tga, 256 x 256, and
  // eight halved levels below.
  TgaImage height;
  ASSERT_TRUE(readTga(folder + "guard1_body_h.tga", height, test::unreadLog()).ok());
  NormalTexture expected;
  ASSERT_TRUE(buildNormalTexture(&height, nullptr, &body.diffuseImage, expected));
  EXPECT_EQ(levelTexels(first[0].normal, 0, GL_RGBA, 4), expected.texels);
  EXPECT_EQ(levelParameter(first[0].normal, 8, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(first[1].normal, 0u);  // the face has no height or normal map
  EXPECT_NE(first[1].diffuse, 0u);
  EXPECT_NE(first[2].specular, 0u);
  // Met again with the same images, nothing is made anew.
  const std::vector<MeshTextures> again = resources.meshTextures(bob);
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(again[m].diffuse, first[m].diffuse) << m;
    EXPECT_EQ(again[m].normal, first[m].normal) << m;
    EXPECT_EQ(again[m].specular, first[m].specular) << m;
  }

  // Loading another material into the body replaces its textures, and only its.
  bob.loadMaterialTextures((folder + "guard1_face.png").c_str(), 0);
  const std::vector<MeshTextures> replaced = resources.meshTextures(bob);
  EXPECT_FALSE(glIsTexture(first[0].normal));
  EXPECT_EQ(replaced[0].normal, 0u);
  EXPECT_NE(replaced[0].diffuse, 0u);
  EXPECT_TRUE(first[0].diffuse == replaced[0].diffuse || !glIsTexture(first[0].diffuse));
  EXPECT_EQ(replaced[1].diffuse, first[1].diffuse);
  EXPECT_EQ(replaced[2].specular, first[2].specular);

  // An unloaded model has no textures left, and the table holds no name of it.
  bob.unload();
  EXPECT_TRUE(resources.meshTextures(bob).empty());
  for (const std::vector<MeshTextures>* set : {&first, &replaced})
    for (const MeshTextures& t : *set)
      for (unsigned name : {t.diffuse, t.normal, t.specular})
        if (name != 0) EXPECT_FALSE(glIsTexture(name)) << name;
  EXPECT_TRUE(resources.ownedTextureNames().empty());
  resources.release(GlCaps{});
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace dravik
