// meshopt-compressed buffer views (encoded here with meshoptimizer's encoders), the stand-in
// buffer they name having no bytes, read as the vertices and triangles that were encoded.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <string>
#include <vector>

#include "gltf_builder.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

using Json = nlohmann::json;

// Both streams are packed with meshoptimizer, stored as ordinary views, then named by the
// extension on two further views, which are the ones the accessors use. The same document is then
// read once as a glb and once as a gltf with its bin file.
TEST(GltfMeshopt, CompressedViewsReadAsTheirData) {
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f, 2, 0, 0.25f};
  const std::vector<unsigned int> indices = {0, 1, 2, 2, 1, 3, 1, 4, 3};
  const size_t vertexCount = positions.size() / 3;
  std::vector<unsigned char> vertexBytes(meshopt_encodeVertexBufferBound(vertexCount, 12));
  // The bound is only an upper limit. The encoder returns the bytes it wrote, or 0 on failure, so
  // the resize trims the buffer and the checks below catch a failed encode as an empty vector.
  vertexBytes.resize(meshopt_encodeVertexBuffer(vertexBytes.data(), vertexBytes.size(), positions.data(), vertexCount, 12));
  std::vector<unsigned char> indexBytes(meshopt_encodeIndexBufferBound(indices.size(), vertexCount));
  indexBytes.resize(meshopt_encodeIndexBuffer(indexBytes.data(), indexBytes.size(), indices.data(), indices.size()));
  ASSERT_FALSE(vertexBytes.empty());
  ASSERT_FALSE(indexBytes.empty());

  GltfBuilder b;
  const int packedVertices = b.view(vertexBytes.data(), vertexBytes.size());
  const int packedIndices = b.view(indexBytes.data(), indexBytes.size());
  // The offsets are read back from the builder, since the extension has to say where each packed
  // stream lies in buffer 0.
  const size_t vertexAt = b.doc["bufferViews"][packedVertices]["byteOffset"];
  const size_t indexAt = b.doc["bufferViews"][packedIndices]["byteOffset"];
  // The views the accessors read lie in buffer 1, which has no bytes of its own.
  b.doc["buffers"] = Json::array({Json(), Json{{"byteLength", 4096},
                                               {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}});
  // The outer byteLength is the unpacked size, 5 * 12 = 60 bytes; the one inside the extension is
  // the packed size.
  b.doc["bufferViews"].push_back(
      {{"buffer", 1}, {"byteLength", vertexCount * 12}, {"byteStride", 12},
       {"extensions", {{"EXT_meshopt_compression", {{"buffer", 0}, {"byteOffset", vertexAt}, {"byteLength", vertexBytes.size()},
                                                     {"byteStride", 12}, {"count", vertexCount}, {"mode", "ATTRIBUTES"}}}}}});
  // Unpacked, the indices take 9 * 4 = 36 bytes. Offset 1024 keeps them clear of the 60 vertex
  // bytes and inside the 4096 declared for buffer 1.
  b.doc["bufferViews"].push_back(
      {{"buffer", 1}, {"byteOffset", 1024}, {"byteLength", indices.size() * 4},
       {"extensions", {{"EXT_meshopt_compression", {{"buffer", 0}, {"byteOffset", indexAt}, {"byteLength", indexBytes.size()},
                                                     {"byteStride", 4}, {"count", indices.size()}, {"mode", "TRIANGLES"}}}}}});
  // The packed streams are views 0 and 1, so the two views pushed above are 2 and 3. Another view
  // added before them would shift these numbers.
  const int pos = b.accessor(2, 5126, vertexCount, "VEC3");
  const int idx = b.accessor(3, 5125, indices.size(), "SCALAR");
  b.doc["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}}}});
  b.node({{"mesh", 0}});
  b.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
  b.doc["extensionsRequired"] = {"EXT_meshopt_compression"};

  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "glb" : "gltf");
    ScratchDir dir;
    std::string file;
    if (binary) {
      file = dir.write("packed.glb", b.glb());
    } else {
      dir.write("packed.bin", b.binText());
      file = dir.write("packed.gltf", b.gltfText("packed.bin"));
    }
    Model model;
    const Result<> loaded = model.readFile(file.c_str());
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const Mesh& mesh = model.meshes[0];
    ASSERT_EQ(mesh.triangleCount(), 3);
    // The index codec may start a triangle at another corner; the turn of its corners stays.
    for (int t = 0; t < 3; ++t) {
      // Corner c of the triangle that was read is compared with corner k of the one encoded. For t
      // = 1, k = 2 the index is 3, so source (1, 1, 0.5) must be read as (1, -0.5, 1). Exact
      // equality holds because the vertex codec is lossless.
      auto same = [&](int c, int k) {
        const Vec3& p = mesh.faceCorners[3 * t + c].position;
        const float* q = &positions[3 * indices[3 * t + k]];
        return p.x == q[0] && p.y == -q[2] && p.z == q[1];  // glTF (x, y, z) is (x, -z, y)
      };
      bool found = false;
      // Only the three rotations of the corners are tried, so a triangle with two corners swapped,
      // which would face the other way, is not accepted.
      for (int r = 0; r < 3; ++r)
        found = found || (same(0, r) && same(1, (r + 1) % 3) && same(2, (r + 2) % 3));
      EXPECT_TRUE(found) << "triangle " << t;
    }
  }
}

}  // namespace
}  // namespace dravik::test
