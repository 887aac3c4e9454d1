// Material textures: the file names tried for each role, which file wins, the normal texels and
// their alpha, the normal mip step, the once-per-run texture chooser, and Bob's real textures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "base/paths.h"
#include "model/material_textures.h"
#include "model/normal_map.h"
#include "model/tga.h"
#include "platform/platform.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using TempDir = test::ScratchDir;

// A 16-bit true-colour TGA, which the reader takes but no texture role can use.
void write16BitTga(const std::string& file) {
  // The 18 zero bytes are a TGA header. Only the fields set below differ from zero: byte 2 is the
  // image type (2, uncompressed true colour), bytes 12 and 14 are the low bytes of width and
  // height, and byte 16 is the depth.
  Bytes f(18, 0);
  f[2] = 2;
  f[12] = 1;
  f[14] = 1;
  f[16] = 16;
  // One pixel of 16 bits, which is all the data a 1 x 1 image of this depth needs.
  f.insert(f.end(), {0x12, 0x34});
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(f.data()), f.size());
}

// A one-mesh model that reads textures without a GL context or chooser.
struct OneMeshModel {
  // Declared before the model because members are built in declaration order and the model is
  // constructed from it. The model sees later changes to this environment, so tests may connect a
  // platform or set a base path after construction.
  ModelEnvironment env;
  Model model{env};
  explicit OneMeshModel(int meshes = 1) {
    model.meshes.resize(meshes);
  }
  Mesh& mesh(int i = 0) { return model.meshes[i]; }
};

// ---- candidate names -----------------------------------------------------------------------

TEST(MaterialCandidates, NamesTriedForEachRole) {
  // A name without the extension gets ".tga" added. Some candidates put the suffix after the whole
  // stem, others after the stem less its last two characters: "skin" gives both "skin_s" and
  // "sk_s".
  const MaterialCandidates bare = materialCandidates("models/skin");
  EXPECT_EQ(bare.base, "models/skin.tga");
  EXPECT_EQ(bare.diffuse,
            (std::vector<std::string>{"models/skin.tga", "models/skin_d.tga", "models/skin_df.tga"}));
  EXPECT_EQ(bare.specular,
            (std::vector<std::string>{"models/sk_s.tga", "models/skin_s.tga", "models/skin_sp.tga"}));
  EXPECT_EQ(bare.localNormals,
            (std::vector<std::string>{"models/sk_local.tga", "models/skin_local.tga"}));
  EXPECT_EQ(bare.height, (std::vector<std::string>{
                             "models/skin_b.tga", "models/skin_h.tga", "models/sk_h.tga",
                             "models/sk_b.tga", "models/sk_bmp.tga", "models/skin_bmp.tga",
                             "models/skin_add.tga"}));

  // Here the two-character cut pays off: "skin_d" loses "_d", so the first specular name is
  // "skin_s.tga" and the first local normal name "skin_local.tga". The uncut stem still comes
  // first for height maps, giving "skin_d_b.tga".
  const MaterialCandidates diffuse = materialCandidates("models/skin_d.tga");
  EXPECT_EQ(diffuse.base, "models/skin_d.tga");
  EXPECT_EQ(diffuse.diffuse[0], "models/skin_d.tga");
  EXPECT_EQ(diffuse.specular[0], "models/skin_s.tga");
  EXPECT_EQ(diffuse.localNormals[0], "models/skin_local.tga");
  EXPECT_EQ((std::vector<std::string>(diffuse.height.begin(), diffuse.height.begin() + 3)),
            (std::vector<std::string>{"models/skin_d_b.tga", "models/skin_d_h.tga",
                                      "models/skin_h.tga"}));
}

// A candidate made by cutting two characters is left out when the stem is too short for the cut.
// "a.tga" has the stem "a", so its specular list starts at "a_s.tga", while "ab.x" can lose ".x"
// and gives "ab_s.tga" first.
TEST(MaterialCandidates, ShortNamesSkipCutsLongerThanTheName) {
  struct Case {
    const char* name;
    const char* base;
    std::vector<std::string> diffuse, specular;
  } cases[] = {
      {"a.tga", "a.tga", {"a.tga", "a_d.tga", "a_df.tga"}, {"a_s.tga", "a_sp.tga"}},
      {"abc", "abc", {"abc"}, {}},  // three characters: no extension is added
      {"ab.x", "ab.x.tga", {"ab.x.tga", "ab.x_d.tga", "ab.x_df.tga"},
       {"ab_s.tga", "ab.x_s.tga", "ab.x_sp.tga"}},
      {"", "", {""}, {}},
  };
  for (const Case& c : cases) {
    const MaterialCandidates got = materialCandidates(c.name);
    EXPECT_EQ(got.base, c.base) << c.name;
    // Whole lists are compared, so a skipped candidate must be missing altogether and may not
    // leave an empty entry behind.
    EXPECT_EQ(got.diffuse, c.diffuse) << c.name;
    EXPECT_EQ(got.specular, c.specular) << c.name;
  }
}

