// glTF materials as the viewer's images: base colour times its factor, the texture transform
// on the texture coordinates, specular from metallic and roughness by the README's rule, and
// files naming images outside their folder refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gltf_builder.h"
#include "image_encode.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

using Json = nlohmann::json;

// One textured triangle whose material is `material`, its images written beside it.
// A third image, named outside the folder, is listed when `outside` asks for it.
std::string texturedTriangle(const ScratchDir& dir, const Json& material, bool outside = false) {
  GltfBuilder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int uv = b.floats({0, 0, 1, 0, 0, 1}, "VEC2", 2);
  b.doc["meshes"].push_back(
      {{"primitives", {{{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 0}}}}});
  b.node({{"mesh", 0}});
  b.doc["materials"] = {material};
  b.doc["images"] = {{{"uri", "base.png"}}, {{"uri", "mr.png"}}};
  b.doc["textures"] = {{{"source", 0}}, {{"source", 1}}};
  if (outside) {
    b.doc["images"].push_back({{"uri", "../outside.png"}});
    b.doc["textures"].push_back({{"source", 2}});
  }
  const uint8_t base[8] = {200, 100, 50, 255, 10, 20, 30, 128};
  dir.write("base.png", encodePng(2, 1, 4, base));
  const uint8_t mr[3] = {0, 128, 255};  // glTF: roughness in green, metal in blue
  dir.write("mr.png", encodePng(1, 1, 3, mr));
  dir.write("t.bin", b.binText());
  return dir.write("t.gltf", b.gltfText("t.bin"));
}

TEST(GltfMaterials, BaseColourFactorTransformAndSpecularRule) {
  ScratchDir dir;
  const Json material = {
      {"name", "skin"},
      {"pbrMetallicRoughness",
       {{"baseColorFactor", {0.5, 1, 1, 1}},
        {"baseColorTexture",
         {{"index", 0},
          {"extensions", {{"KHR_texture_transform", {{"offset", {0.25, 0}}, {"scale", {2, 2}}}}}}}},
        {"metallicRoughnessTexture", {{"index", 1}}},
        {"roughnessFactor", 0.5}}}};
  Model model;
  const Result<> loaded = model.readFile(texturedTriangle(dir, material).c_str());
  ASSERT_TRUE(loaded.ok()) << loaded.message;
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.header.materialName, "skin");
  ASSERT_TRUE(mesh.hasDiffuse);
  ASSERT_EQ(mesh.diffuseImage.bitsPerPixel, 32);
  ASSERT_EQ(mesh.diffuseImage.pixels.size(), 8u);
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 100);  // 200 x 0.5
  EXPECT_EQ(mesh.diffuseImage.pixels[1], 100);
  EXPECT_EQ(mesh.diffuseImage.pixels[4], 5);  // 10 x 0.5
  EXPECT_EQ(mesh.diffuseImage.pixels[7], 128);
  EXPECT_NE(mesh.textureSources.diffuse.file.find("base.png"), std::string::npos);
  // u' = 2 u + 0.25; v' = 2 v, kept as 1 - v'.
  EXPECT_NEAR(mesh.vertices[1].u, 2.25f, 1e-6);
  EXPECT_NEAR(mesh.vertices[2].v, 1 - 2.0f, 1e-6);
  // Specular: (1 - roughness) * (0.04 + 0.96 * metallic) = (1 - 128/255 * 0.5) * 1.
  ASSERT_TRUE(mesh.hasSpecular);
  ASSERT_EQ(mesh.specularImage.pixels.size(), 3u);
  EXPECT_EQ(mesh.specularImage.pixels[0], std::lround(255 * (1 - 128 / 255.0 * 0.5)));
  EXPECT_EQ(mesh.specularImage.pixels[1], mesh.specularImage.pixels[0]);
}

TEST(GltfMaterials, PlainFactorMakesAOnePixelImageAndNoSpecular) {
  ScratchDir dir;
  Model model;
  ASSERT_TRUE(model.readFile(
      texturedTriangle(dir, {{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.4, 0.6, 1}}}}}).c_str()).ok());
  const Mesh& mesh = model.meshes[0];
  ASSERT_TRUE(mesh.hasDiffuse);
  ASSERT_EQ(mesh.diffuseImage.pixels.size(), 3u);
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 51);
  EXPECT_EQ(mesh.diffuseImage.pixels[1], 102);
  EXPECT_EQ(mesh.diffuseImage.pixels[2], 153);
  EXPECT_FALSE(mesh.hasSpecular);
}

// An image named outside the file's folder refuses the file, as a buffer would.
TEST(GltfMaterials, ImageOutsideTheFolderRefusesTheFile) {
  ScratchDir dir;
  dir.write("outside.png", encodePng(1, 1, 3, std::vector<uint8_t>{1, 2, 3}.data()));
  const std::string file = texturedTriangle(
      dir, {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}}, true);
  // The glTF file sits in a folder below the image.
  const std::string below = dir.write("sub/t.gltf", readFile(file));
  dir.write("sub/t.bin", readFile(dir.file("t.bin")));
  Model model;
  const Result<> result = model.readFile(below.c_str());
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.message.find("\"../outside.png\", which is not a plain path"), std::string::npos)
      << result.message;
  EXPECT_EQ(model.meshCount(), 0);
}

}  // namespace
}  // namespace dravik::test
