// Broken glTF files: each is refused whole with a message naming the file and what is wrong, and
// leaves nothing to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "gltf_builder.h"
#include "model/gltf_reader.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

using Json = nlohmann::json;

// One triangle, static, valid: each case breaks one thing in it.
GltfBuilder triangle() {
  GltfBuilder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int idx = b.u16({0, 1, 2}, "SCALAR", 1);
  b.doc["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}}}});
  b.node({{"mesh", 0}});
  return b;
}

struct BrokenCase {
  const char* name;
  // Writes the files into the folder and returns the name of the one to open.
  std::function<std::string(const ScratchDir&)> make;
  const char* expected;  // a fragment of the message
};

std::string asGltf(const ScratchDir& dir, GltfBuilder b, const std::string& binName = "t.bin") {
  dir.write("t.bin", b.binText());
  return dir.write("t.gltf", b.gltfText(binName));
}

std::string asGlb(const ScratchDir& dir, GltfBuilder b) { return dir.write("t.glb", b.glb()); }

void putFloat(GltfBuilder& b, size_t at, float v) { std::memcpy(b.bin.data() + at, &v, 4); }

const BrokenCase kCases[] = {
    {"MalformedJson", [](const ScratchDir& d) { return d.write("t.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [ "); },
     "malformed JSON: parse error at line 1"},
    {"NotGltfAtAll", [](const ScratchDir& d) { return d.write("t.gltf", std::string(100, 'x')); }, "JSON"},
    {"AccessorPastItsView",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["accessors"][0]["count"] = 4;
       return asGltf(d, b);
     },
     "accessor 0 reaches past the end of buffer view 0"},
    {"ViewPastItsBuffer",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["bufferViews"][1]["byteLength"] = 4000;
       return asGlb(d, b);
     },
     "buffer view 1 reaches past the end of buffer 0"},
    {"IndexPastTheVertices",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const uint16_t big = 7;
       std::memcpy(b.bin.data() + 36 + 2, &big, 2);
       return asGltf(d, b);
     },
     "index 7 is past its 3 vertices"},
    {"NegativeIndex",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["accessors"][1]["componentType"] = 5122;  // signed shorts: 0xffff reads as -1
       const uint16_t minusOne = 0xffff;
       std::memcpy(b.bin.data() + 36 + 2, &minusOne, 2);
       return asGlb(d, b);
     },
     "index -1 is negative"},
    {"JointThatIsNotANumber",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const float nan = std::numeric_limits<float>::quiet_NaN();
       const int joints = b.floats({nan, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4", 4);
       const int weights = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
       b.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = joints;
       b.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = weights;
       const int j = b.node({{"name", "bone"}});
       b.doc["skins"].push_back({{"joints", {j}}});
       b.doc["nodes"][0]["skin"] = 0;
       return asGltf(d, b);
     },
     "names joint that is not a number"},
    {"NaNInPositions",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       putFloat(b, 4, std::numeric_limits<float>::quiet_NaN());
       return asGlb(d, b);
     },
     "positions holds a value that is not a finite number"},
    {"InfinityInAMatrix",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["nodes"][0]["matrix"] = {1e39, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
       return asGltf(d, b);
     },
     "node 0: its matrix is not finite"},
    {"CycleInTheNodeTree",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.node({{"children", {2}}});
       b.node({{"children", {1}}});
       return asGltf(d, b);
     },
     "the node tree has a cycle"},
    {"NodeWithTwoParents",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.node({{"children", {0}}});
       b.node({{"children", {0}}});
       return asGltf(d, b);
     },
     "node 0 has two parents"},
    {"JointListedTwice",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const int j = b.node({{"name", "bone"}});
       b.doc["skins"].push_back({{"joints", {j, j}}});
       b.doc["nodes"][0]["skin"] = 0;
       return asGltf(d, b);
     },
     "lists node 1 twice"},
    {"BufferFileMissing",
     [](const ScratchDir& d) { return d.write("t.gltf", triangle().gltfText("gone.bin")); },
     "gone.bin"},
    {"BufferShorterThanDeclared",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       d.write("t.bin", b.binText().substr(0, 20));
       return d.write("t.gltf", b.gltfText("t.bin"));
     },
     "t.bin"},
    {"BufferOutsideTheFolder",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       d.write("t.bin", b.binText());
       return d.write("sub/t.gltf", b.gltfText("../t.bin"));
     },
     "\"../t.bin\", which is not a plain path inside its folder"},
    {"BufferByAbsolutePath",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const std::string bin = d.write("t.bin", b.binText());
       return d.write("t.gltf", b.gltfText(bin));
     },
     "which is not a plain path inside its folder"},
    {"GlbChunkLengthLies",
     [](const ScratchDir& d) {
       std::string bytes = triangle().glb();
       const uint32_t huge = 0x7FFFFFF0u;
       std::memcpy(&bytes[12], &huge, 4);
       return d.write("t.glb", bytes);
     },
     "GLB chunk 0 claims"},
    {"GlbTotalLengthLies",
     [](const ScratchDir& d) {
       std::string bytes = triangle().glb();
       const uint32_t more = static_cast<uint32_t>(bytes.size() + 64);
       std::memcpy(&bytes[8], &more, 4);
       return d.write("t.glb", bytes);
     },
     "the GLB header says"},
    {"GlbCutShort", [](const ScratchDir& d) { return d.write("t.glb", triangle().glb().substr(0, 16)); },
     "shorter than its header"},
    {"HugeCountWithoutData",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["accessors"][0].erase("bufferView");
       b.doc["accessors"][0]["count"] = 4000000000u;
       return asGlb(d, b);
     },
     "claims 4000000000 elements without data"},
    {"DracoDataBroken",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const std::string junk = "DRACO but not really a mesh at all";
       b.doc["meshes"][0]["primitives"][0]["extensions"] = {
           {"KHR_draco_mesh_compression", {{"bufferView", b.view(junk.data(), junk.size())}, {"attributes", {{"POSITION", 0}}}}}};
       b.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
       b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
       return asGltf(d, b);
     },
     "mesh 0 primitive 0: its Draco data cannot be decoded"},
    {"MeshoptDataBroken",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const std::string junk(40, '\x55');
       const int junkView = b.view(junk.data(), junk.size());
       b.doc["bufferViews"][0]["extensions"] = {
           {"EXT_meshopt_compression",
            {{"buffer", 0}, {"byteOffset", b.doc["bufferViews"][junkView]["byteOffset"]}, {"byteLength", 40},
             {"byteStride", 12}, {"count", 3}, {"mode", "ATTRIBUTES"}}}};
       b.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
       b.doc["extensionsRequired"] = {"EXT_meshopt_compression"};
       return asGlb(d, b);
     },
     "buffer view 0 (meshopt): its compressed data cannot be decoded"},
    {"MeshoptCountPastWhatItsBytesHold",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["bufferViews"][0]["extensions"] = {
           {"EXT_meshopt_compression",
            {{"buffer", 0}, {"byteLength", 8}, {"byteStride", 12}, {"count", 400000000}, {"mode", "ATTRIBUTES"}}}};
       b.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
       return asGlb(d, b);
     },
     "claims 400000000 elements, more than its compressed bytes can hold"},
    {"UnknownRequiredExtension",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["extensionsUsed"] = {"VENDOR_made_up"};
       b.doc["extensionsRequired"] = {"VENDOR_made_up"};
       return asGltf(d, b);
     },
     "requires the extension VENDOR_made_up"},
    {"MissingMesh",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       b.doc["nodes"][0]["mesh"] = 9;
       return asGltf(d, b);
     },
     "names mesh 9, which does not exist"},
    {"SparseIndexPastTheElements",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const uint8_t index[4] = {9, 0, 0, 0};
       const float value[3] = {0, 0, 0};
       b.doc["accessors"][0]["sparse"] = {{"count", 1},
                                          {"indices", {{"bufferView", b.view(index, 4)}, {"componentType", 5121}}},
                                          {"values", {{"bufferView", b.view(value, 12)}}}};
       return asGltf(d, b);
     },
     "sparse index 9 is past its 3 elements"},
    {"KeysWithoutEnoughValues",
     [](const ScratchDir& d) {
       GltfBuilder b = triangle();
       const int times = b.floats({0, 1}, "SCALAR", 1);
       const int values = b.floats({0, 0, 0}, "VEC3", 3);
       b.doc["animations"].push_back(
           {{"samplers", {{{"input", times}, {"output", values}}}},
            {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
       return asGltf(d, b);
     },
     "2 key times but 1 values"},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class GltfBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(GltfBroken, IsRefusedWithItsReason) {
  ScratchDir dir;
  const std::string file = GetParam().make(dir);
  Model model;
  const Result<> result = model.readFile(file.c_str());
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.path, file);  // callers show it before the reason, which does not repeat it
  EXPECT_EQ(result.message.find(file), std::string::npos) << result.message;
  EXPECT_NE(result.message.find(GetParam().expected), std::string::npos) << result.message;
  EXPECT_EQ(model.meshCount(), 0);
  EXPECT_EQ(model.jointCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GltfBroken, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The case each broken file is made from reads, so every refusal above is the one fault's.
TEST(GltfBroken, TheUnbrokenTriangleReads) {
  ScratchDir dir;
  Model model;
  const Result<> result = model.readFile(asGltf(dir, triangle()).c_str());
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
  EXPECT_TRUE(model.meshes[0].skinnable);
}

TEST(GltfUri, OnlyPlainRelativePathsInsideTheFolder) {
  for (const char* good : {"a.bin", "sub/a.bin", "a..b.bin", "x y.png"}) EXPECT_TRUE(plainRelativeUri(good)) << good;
  for (const char* bad : {"", "/etc/passwd", "../a.bin", "sub/../../a.bin", "..", "c:/a.bin",
                          "http://host/a.bin", "sub\\a.bin", "sub//a.bin", "./"})
    EXPECT_FALSE(plainRelativeUri(bad)) << bad;
}

}  // namespace
}  // namespace dravik::test