// Over-long names are shortened instead of rejected, and the cut can fall inside a suffix or
// extension.
TEST(MaterialCandidates, NamesLongerThanTheBufferAreCutTo499Characters) {
  const std::string longName(600, 'x');
  const MaterialCandidates longOne = materialCandidates(longName);
  EXPECT_EQ(longOne.base, std::string(499, 'x'));  // ".tga" does not fit either
  // The suffix replaces the last four characters of the cut base even though they are not ".tga"
  // here: 499 - 4 = 495 characters remain, "_d.tga" would make 501, and the cut to 499 leaves
  // "_d.t".
  EXPECT_EQ(longOne.diffuse[1], std::string(495, 'x') + "_d.t");

  // A name that fits with ".tga" but not with a longer suffix.
  const std::string nearly(494, 'y');
  const MaterialCandidates near = materialCandidates(nearly);
  // 494 + 4 = 498 characters, so the extension still fits whole.
  EXPECT_EQ(near.base, nearly + ".tga");
  EXPECT_EQ(near.diffuse[2], nearly + "_df.t");  // 501 characters cut to 499
  for (const auto* list : {&near.diffuse, &near.specular, &near.localNormals, &near.height})
    for (const std::string& name : *list) EXPECT_LE(name.size(), kMaterialNameBuffer - 1);
}

// ---- which file wins -------------------------------------------------------------------------

