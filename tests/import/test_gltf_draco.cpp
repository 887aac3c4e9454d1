// A Draco-compressed primitive (encoded here with the Draco library's encoder) reads as the
// triangles that were encoded.
#include <gtest/gtest.h>

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gltf_builder.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

using Triangle3 = std::array<std::array<float, 3>, 3>;

// A triangle with its corners in a canonical order (the encoder may renumber points and start
// a face at another corner), rounded to the quantisation's resolution.
Triangle3 canonical(Triangle3 t) {
  for (auto& p : t)
    for (float& c : p) c = std::round(c * 1000) / 1000;
  std::sort(t.begin(), t.end());
  return t;
}

// A .glb of one node with one Draco-compressed primitive: the encoded mesh, its position
// attribute (the builder's attribute number) and an index accessor for its faces.
std::string dracoGlb(const draco::EncoderBuffer& encoded, const draco::Mesh& mesh, int position) {
  GltfBuilder b;
  const int view = b.view(encoded.data(), encoded.size());
  b.doc["accessors"].push_back({{"componentType", 5126}, {"count", mesh.num_points()}, {"type", "VEC3"}});
  b.doc["accessors"].push_back({{"componentType", 5123}, {"count", 3 * mesh.num_faces()}, {"type", "SCALAR"}});
  b.doc["meshes"].push_back(
      {{"primitives",
        {{{"attributes", {{"POSITION", 0}}},
          {"indices", 1},
          {"extensions",
           {{"KHR_draco_mesh_compression",
             {{"bufferView", view}, {"attributes", {{"POSITION", mesh.attribute(position)->unique_id()}}}}}}}}}}});
  b.node({{"mesh", 0}});
  b.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
  b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  return b.glb();
}

TEST(GltfDraco, CompressedPrimitiveReadsAsItsTriangles) {
  // A small fan of triangles in glTF space.
  std::vector<Triangle3> triangles;
  for (int k = 0; k < 6; ++k) {
    const float a0 = k * 1.0472f, a1 = (k + 1) * 1.0472f;
    triangles.push_back({{{0, 0.5f, 0}, {std::cos(a0), 0.5f, std::sin(a0)}, {std::cos(a1), 0.5f, std::sin(a1)}}});
  }
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(static_cast<int>(triangles.size()));
  const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  for (size_t f = 0; f < triangles.size(); ++f)
    builder.SetAttributeValuesForFace(position, draco::FaceIndex(static_cast<uint32_t>(f)),
                                      triangles[f][0].data(), triangles[f][1].data(), triangles[f][2].data());
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  ASSERT_TRUE(mesh);
  draco::Encoder encoder;
  encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 16);
  draco::EncoderBuffer encoded;
  ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());

  ScratchDir dir;
  const std::string file = dir.write("fan.glb", dracoGlb(encoded, *mesh, position));

  Model model;
  const Result<> loaded = model.readFile(file.c_str());
  ASSERT_TRUE(loaded.ok()) << loaded.message;
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& read = model.meshes[0];
  ASSERT_EQ(read.triangleCount(), static_cast<int>(triangles.size()));
  std::vector<Triangle3> expected, got;
  for (const Triangle3& t : triangles) {
    Triangle3 z;  // glTF (x, y, z) is the viewer's (x, -z, y)
    for (int c = 0; c < 3; ++c) z[c] = {t[c][0], -t[c][2], t[c][1]};
    expected.push_back(canonical(z));
  }
  for (int t = 0; t < read.triangleCount(); ++t) {
    Triangle3 corners;
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = read.faceCorners[3 * t + c].position;
      corners[c] = {p.x, p.y, p.z};
    }
    got.push_back(canonical(corners));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

// Draco can store kinds of values no glTF accessor has (bools, 32-bit signed or 64-bit
// integers); damaged data of such a kind is refused before it is converted.
TEST(GltfDraco, AttributeOfATypeGltfLacksIsRefused) {
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(1);
  const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_INT32);
  const int32_t corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  builder.SetAttributeValuesForFace(position, draco::FaceIndex(0), corners[0], corners[1], corners[2]);
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  ASSERT_TRUE(mesh);
  draco::Encoder encoder;
  draco::EncoderBuffer encoded;
  ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());

  ScratchDir dir;
  const std::string file = dir.write("ints.glb", dracoGlb(encoded, *mesh, position));

  Model model;
  const Result<> loaded = model.readFile(file.c_str());
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.message.find("POSITION has a type glTF does not allow"), std::string::npos)
      << loaded.message;
  EXPECT_EQ(model.meshCount(), 0);
}

}  // namespace
}  // namespace dravik::test