TEST(MaterialTextures, FirstMatchingFileWinsForEachRole) {
  // A file to create for a case. The pixel values do not matter here, only the name and the depth.
  struct File {
    std::string name;
    int bits = 8;  // 8, 24 or 16 (unusable for normal and height maps)
  };
  // The material itself need not exist on disk. Its name only supplies the stem, and the four
  // expectations say which of the created files each role picks.
  struct Case {
    const char* material;
    std::vector<File> files;
    const char *diffuse, *specular, *local, *height;  // "" = none found
  } cases[] = {
      {"skin", {{"skin.tga"}, {"skin_d.tga"}}, "skin.tga", "", "", ""},
      {"skin", {{"skin_d.tga"}, {"skin_df.tga"}}, "skin_d.tga", "", "", ""},
      {"skin", {{"skin_df.tga"}}, "skin_df.tga", "", "", ""},
      {"skin", {{"sk_s.tga"}, {"skin_s.tga"}}, "", "sk_s.tga", "", ""},
      {"skin", {{"skin_sp.tga"}}, "", "skin_sp.tga", "", ""},
      {"skin", {{"sk_bmp.tga"}, {"skin_bmp.tga"}}, "", "", "", "sk_bmp.tga"},
      {"skin", {{"skin_add.tga"}}, "", "", "", "skin_add.tga"},
      {"skin_d.tga",
       {{"skin_d.tga"}, {"skin_s.tga"}, {"skin_local.tga", 24}, {"skin_h.tga"}},
       "skin_d.tga", "skin_s.tga", "skin_local.tga", "skin_h.tga"},
      {"skin_d.tga", {{"skin_d_b.tga"}, {"skin_d_h.tga"}, {"skin_h.tga"}}, "", "", "",
       "skin_d_b.tga"},
      {"skin_d.tga", {{"skin_d_h.tga"}, {"skin_h.tga"}}, "", "", "", "skin_d_h.tga"},
      // An MD5 shader naming a PNG finds the TGA files beside it.
      {"skin.png", {{"skin_d.tga", 24}, {"skin_h.tga"}}, "skin_d.tga", "", "", "skin_h.tga"},
      // Maps of depths their role cannot use are passed over.
      {"skin", {{"skin_b.tga", 16}, {"skin_h.tga"}}, "", "", "", "skin_h.tga"},
      {"skin", {{"sk_local.tga", 8}, {"skin_local.tga", 24}}, "", "", "skin_local.tga", ""},
      {"skin", {{"other_d.tga"}}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that a file left by an earlier row cannot win a later one.
    TempDir dir;
    // Twelve bytes are enough for 2 x 2 pixels at 24 bits; an 8-bit file needs only the first
    // four.
    const Bytes pixels(2 * 2 * 3, 90);
    for (const File& f : c.files) {
      if (f.bits == 16)
        write16BitTga(dir.file(f.name));
      else
        ASSERT_TRUE(writeTga(dir.file(f.name), 2, 2, f.bits, pixels.data()));
    }
    const std::string material = dir.file(c.material);
    const MaterialImages images = readMaterialImages(material, test::unreadLog());
    // Strips the temporary folder so that the result compares with the bare names in the table. An
    // empty path, meaning that no file was found, stays empty.
    auto found = [&](const std::string& file) {
      return file.empty() ? std::string() : fs::path(file).filename().string();
    };
    EXPECT_EQ(found(images.diffuseFile), c.diffuse) << c.material;
    EXPECT_EQ(found(images.specularFile), c.specular) << c.material;
    EXPECT_EQ(found(images.localNormalsFile), c.local) << c.material;
    EXPECT_EQ(found(images.heightFile), c.height) << c.material;

    OneMeshModel m;
    // The same files are loaded a second time through the model, which must reach the same choice
    // as the direct read above and keep the images on mesh 0.
    m.model.loadMaterialTextures(material.c_str(), 0);
    // The first character of the expected name is the terminator exactly when no file is expected,
    // so the comparison yields the 0 or 1 that the flag must hold.
    EXPECT_EQ(m.mesh().hasDiffuse, *c.diffuse != 0) << c.material;
    EXPECT_EQ(m.mesh().hasSpecular, *c.specular != 0) << c.material;
    EXPECT_EQ(m.mesh().hasLocalNormals, *c.local != 0) << c.material;
    EXPECT_EQ(m.mesh().hasHeight, *c.height != 0) << c.material;
    EXPECT_EQ(m.mesh().diffuseImage.empty(), *c.diffuse == 0) << c.material;
    EXPECT_EQ(m.mesh().specularImage.empty(), *c.specular == 0) << c.material;
    // The height map and the local normals are kept as the normal texels the renderer uploads.
    EXPECT_EQ(m.mesh().normalImage.texels.empty(), *c.local == 0 && *c.height == 0) << c.material;
  }
}

// The requested name differs from the file on disk in three ways at once: the separator, the case
// of the folder and file, and the extension with its missing "_d" suffix.
TEST(MaterialTextures, BackslashesAndCaseOfTheMaterialNameDoNotMatter) {
  TempDir dir;
  fs::create_directories(dir.file("Models"));
  // Every pixel has the same value, so the comparison below does not depend on the row order in
  // which the file is written or read.
  const Bytes grey(4, 7);
  ASSERT_TRUE(writeTga(dir.file("Models/Skin_D.tga"), 2, 2, 8, grey.data()));
  OneMeshModel m;
  const std::string material = dir.file("models\\skin.png");
  m.model.loadMaterialTextures(material.c_str(), 0);
  EXPECT_EQ(m.mesh().hasDiffuse, 1);
  EXPECT_EQ(m.mesh().diffuseImage.pixels, grey);
}

// The first name given to a mesh sticks, while the images follow the latest call. A call that
// finds no files therefore clears the earlier textures but leaves the name alone.
TEST(MaterialTextures, LaterCallKeepsTheFirstNameAndReplacesTheTextures) {
  TempDir dir;
  const Bytes pixels(4 * 3, 200);
  ASSERT_TRUE(writeTga(dir.file("first_d.tga"), 2, 2, 24, pixels.data()));
  ASSERT_TRUE(writeTga(dir.file("first_s.tga"), 2, 2, 24, pixels.data()));
  OneMeshModel m;
  const std::string first = dir.file("first.png"), second = dir.file("second.png");
  m.model.loadMaterialTextures(first.c_str(), 0);
  ASSERT_EQ(m.mesh().hasDiffuse, 1);
  ASSERT_EQ(m.mesh().hasSpecular, 1);

  // No file in the folder starts with "second", so each role comes back empty and must overwrite
  // what the first call loaded.
  m.model.loadMaterialTextures(second.c_str(), 0);
  EXPECT_EQ(m.mesh().header.materialName, first);
  EXPECT_EQ(m.mesh().hasDiffuse, 0);
  EXPECT_EQ(m.mesh().hasSpecular, 0);
  EXPECT_TRUE(m.mesh().diffuseImage.empty());
  EXPECT_TRUE(m.mesh().specularImage.empty());
  EXPECT_EQ(m.model.meshMaterialName(0), first);
}

// The texture file does exist here. A flag that stays 0 therefore shows that the mesh number was
// refused, not that the search found nothing.
TEST(MaterialTextures, MeshNumbersOutsideTheModelChangeNothing) {
  TempDir dir;
  const Bytes grey(1, 1);
  ASSERT_TRUE(writeTga(dir.file("skin_d.tga"), 1, 1, 8, grey.data()));
  const std::string material = dir.file("skin");
  OneMeshModel m;
  // With one mesh only 0 is valid: -1 lies below the range, 1 is the first number past the end and
  // 1000 is far outside.
  for (int mesh : {-1, 1, 1000}) m.model.loadMaterialTextures(material.c_str(), mesh);
  // A null name with a valid mesh number is ignored too and must not set the material name.
  m.model.loadMaterialTextures(nullptr, 0);
  EXPECT_EQ(m.mesh().hasDiffuse, 0);
  EXPECT_TRUE(m.mesh().header.materialName.empty());

  // Mesh 0 is out of range when there are no meshes, so the call must return without creating one.
  Model empty;  // no mesh arrays at all
  empty.loadMaterialTextures(material.c_str(), 0);
  EXPECT_EQ(empty.meshCount(), 0);
}

// ---- normal texels ---------------------------------------------------------------------------

TgaImage image(int width, int height, int bits, std::function<Bytes(int x, int y)> pixel) {
  TgaImage img;
  // TGA image type 3 is uncompressed greyscale and type 2 uncompressed true colour.
  img.imageType = bits == 8 ? 3 : 2;
  img.width = int16_t(width);
  img.height = int16_t(height);
  img.bitsPerPixel = uint8_t(bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Pixels are appended row by row with x running fastest. The callback has to return bits / 8
      // bytes, or the buffer no longer matches the stated size.
      const Bytes p = pixel(x, y);
      img.pixels.insert(img.pixels.end(), p.begin(), p.end());
    }
  return img;
}

Bytes texel(const NormalTexture& t, int x, int y) {
  // Four bytes for each texel, rows one after another: texel (1, 1) of a texture 2 wide starts at
  // (1 * 2 + 1) * 4 = 12. The coordinates are not checked, so they must lie inside the texture.
  const uint8_t* p = t.texels.data() + (size_t(y) * t.width + x) * 4;
  return Bytes(p, p + 4);
}

// With no height differences the normal is (0, 0, 1). Encoded as 127 * n + 128 this gives 128,
// 128, 255 at each depth.
TEST(NormalTexture, FlatHeightMapGivesStraightUpNormals) {
  for (int bits : {8, 24, 32}) {
    const TgaImage flat = image(4, 2, bits, [&](int, int) { return Bytes(bits / 8, 90); });
    NormalTexture out;
    ASSERT_TRUE(buildNormalTexture(&flat, nullptr, nullptr, out)) << bits;
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 2);
    // Only the 32-bit map has an alpha byte of its own, and the fill value 90 lands in it. The
    // other depths fall back to opaque.
    const uint8_t alpha = bits == 32 ? 90 : 255;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(texel(out, x, y), (Bytes{128, 128, 255, alpha})) << bits;
  }
}

TEST(NormalTexture, HeightStepsTiltTheNormalAndWrapAtTheEdges) {
  // a = 7 (c - r), b = 7 (c - d); n = (a, -b, 1) / sqrt(a^2 + b^2 + 1).
  // A full step gives 127 * 7 / sqrt(50) + 128 = 253.7, the other way 2.3, and z 145.96.
  const TgaImage columns8 = image(2, 2, 8, [](int x, int) { return Bytes{uint8_t(x == 0 ? 255 : 0)}; });
  const TgaImage columns24 =
      image(2, 2, 24, [](int x, int) { return Bytes(3, uint8_t(x == 0 ? 255 : 0)); });
  // A grey map and a colour map with three equal channels describe the same heights and must give
  // the same normals.
  for (const TgaImage* map : {&columns8, &columns24}) {
    NormalTexture out;
    ASSERT_TRUE(buildNormalTexture(map, nullptr, nullptr, out));
    // Encoded values are truncated, not rounded: 253.7 becomes 253 and 145.96 becomes 145.
    EXPECT_EQ(texel(out, 0, 0), (Bytes{253, 128, 145, 255}));
    EXPECT_EQ(texel(out, 1, 1), (Bytes{2, 128, 145, 255}));  // right neighbour wraps to x = 0
  }
  // With a width of 1 the right neighbour is the texel itself, so a = 0 and x stays at 128. Only
  // the row difference tilts the normal.
  const TgaImage rows = image(1, 2, 8, [](int, int y) { return Bytes{uint8_t(y == 0 ? 255 : 0)}; });
  NormalTexture out;
  ASSERT_TRUE(buildNormalTexture(&rows, nullptr, nullptr, out));
  EXPECT_EQ(texel(out, 0, 0), (Bytes{128, 2, 145, 255}));    // b = 7: y = -k b
  EXPECT_EQ(texel(out, 0, 1), (Bytes{128, 253, 145, 255}));  // upper neighbour wraps to y = 0
}

// The x and y of the normal map are added to the height normal before normalising. A flat height
// map keeps the height part at (0, 0, 1), so the tilt seen here comes from the normal map alone.
TEST(NormalTexture, NormalMapTiltsHeightNormalsOfTheSameSize) {
  const TgaImage flat = image(2, 1, 8, [](int, int) { return Bytes{50}; });
  // Texel 0 decodes to x = 1: n = (1, 0, 1) / sqrt 2 -> 127 * 0.7071 + 128 = 217.8.
  // Texel 1 is black: no normal, encoded as 128 128 128. The third byte is never added.
  const TgaImage local = image(2, 1, 24, [](int x, int) {
    return x == 0 ? Bytes{255, 128, 0} : Bytes{0, 0, 0};
  });
  NormalTexture out;
  ASSERT_TRUE(buildNormalTexture(&flat, &local, nullptr, out));
  EXPECT_EQ(texel(out, 0, 0), (Bytes{217, 128, 217, 255}));
  EXPECT_EQ(texel(out, 1, 0), (Bytes{128, 128, 128, 255}));

  // A normal map of another size is not combined.
  const TgaImage bigger = image(4, 1, 24, [](int, int) { return Bytes{255, 128, 0}; });
  // The output of the first call is reused on purpose: the straight-up normal shows that the old
  // tilted texels were replaced and that the 4 x 1 map was left out.
  ASSERT_TRUE(buildNormalTexture(&flat, &bigger, nullptr, out));
  EXPECT_EQ(texel(out, 0, 0), (Bytes{128, 128, 255, 255}));
}

// Without a height map the bytes pass through in the same order, with no decoding or normalising.
// Black therefore stays 0, 0, 0 here, whereas the combined path turns it into 128, 128, 128.
TEST(NormalTexture, NormalMapAloneIsCopied) {
  const TgaImage local = image(2, 1, 24, [](int x, int) {
    return x == 0 ? Bytes{12, 34, 56} : Bytes{0, 0, 0};
  });
  NormalTexture out;
  ASSERT_TRUE(buildNormalTexture(nullptr, &local, nullptr, out));
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(texel(out, 0, 0), (Bytes{12, 34, 56, 255}));
  EXPECT_EQ(texel(out, 1, 0), (Bytes{0, 0, 0, 255}));
}

TEST(NormalTexture, AlphaComesFromDiffuseThenNormalMapThenHeightMap) {
  // The inner lambdas capture by value because they are called after the outer call has returned,
  // when its parameter no longer exists.
  auto rgb = [](uint8_t v) { return [v](int, int) { return Bytes{v, v, v}; }; };
  auto rgba = [](uint8_t a) { return [a](int, int) { return Bytes{128, 128, 255, a}; }; };
  const TgaImage height24 = image(2, 2, 24, rgb(90));
  const TgaImage height32 = image(2, 2, 32, [](int, int) { return Bytes{90, 90, 90, 77}; });
  const TgaImage local24 = image(2, 2, 24, rgb(128));
  const TgaImage local32 = image(2, 2, 32, rgba(66));
  // Smaller than the 2 x 2 height map. Its alpha is read at the same coordinates, without the
  // scaling used for the diffuse map, so it covers only texel (0, 0).
  const TgaImage localSmall32 = image(1, 1, 32, rgba(66));
  const TgaImage diffuse24 = image(2, 2, 24, rgb(1));
  // 4 x 2 diffuse map with alpha 10 * column + 100 * row: texel (1, 1) of a 2 x 2 normal
  // texture reads column 4 * 1 / 2 = 2, row 2 * 1 / 2 = 1.
  const TgaImage diffuse32 =
      image(4, 2, 32, [](int x, int y) { return Bytes{1, 2, 3, uint8_t(10 * x + 100 * y)}; });
  // A null map means that the role has no file. Each row checks the alpha of one texel, and an
  // alpha of 0 from the diffuse map counts as a real value that must not fall back to 255.
  struct Case {
    const char* what;
    const TgaImage *height, *local, *diffuse;
    int x, y;
    uint8_t alpha;
  } cases[] = {
      {"nothing with alpha", &height24, nullptr, nullptr, 1, 1, 255},
      {"height map alpha", &height32, nullptr, nullptr, 1, 1, 77},
      {"normal map before height map", &height32, &local32, nullptr, 1, 1, 66},
      {"diffuse before both", &height32, &local32, &diffuse32, 1, 1, 120},
      {"diffuse scaled at the origin", &height24, nullptr, &diffuse32, 0, 0, 0},
      {"24-bit diffuse lends no alpha", &height32, &local32, &diffuse24, 1, 1, 66},
      {"24-bit normal map lends no alpha", &height32, &local24, nullptr, 0, 0, 77},
      {"smaller normal map covers (0, 0)", &height24, &localSmall32, nullptr, 0, 0, 66},
      {"smaller normal map misses (1, 1)", &height24, &localSmall32, nullptr, 1, 1, 255},
      {"normal map alone, 24 bits", nullptr, &local24, nullptr, 1, 1, 255},
      {"normal map alone, 32 bits", nullptr, &local32, nullptr, 1, 1, 66},
      {"normal map alone with diffuse", nullptr, &local32, &diffuse32, 1, 1, 120},
  };
  for (const Case& c : cases) {
    NormalTexture out;
    ASSERT_TRUE(buildNormalTexture(c.height, c.local, c.diffuse, out)) << c.what;
    EXPECT_EQ(texel(out, c.x, c.y)[3], c.alpha) << c.what;
  }
}

// A failed build returns false and leaves the output without texels, so a caller cannot upload
// half a texture.
TEST(NormalTexture, UnusableMapsBuildNothing) {
  const TgaImage grey = image(2, 2, 8, [](int, int) { return Bytes{1}; });
  const TgaImage rgb = image(2, 2, 24, [](int, int) { return Bytes{1, 2, 3}; });
  const TgaImage sixteen = image(2, 2, 16, [](int, int) { return Bytes{1, 2}; });
  TgaImage lying = rgb;
  // The header now claims 100 * 2 * 3 = 600 bytes while the buffer holds 12. The size has to be
  // checked against the buffer before any pixel is read.
  lying.width = 100;  // more pixels claimed than held
  struct Case {
    const char* what;
    const TgaImage *height, *local;
  } cases[] = {
      {"no maps", nullptr, nullptr},
      {"grey normal map", nullptr, &grey},
      {"16-bit height map", &sixteen, nullptr},
      {"size larger than the pixels", &lying, nullptr},
      {"normal map larger than its pixels", &grey, &lying},
  };
  for (const Case& c : cases) {
    NormalTexture out;
    // In the last row the height map is usable by itself, yet a normal map with too few pixels
    // still makes the whole build fail.
    EXPECT_FALSE(buildNormalTexture(c.height, c.local, nullptr, out)) << c.what;
    EXPECT_TRUE(out.texels.empty()) << c.what;
  }
}

// ---- halving ---------------------------------------------------------------------------------

TEST(HalveNormalMap, AveragesFourNormalsAndRenormalises) {
  // (1,0,0) + (0,1,0) + (0,0,1) + (0,0,1) = (1,1,2), length sqrt 6:
  // 127 * 0.40825 + 128 = 179.8, 127 * 0.8165 + 128 = 231.7. Alpha (10+20+30+41) >> 2 = 25.
  const Bytes block{255, 128, 128, 10, 128, 255, 128, 20,  //
                    128, 128, 255, 30, 128, 128, 255, 41};
  EXPECT_EQ(halveNormalMap(2, 2, block.data()), (Bytes{179, 179, 231, 25}));

  // Opposite normals cancel: the zero sum is not divided and encodes as 128.
  const Bytes opposite{255, 128, 128, 0, 1, 128, 128, 0, 255, 128, 128, 0, 1, 128, 128, 4};
  // 255 decodes to 1 and 1 decodes to -1, so two of each add up to zero, and dividing by that
  // length would give no valid number. Alpha is averaged separately: (0 + 0 + 0 + 4) >> 2 = 1.
  EXPECT_EQ(halveNormalMap(2, 2, opposite.data()), (Bytes{128, 128, 128, 1}));
}

TEST(HalveNormalMap, TakesEachTwoByTwoBlockAndWrapsThinSides) {
  // 4 x 4: texel (x, y) holds the unit normal (1,0,0) when x == 2 and y == 3, else (0,0,1);
  // only the result texel (1, 1) sees it: (1,0,3) / sqrt 10 -> 168.2, 128, 248.5.
  Bytes map;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      if (x == 2 && y == 3)
        map.insert(map.end(), {255, 128, 128, 200});
      else
        map.insert(map.end(), {128, 128, 255, 200});
  const Bytes half = halveNormalMap(4, 4, map.data());
  ASSERT_EQ(half.size(), 2u * 2u * 4u);
  // Result texel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. The four alphas add up to 800 before
  // the shift, so the sum needs more than a byte to come back as 200.
  EXPECT_EQ((Bytes(half.begin() + 12, half.end())), (Bytes{168, 128, 248, 200}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ((Bytes(half.begin() + 4 * i, half.begin() + 4 * i + 4)), (Bytes{128, 128, 255, 200}));

  // 1 x 2: the column wraps onto itself, so each row counts twice.
  const Bytes column{255, 128, 128, 8, 128, 255, 128, 16};
  // (2, 2, 0) normalised is 0.7071 in x and y, and 127 * 0.7071 + 128 = 217.8. Alpha is (8 + 8 +
  // 16 + 16) >> 2 = 12.
  EXPECT_EQ(halveNormalMap(1, 2, column.data()), (Bytes{217, 217, 128, 12}));
  // 1 x 1 stays one texel: four times the same normal.
  const Bytes one{255, 128, 128, 9};
  EXPECT_EQ(halveNormalMap(1, 1, one.data()), one);
}

TEST(HalveNormalMap, OddSidesDropTheirLastColumnAndRow) {
  // 3 x 3 gives 1 x 1 from texels (0,0), (1,0), (0,1), (1,1); the last column and row, set to a
  // tilted normal, are not read.
  Bytes map;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      if (x == 2 || y == 2)
        map.insert(map.end(), {255, 128, 128, 0});
      else
        map.insert(map.end(), {128, 128, 255, 100});
  EXPECT_EQ(halveNormalMap(3, 3, map.data()), (Bytes{128, 128, 255, 100}));
  // Five columns halve to two, while a side of 1 stays 1 instead of becoming 0. The temporary
  // buffer lives until the end of the statement, so the pointer stays valid during the call.
  EXPECT_EQ(halveNormalMap(5, 1, Bytes(20, 128).data()).size(), 2u * 1u * 4u);
}

// ---- the texture chooser ---------------------------------------------------------------------

class FakePlatform : public Platform {
 public:
  // A test sets the reply to the yes/no question here and the chooser's result in the next field.
  // An empty result stands for a cancelled chooser.
  bool answer = false;
  std::optional<std::string> pick;
  int questions = 0;
  std::string questionText, questionTitle;
  // Requests are stored as copies in call order, so a test can check them after the call has
  // returned.
  std::vector<FileChooserRequest> requests;

  bool yesNoBox(const std::string& text, const std::string& title) override {
    ++questions;
    questionText = text;
    questionTitle = title;
    return answer;
  }
  std::optional<std::string> chooseFile(const FileChooserRequest& request) override {
    requests.push_back(request);
    return pick;
  }

  // The remaining overrides return fixed values and record nothing, since the texture chooser is
  // tested only through the two functions above.
  void messageBox(const std::string&, const std::string&) override {}
  bool changeDisplayMode(int, int, int) override { return false; }
  bool createWindows(const WindowRequest&) override { return false; }
  bool hasGlContext() override { return false; }
  void postQuitMessage(int) override {}
  void postCancelCommand() override {}
  void showWindows() override {}
  void destroyWindows() override {}
  PumpResult pumpMessages(bool) override { return PumpResult::Drained; }
  int colorDepth() override { return 32; }
  int64_t counter() override { return 0; }
  int64_t counterFrequency() override { return 0; }
  void sleepMs(int) override {}
  bool asyncKeyDown(int) override { return false; }
  void swapBuffers() override {}
  void setCaption(const std::string&) override {}
  void focusRenderWindow() override {}
  void captureMouse(bool) override {}
  bool buildFontLists(const std::string&, int, int, int, unsigned) override { return false; }
  void* glProcAddress(const char*) override { return nullptr; }
  bool hasSwapControl() override { return false; }
  std::optional<uint32_t> chooseColor(uint32_t, uint32_t (&)[16]) override { return {}; }
  int renderWidth() override { return 1; }
  int renderHeight() override { return 1; }
};

// The fake answers no by default. The fact that the question was put is kept in the environment,
// not in a model, which is why the refusal also covers the second model.
TEST(BrowseForTexture, NoAsksOnceAndSuppressesEveryLaterChooser) {
  FakePlatform platform;
  OneMeshModel first(2);
  connectModelEnvironment(first.env, platform);
  // Both models share one environment, as the models of one run do.
  Model other(first.env);
  other.meshes.resize(1);

  // Three calls over two meshes and two models must lead to a single question and no chooser.
  first.model.browseForTexture("models/skin", 0);
  first.model.browseForTexture("models/skin", 1);
  other.browseForTexture("models/hair", 0);
  EXPECT_EQ(platform.questions, 1);
  EXPECT_EQ(platform.questionText,
            "A texture could not be found. Do you want to browse for textures that could not be "
            "found?");
  EXPECT_EQ(platform.questionTitle, "Texture not found");
  EXPECT_TRUE(platform.requests.empty());
  EXPECT_TRUE(first.env.textureQuestionAsked);
}

// After a yes the question is not repeated, but each further missing texture opens its own
// chooser.
TEST(BrowseForTexture, YesOpensAChooserEachTimeAndLoadsThePickedFile) {
  TempDir dir;
  const Bytes pixels(2 * 2 * 4, 77);
  ASSERT_TRUE(writeTga(dir.file("picked_d.tga"), 2, 2, 32, pixels.data()));
  ASSERT_TRUE(writeTga(dir.file("picked_s.tga"), 2, 2, 24, pixels.data()));

  FakePlatform platform;
  platform.answer = true;
  // The "_d" ending matters: the picked path goes through the same candidate names as a material
  // name, so "picked_d" leads to "picked_s.tga".
  platform.pick = dir.file("picked_d.tga");
  OneMeshModel m(2);
  connectModelEnvironment(m.env, platform);
  m.env.basePath = "/game/base/";

  m.model.browseForTexture("models\\skin", 1);
  EXPECT_EQ(platform.questions, 1);
  ASSERT_EQ(platform.requests.size(), 1u);
  // The title shows the name just as it was passed in, whereas the folder is joined to the base
  // path and has its backslashes turned into slashes.
  EXPECT_EQ(platform.requests[0].title, "models\\skin");
  EXPECT_EQ(platform.requests[0].folder, "/game/base/models/skin");
  EXPECT_EQ(platform.requests[0].filters,
            (std::vector<std::string>{"Textures|*.tga;*.png;*.jpg;*.jpeg", "*.*|*.*"}));
  // The picked diffuse file also finds its specular sibling.
  EXPECT_EQ(m.mesh(1).hasDiffuse, 1);
  EXPECT_EQ(m.mesh(1).hasSpecular, 1);
  EXPECT_EQ(m.mesh(1).diffuseImage.bitsPerPixel, 32);
  // The picked file goes only to the mesh named in the call.
  EXPECT_EQ(m.mesh(0).hasDiffuse, 0);

  platform.pick.reset();  // cancelled: nothing changes
  m.model.browseForTexture("models/other", 0);
  EXPECT_EQ(platform.questions, 1);
  EXPECT_EQ(platform.requests.size(), 2u);
  EXPECT_EQ(m.mesh(0).hasDiffuse, 0);
}

// No platform is connected, so nobody can be asked. The flag has to stay false, since otherwise
// the single question would count as used without having been shown.
TEST(BrowseForTexture, WithoutAPlatformNothingIsAsked) {
  OneMeshModel m;
  m.model.browseForTexture("models/skin", 0);
  EXPECT_FALSE(m.env.textureQuestionAsked);
  EXPECT_EQ(m.mesh().hasDiffuse, 0);
}

// ---- Bob -------------------------------------------------------------------------------------

// The material names of the shader lines of an MD5 mesh file, in mesh order.
std::vector<std::string> shaderNames(const std::string& file) {
  // If the file cannot be opened, the first read fails and the list stays empty, which the caller
  // notices by its count.
  std::ifstream in(file);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    // The trailing space keeps longer words that merely begin with "shader" from matching.
    const size_t at = line.find("shader ");
    if (at == std::string::npos) continue;
    const size_t open = line.find('"', at), close = line.find('"', open + 1);
    // Takes the text between the quotes: with them at 7 and 13 the name starts at 8 and has 13 - 7
    // - 1 = 5 characters. The line is expected to hold both quotes.
    names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

TEST(MaterialTexturesRealFiles, BobFindsDiffuseMapsAndTheBodyHeightMap) {
  REQUIRE_TESTDATA();
  const std::string folder = test::testdataFile("md5/bob");
  const std::vector<std::string> names = shaderNames(folder + "/Bob.md5mesh");
  // This must stop the test on a mismatch, because the fixed indices 0 to 2 are used below.
  ASSERT_EQ(names.size(), 6u);
  ASSERT_EQ(names[0], "guard1_body.png");  // shader names are bare file names beside the mesh

  ModelEnvironment env;
  // The slash at the end is needed because file names are appended directly to this path.
  env.basePath = folder + "/";
  Model bob(env);
  bob.meshes.resize(names.size());
  for (int m = 0; m < bob.meshCount(); ++m) {
    const std::string path = env.basePath + names[m];
    bob.loadMaterialTextures(path.c_str(), m);
    // Drops the four characters of ".png", so "guard1_body.png" leads to "guard1_body_d.tga".
    const std::string stem = names[m].substr(0, names[m].size() - 4);
    TgaImage expected;
    // The expected file is read directly with the TGA reader, so the comparison does not rely on
    // the candidate search under test.
    ASSERT_TRUE(readTga(folder + "/" + stem + "_d.tga", expected, test::unreadLog()).ok()) << stem;
    EXPECT_EQ(bob.meshes[m].hasDiffuse, 1) << stem;
    EXPECT_EQ(bob.meshes[m].diffuseImage.pixels, expected.pixels) << stem;
    EXPECT_EQ(bob.meshes[m].header.materialName, path);
  }
  EXPECT_EQ(bob.meshes[0].hasHeight, 1);
  EXPECT_EQ(bob.meshes[2].hasHeight, 1);    // helmet
  EXPECT_EQ(bob.meshes[2].hasSpecular, 1);  // helmet, a grey specular map
  EXPECT_EQ(bob.meshes[1].hasHeight, 0);    // face

  // The body images are read again because the mesh keeps its height map only as finished normal
  // texels, and the build below needs the source map.
  const MaterialImages body = readMaterialImages(env.basePath + names[0], test::unreadLog());
  EXPECT_EQ(fs::path(body.heightFile).filename(), "guard1_body_h.tga");
  NormalTexture normals;
  ASSERT_TRUE(buildNormalTexture(&body.height, nullptr, &bob.meshes[0].diffuseImage, normals));
  EXPECT_EQ(normals.width, 256);
  EXPECT_EQ(normals.height, 256);
  // A real height map with detail tilts some normals and leaves every one of unit length.
  size_t tilted = 0;
  for (size_t i = 0; i < normals.texels.size(); i += 4) {
    // Reverses the encoding 127 * n + 128, with 128 as zero.
    const double x = (normals.texels[i] - 128) / 127.0, y = (normals.texels[i + 1] - 128) / 127.0,
                 z = (normals.texels[i + 2] - 128) / 127.0;
    // Truncation loses less than 1 / 127 = 0.0079 in each component, at most about 0.014 in length
    // over all three, so 0.02 leaves a little room.
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 0.02);
    // Adds 1 for each texel whose z byte is clearly below the 255 of a flat surface; a byte under
    // 250 means z is below 122 / 127 = 0.96, a tilt of about 16 degrees or more.
    tilted += normals.texels[i + 2] < 250;
    EXPECT_EQ(normals.texels[i + 3], 255);  // 24-bit diffuse, 8-bit height map: opaque
  }
  EXPECT_GT(tilted, 0u);
}

}  // namespace
}  // namespace dravik
