// The glTF reader: tinygltf parses the JSON and gathers the buffers; everything read out of the
// buffers is checked here against the bytes that are actually there.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_INCLUDE_JSON
#include <fstream>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "model/gltf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include <draco/compression/decode.h>
#include <meshoptimizer.h>

#include "base/log.h"
#include "base/paths.h"
#include "model/animation_data.h"
#include "model/image_file.h"
#include "model/material_textures.h"
#include "model/node_tree.h"
#include "model/static_reader_util.h"

namespace dravik {

namespace {

// A companion file above this size (1 GiB) counts as unreadable; one of exactly this size is still
// accepted.
constexpr size_t kMaxCompanionBytes = size_t(1) << 30;

// A fault in the file: the message says what is wrong.
struct GltfFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the reading from any depth: readGltfBytes catches the GltfFault, unloads the model and
// returns the message as the reason of the failed result.
[[noreturn]] void fault(const std::string& what) { throw GltfFault(what); }

std::string str(int v) { return std::to_string(v); }

// Why an index read from the file names nothing, for a message: "7 is past its 3 vertices",
// "-1 is negative". Values can be anything the file holds, so nothing here may overflow.
std::string badIndex(double v, size_t count, const char* things) {
  // Tested first because a NaN fails every comparison and would otherwise be reported as past the
  // end.
  if (std::isnan(v)) return "that is not a number";
  char text[32];
  // The value is printed as a double, since casting something like 1e300 to an integer would be
  // undefined. snprintf cuts such a number to the 31 characters that fit.
  std::snprintf(text, sizeof text, "%.0f", v);
  if (v < 0) return std::string(text) + " is negative";
  return std::string(text) + " is past its " + std::to_string(count) + " " + things;
}

// --- Companion files ---------------------------------------------------------------------------

struct CompanionState {
  // Borrowed from the caller of readGltfBytes; it must be set before the parser runs and must
  // outlive this state.
  const CompanionReader* reader = nullptr;
  std::map<std::string, std::string> read;  // by the name tinygltf asks for
  std::string refused;                      // the first URI refused, for the message
};

// Gives the bytes of one companion file, asking the reader for it only when it is not in the map
// yet. The pointer handed out stays valid while the state lives, because a std::map does not move
// its elements when others are added. A failed read is not remembered, so the next request asks
// the reader again.
bool companionBytes(CompanionState& state, const std::string& name, std::string** out) {
  auto found = state.read.find(name);
  if (found == state.read.end()) {
    // The name is checked before the reader sees it. Only the first refused name is kept;
    // readGltfBytes looks for it after parsing and reports it in preference to the parser's own
    // error.
    if (!plainRelativeUri(name)) {
      if (state.refused.empty()) state.refused = name;
      return false;
    }
    std::string bytes;
    // An empty reader makes every companion unreadable, which is how data without files beside it
    // can be loaded.
    if (!*state.reader || !(*state.reader)(name, bytes) || bytes.size() > kMaxCompanionBytes)
      return false;
    found = state.read.emplace(name, std::move(bytes)).first;
  }
  // A null `out` means that the caller only asks whether the file can be read.
  if (out) *out = &found->second;
  return true;
}

// The existence test reads the whole file. That costs nothing extra, as the readCompanion call
// that follows finds the bytes in the state's map.
bool companionExists(const std::string& name, void* user) {
  return companionBytes(*static_cast<CompanionState*>(user), name, nullptr);
}

// The parser offers to expand names, for example a leading ~; returning the name unchanged keeps
// it the same text that plainRelativeUri checks and the map uses as its key.
std::string expandName(const std::string& name, void*) { return name; }

bool readCompanion(std::vector<unsigned char>* out, std::string* err, const std::string& name,
                   void* user) {
  std::string* bytes = nullptr;
  if (!companionBytes(*static_cast<CompanionState*>(user), name, &bytes)) {
    // Appended, not assigned: the parser gathers its messages in one string, which readGltfBytes
    // later turns into a single line.
    if (err) *err += "cannot read \"" + name + "\"\n";
    return false;
  }
  out->assign(bytes->begin(), bytes->end());
  return true;
}

// The parser's set of file callbacks has a place for writing; this program only loads, so a write
// is answered with failure.
bool writeNothing(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

// Images are kept as the file's bytes; the program's own readers decode them later.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
  // A negative size becomes an empty range instead of an end pointer before the start.
  image->image.assign(bytes, bytes + std::max(size, 0));
  image->width = image->height = -1;
  return true;
}

// --- The GLB container ---------------------------------------------------------------------------

uint32_t le32(const unsigned char* p) {
  // The number is put together byte by byte, so `p` needs no alignment and the host's byte order
  // does not matter. Bytes 02 01 00 00 give 258. The casts come before the shifts because shifting
  // a high byte by 24 as an int could overflow.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The chunk lengths must agree with the bytes there are, whatever the container claims.
void checkGlb(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // 20 bytes are the 12-byte file header and the 8-byte header of the first chunk. The readers of
  // the JSON length at offset 12 rely on this check.
  if (bytes.size() < 20) fault("the GLB file is shorter than its header");
  if (le32(p + 4) != 2) fault("GLB version " + std::to_string(le32(p + 4)) + " (only 2 is read)");
  // Held in 64 bits so that the sums below cannot wrap: a chunk may claim up to 4294967295 bytes,
  // and adding that to `at` in 32 bits would come out small and pass.
  const uint64_t total = le32(p + 8);
  if (total != bytes.size())
    fault("the GLB header says " + std::to_string(total) + " bytes, the file has " +
          std::to_string(bytes.size()));
  uint64_t at = 12;
  int chunk = 0;
  while (at < total) {
    if (at + 8 > total) fault("GLB chunk " + str(chunk) + " is cut off in its header");
    const uint64_t length = le32(p + at);
    const uint32_t type = le32(p + at + 4);
    if (at + 8 + length > total)
      fault("GLB chunk " + str(chunk) + " claims " + std::to_string(length) +
            " bytes, more than the file holds");
    // The number is the letters JSON read as a little-endian value. glTF puts the JSON chunk
    // first, and glbWithJson depends on finding it there.
    if (chunk == 0 && type != 0x4E4F534Au) fault("the first GLB chunk is not JSON");
    // Steps over the chunk's header and data: a first chunk of 100 bytes moves `at` from 12 to
    // 120.
    at += 8 + length;
    ++chunk;
  }
  if (chunk == 0) fault("the GLB file has no JSON chunk");
}

// --- Accessors ---------------------------------------------------------------------------------

int componentCount(int type) {
  // Zero stands for a type that is not known; readAccessor turns it into a fault before any size
  // is computed from it.
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Bytes per component, or 0 for a type glTF accessors do not have. Callers must refuse 0, since
// they divide by sizes made from it and componentValue would take such a type for a float.
int componentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Reads one component as a double, which holds each of these types exactly. Normalised integers
// are scaled to 0..1, or to -1..1 when signed. memcpy is used because a file can place its values
// at any offset, and a direct load could be misaligned.
double componentValue(const unsigned char* p, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const double v = static_cast<int8_t>(p[0]);
      // The signed range has one value more below zero: -128 / 127 is about -1.008, which the
      // maximum brings back to -1.
      return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0 : p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t s;
      std::memcpy(&s, p, 2);
      return normalized ? std::max(s / 32767.0, -1.0) : s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t s;
      std::memcpy(&s, p, 2);
      return normalized ? s / 65535.0 : s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t s;
      std::memcpy(&s, p, 4);
      return normalized ? s / 4294967295.0 : s;
    }
    // Float is what remains here, because callers have already refused types whose componentSize
    // is 0.
    default: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
  }
}

// Where a buffer view's bytes are, checked against its buffer.
struct ViewBytes {
  // Points into the model's buffer or into a decoded view and owns nothing, so it is good only
  // while those stay unchanged.
  const unsigned char* data = nullptr;
  size_t length = 0;
  // Bytes from one element to the next; 0 means that the elements follow each other without gaps.
  size_t stride = 0;
};

// Buffer views decoded from EXT_meshopt_compression, by view index.
using DecodedViews = std::map<int, std::vector<unsigned char>>;

// Finds the bytes of a buffer view or faults. Views in `decoded` are answered from there, with the
// stride the view itself states; the others are checked against their buffer.
ViewBytes viewBytes(const tinygltf::Model& g, int index, const DecodedViews* decoded = nullptr) {
  if (index < 0 || index >= static_cast<int>(g.bufferViews.size()))
    fault("buffer view " + str(index) + " does not exist");
  if (decoded) {
    auto found = decoded->find(index);
    if (found != decoded->end())
      return {found->second.data(), found->second.size(), g.bufferViews[index].byteStride};
  }
  const tinygltf::BufferView& view = g.bufferViews[index];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(g.buffers.size()))
    fault("buffer view " + str(index) + " names buffer " + str(view.buffer) + ", which does not exist");
  const std::vector<unsigned char>& data = g.buffers[view.buffer].data;
  // Written as a subtraction so that a huge offset plus length cannot wrap round. With a buffer of
  // 100 bytes, offset 60 and length 41, 41 is more than the 40 bytes left and the view is refused.
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
    fault("buffer view " + str(index) + " reaches past the end of buffer " + str(view.buffer) +
          " (" + std::to_string(data.size()) + " bytes)");
  return {data.data() + view.byteOffset, view.byteLength, view.byteStride};
}

// The values of an accessor as doubles, `components` per element. Every element is checked to
// lie inside its buffer view before anything is allocated.
struct AccessorValues {
  // Element after element, count * components values in all.
  std::vector<double> values;
  int components = 0;
  size_t count = 0;
  // The type in the file, kept because the values are all doubles by now; addPrimitive uses it to
  // refuse indices stored as floats.
  int componentType = 0;
  // The index is not checked, so `i` must be below `count`.
  const double* element(size_t i) const { return values.data() + i * components; }
};

// Reads a whole accessor in two steps: first the base values, from its buffer view or as zeros
// when it has none, then the sparse replacements on top. `byteBudget` is the size of the file and
// its buffers together and limits only the case without a view. Pass the decoded views whenever
// the file may hold meshopt data.
AccessorValues readAccessor(const tinygltf::Model& g, int index, size_t byteBudget,
                            const DecodedViews* decoded = nullptr) {
  if (index < 0 || index >= static_cast<int>(g.accessors.size()))
    fault("accessor " + str(index) + " does not exist");
  const tinygltf::Accessor& a = g.accessors[index];
  const std::string name = "accessor " + str(index);
  AccessorValues out;
  out.components = componentCount(a.type);
  out.componentType = a.componentType;
  const int size = componentSize(a.componentType);
  if (out.components == 0 || size == 0) fault(name + " has an unknown type");
  const size_t elementSize = size_t(out.components) * size;
  out.count = a.count;
  if (a.bufferView >= 0) {
    const ViewBytes view = viewBytes(g, a.bufferView, decoded);
    // A view without a stride is tightly packed: three floats make a stride of 12.
    const size_t stride = view.stride ? view.stride : elementSize;
    // With a stride of at least one element, the view's length bounds the count, so the allocation
    // below stays in proportion to the bytes that exist.
    if (stride < elementSize) fault(name + ": its buffer view's stride is shorter than one element");
    // An empty accessor skips the check because count - 1 would wrap to a huge number.
    if (out.count > 0) {
      // The first two tests keep the product in the third from overflowing. Take a view of 40
      // bytes, offset 4, stride and element size 12: three elements end at 4 + 24 + 12 = 40 and
      // fit. Four pass the division test (3 is not above 36 / 12) but end at 52, and the last test
      // refuses them.
      if (a.byteOffset > view.length ||
          (out.count - 1) > (view.length - a.byteOffset) / stride ||
          a.byteOffset + (out.count - 1) * stride + elementSize > view.length)
        fault(name + " reaches past the end of buffer view " + str(a.bufferView));
    }
    out.values.resize(out.count * out.components);
    const unsigned char* base = view.data + a.byteOffset;
    for (size_t i = 0; i < out.count; ++i)
      for (int c = 0; c < out.components; ++c)
        out.values[i * out.components + c] =
            componentValue(base + i * stride + c * size, a.componentType, a.normalized);
  } else {
    // Zeros (then the sparse values): the count is believed only as far as the file's bytes go.
    if (out.count > byteBudget / elementSize + 1024)
      fault(name + " claims " + std::to_string(out.count) + " elements without data for them");
    // With a budget of 12000 bytes and 12-byte elements the limit is 1000 + 1024 = 2024 elements;
    // the added 1024 lets a very small file still have a short accessor of zeros.
    out.values.assign(out.count * out.components, 0.0);
  }
  // Sparse data is a list of element numbers and a list of new values, `n` of each; every pair
  // overwrites one whole element of the base values.
  if (a.sparse.isSparse) {
    const size_t n = static_cast<size_t>(std::max(a.sparse.count, 0));
    const int indexSize = componentSize(a.sparse.indices.componentType);
    // Float has a component size, so it needs its own test: an element number must be an integer.
    if (indexSize == 0 || a.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
      fault(name + ": its sparse indices have an unknown type");
    const ViewBytes iv = viewBytes(g, a.sparse.indices.bufferView, decoded);
    const ViewBytes vv = viewBytes(g, a.sparse.values.bufferView, decoded);
    // A negative offset is read as 0. The strides of these two views are not used, as sparse data
    // is tightly packed.
    const size_t io = static_cast<size_t>(std::max(a.sparse.indices.byteOffset, 0));
    const size_t vo = static_cast<size_t>(std::max(a.sparse.values.byteOffset, 0));
    // Dividing the bytes left by the element size avoids the product n * size, which a large count
    // could overflow.
    if (io > iv.length || n > (iv.length - io) / indexSize)
      fault(name + ": its sparse indices reach past their buffer view");
    if (vo > vv.length || n > (vv.length - vo) / elementSize)
      fault(name + ": its sparse values reach past their buffer view");
    for (size_t k = 0; k < n; ++k) {
      // Read without normalisation, whatever the accessor says about its values, so that a byte 3
      // means element 3 and not 3 / 255.
      const double target = componentValue(iv.data + io + k * indexSize, a.sparse.indices.componentType, false);
      // The negated test also catches a NaN. It must come before the cast to size_t, which is
      // undefined for values out of range.
      if (!(target >= 0) || target >= static_cast<double>(out.count))
        fault(name + ": sparse index " + badIndex(target, out.count, "elements"));
      const size_t i = static_cast<size_t>(target);
      for (int c = 0; c < out.components; ++c)
        out.values[i * out.components + c] =
            componentValue(vv.data + vo + k * elementSize + c * size, a.componentType, a.normalized);
    }
  }
  return out;
}

// Only float components can fail this, as integers always convert to finite doubles. Callers run
// it before the values reach sums or matrices, where one NaN would spread to everything computed
// from it.
void requireFinite(const AccessorValues& v, const std::string& what) {
  for (double x : v.values)
    if (!std::isfinite(x)) fault(what + " holds a value that is not a finite number");
}

// Applies a column-major matrix to a point: elements 12 to 14 are the translation, and the bottom
// row is taken as 0 0 0 1. The sums are made in double and rounded to float once at the end.
Vec3 transformPoint(const Mat4& m, double x, double y, double z) {
  return {static_cast<float>(m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12]),
          static_cast<float>(m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13]),
          static_cast<float>(m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14])};
}

bool finiteMatrix(const Mat4& m) {
  for (float v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

// --- The reader --------------------------------------------------------------------------------

// One mesh drawn at one node.
struct Instance {
  int node = 0;
  int mesh = 0;
  // Negative when the node has no skin; the mesh then follows the node itself.
  int skin = -1;
};

// Turns a parsed glTF document into the model's meshes, joints and node tree. An object serves one
// document and one call of build(), since it gives its node tree away at the end. It keeps
// references to the model and the document, which must outlive it, and any method may throw
// GltfFault and leave the model half filled for the caller to unload.
class GltfBuilder {
 public:
  GltfBuilder(Model& model, const tinygltf::Model& g, const std::string& fileName,
              const CompanionReader& companion, size_t byteBudget)
      : model_(model), g_(g), fileName_(fileName), companion_(companion), budget_(byteBudget) {}

  // The order matters. Compressed views are decoded before anything reads an accessor, and nodes
  // exist before instances and animations refer to them. Whether the model is skeletal must be
  // settled before the first mesh is added, because that decides the space of its vertices, its
  // weights and its winding.
  void build() {
    checkExtensions();
    decodeMeshopt();
    readNodes();
    collectInstances();
    skeletal_ = false;
    for (const Instance& i : instances_) skeletal_ = skeletal_ || i.skin >= 0;
    readAnimations();
    // An animation without any skin also makes the model skeletal: its meshes are then tied to
    // joints that follow the moving nodes.
    skeletal_ = skeletal_ || !tree_->animations.empty();
    if (skeletal_) makeJoints();
    for (const Instance& i : instances_) addInstance(i);
    if (pointsOrLines_ > 0)
      model_.environment().log().format("%s: %d primitives of points or lines are not drawn\n",
                                        fileName_.c_str(), pointsOrLines_);
    if (tree_->morphTargetCount > 0)
      model_.environment().log().format("%s: %d morph targets are not shown\n", fileName_.c_str(),
                                        tree_->morphTargetCount);
    // A static model drops the tree, as its vertices are already in scene space. After the move
    // tree_ is null, so the morph target message has to come before it.
    if (skeletal_) model_.nodeTree = std::move(tree_);
    if (model_.meshes.empty()) fault("the scene holds no triangles");
  }

 private:
  void checkExtensions() {
    // Being in the list means that the geometry can be read, not that the extension's data is
    // used: lights and emissive strength are let through and ignored. KHR_mesh_quantization needs
    // no code of its own, because readAccessor takes every component type.
    static const std::set<std::string> kReadable = {
        "KHR_mesh_quantization", "KHR_texture_transform", "KHR_materials_specular",
        "KHR_draco_mesh_compression", "EXT_meshopt_compression",
        "KHR_materials_emissive_strength", "KHR_lights_punctual"};
    // Only required extensions are checked. One that the file merely uses does not stop the
    // reading.
    for (const std::string& required : g_.extensionsRequired)
      if (!kReadable.count(required))
        fault("it requires the extension " + required + ", which this program cannot read");
  }

  // EXT_meshopt_compression: every buffer view that carries it is decoded from the compressed
  // bytes it names (vertex or index codec, then the filter), and read in place of its own bytes.
  // A view may decode to at most 256 times its compressed size (and 64 KiB more), so a small
  // file never asks for much memory.
  void decodeMeshopt() {
    for (size_t i = 0; i < g_.bufferViews.size(); ++i) {
      auto found = g_.bufferViews[i].extensions.find("EXT_meshopt_compression");
      if (found == g_.bufferViews[i].extensions.end()) continue;
      const std::string what = "buffer view " + std::to_string(i) + " (meshopt)";
      const tinygltf::Value& x = found->second;
      // Reads a whole number from the extension. A missing key faults or gives the fallback, and
      // anything outside 0 to 4e9 faults, so 256 * length below stays far inside 64 bits. A
      // fraction is cut off.
      auto integer = [&](const char* key, bool required, int64_t fallback) -> int64_t {
        if (!x.IsObject() || !x.Has(key)) {
          if (required) fault(what + " has no " + key);
          return fallback;
        }
        const tinygltf::Value& v = x.Get(key);
        if (!v.IsNumber() || !(v.GetNumberAsDouble() >= 0) || v.GetNumberAsDouble() > 4e9)
          fault(what + ": its " + key + " is not a count");
        return static_cast<int64_t>(v.GetNumberAsDouble());
      };
      // A key that is missing or not a string gives the fallback. An absent mode therefore ends as
      // the unknown mode "", and an absent filter as NONE.
      auto word = [&](const char* key, const char* fallback) {
        return x.IsObject() && x.Has(key) && x.Get(key).IsString() ? x.Get(key).Get<std::string>()
                                                                    : std::string(fallback);
      };
      const int64_t buffer = integer("buffer", true, 0);
      const uint64_t offset = integer("byteOffset", false, 0);
      const uint64_t length = integer("byteLength", true, 0);
      const uint64_t stride = integer("byteStride", true, 0);
      const uint64_t count = integer("count", true, 0);
      const std::string mode = word("mode", "");
      const std::string filter = word("filter", "NONE");
      if (buffer >= static_cast<int64_t>(g_.buffers.size())) fault(what + " names a buffer that does not exist");
      const std::vector<unsigned char>& data = g_.buffers[buffer].data;
      if (offset > data.size() || length > data.size() - offset)
        fault(what + " reaches past the end of buffer " + std::to_string(buffer));
      // A zero stride has to be refused here, before the next check divides by it.
      if (stride == 0 || count == 0) fault(what + " has no elements");
      // With 100 compressed bytes and a stride of 12 the limit is (25600 + 65536) / 12 = 7594
      // elements.
      if (count > (256 * length + 65536) / stride)
        fault(what + " claims " + std::to_string(count) + " elements, more than its compressed bytes can hold");
      std::vector<unsigned char> out(count * stride);
      const unsigned char* source = data.data() + offset;
      int status = -1;
      if (mode == "ATTRIBUTES") {
        // meshoptimizer's vertex codec works on elements of a multiple of 4 bytes, up to 256, and
        // asserts this instead of returning an error, so it is checked before the call.
        if (stride % 4 != 0 || stride > 256) fault(what + ": its stride does not suit attributes");
        status = meshopt_decodeVertexBuffer(out.data(), count, stride, source, length);
      } else if (mode == "TRIANGLES" || mode == "INDICES") {
        // The index decoders write 2-byte or 4-byte indices only, and the triangle codec needs a
        // count divisible by 3.
        if (stride != 2 && stride != 4) fault(what + ": its stride does not suit indices");
        if (mode == "TRIANGLES" && count % 3 != 0) fault(what + ": its triangles are not whole");
        status = mode == "TRIANGLES" ? meshopt_decodeIndexBuffer(out.data(), count, stride, source, length)
                                     : meshopt_decodeIndexSequence(out.data(), count, stride, source, length);
      } else {
        fault(what + " has the unknown mode \"" + mode + "\"");
      }
      // Both decoders return 0 on success, and `status` starts at -1.
      if (status != 0) fault(what + ": its compressed data cannot be decoded");
      // Filters run in place on the decoded elements and apply to attributes alone; a filter named
      // for index data is ignored. EXPONENTIAL needs no stride test of its own, because a multiple
      // of 4 has been ensured above.
      if (mode == "ATTRIBUTES" && filter != "NONE") {
        if (filter == "OCTAHEDRAL" && (stride == 4 || stride == 8))
          meshopt_decodeFilterOct(out.data(), count, stride);
        else if (filter == "QUATERNION" && stride == 8)
          meshopt_decodeFilterQuat(out.data(), count, stride);
        else if (filter == "EXPONENTIAL")
          meshopt_decodeFilterExp(out.data(), count, stride);
        else
          fault(what + ": the filter " + filter + " does not suit its stride");
      }
      // From here on each read that passes meshopt_ gets these bytes in place of the view's own.
      meshopt_.emplace(static_cast<int>(i), std::move(out));
    }
  }

  // Fills tree_ in steps that build on each other: the local transforms, the parent links, the
  // parents-first order, and last the resting place of each node in the scene.
  void readNodes() {
    tree_ = std::make_unique<NodeTree>();
    const int count = static_cast<int>(g_.nodes.size());
    tree_->nodes.resize(count);
    for (int n = 0; n < count; ++n) {
      const tinygltf::Node& node = g_.nodes[n];
      TreeNode& t = tree_->nodes[n];
      t.name = node.name;
      // A matrix of 16 numbers takes precedence over translation, rotation and scale. It is copied
      // as it stands, since both sides are column-major. hasMatrix later makes readAnimations
      // ignore channels for this node.
      if (node.matrix.size() == 16) {
        t.hasMatrix = true;
        for (int k = 0; k < 16; ++k) t.matrix.m[k] = static_cast<float>(node.matrix[k]);
        if (!finiteMatrix(t.matrix)) fault("node " + str(n) + ": its matrix is not finite");
      } else {
        // An empty list leaves the tree node's default in place. The size is checked before
        // copying, since `to` has room for exactly `size` floats.
        auto copy = [&](const std::vector<double>& from, float* to, size_t size, const char* what) {
          if (from.empty()) return;
          if (from.size() != size) fault("node " + str(n) + ": its " + what + " has the wrong size");
          for (size_t k = 0; k < size; ++k) {
            if (!std::isfinite(from[k])) fault("node " + str(n) + ": its " + what + " is not finite");
            to[k] = static_cast<float>(from[k]);
          }
        };
        copy(node.translation, t.rest.translation, 3, "translation");
        copy(node.rotation, t.rest.rotation, 4, "rotation");
        copy(node.scale, t.rest.scale, 3, "scale");
      }
    }
    // glTF lists children, while the tree needs parents, so the links are turned round here. A
    // parent that is already set means that a second node claims the child, or that one node lists
    // it twice.
    for (int n = 0; n < count; ++n) {
      for (int child : g_.nodes[n].children) {
        if (child < 0 || child >= count) fault("node " + str(n) + " has child " + str(child) + ", which does not exist");
        if (child == n) fault("node " + str(n) + " is its own child");
        if (tree_->nodes[child].parent >= 0)
          fault("node " + str(child) + " has two parents (the node tree must be a tree)");
        tree_->nodes[child].parent = n;
      }
    }
    // Parents first; a node never reached from a root sits on a loop of parents.
    std::vector<int> stack;
    // Roots are pushed last to first so that the lowest number is popped first. With node 0 having
    // children 1 and 2, and node 3 standing alone, the order becomes 0, 1, 2, 3.
    for (int n = count - 1; n >= 0; --n)
      if (tree_->nodes[n].parent < 0) stack.push_back(n);
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      tree_->order.push_back(n);
      const std::vector<int>& children = g_.nodes[n].children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    // Each node has at most one parent, so the walk meets it at most once and must end. The nodes
    // of a loop all have parents, none of them starts on the stack, and the order comes out short.
    if (static_cast<int>(tree_->order.size()) != count) fault("the node tree has a cycle");
    std::vector<Mat4> locals(count);
    for (int n = 0; n < count; ++n) locals[n] = localRest(n);
    // rest_ receives each node's transform into the scene; static vertices, bind poses and
    // unweighted vertices are all placed with it.
    worldTransforms(*tree_, locals, rest_);
    // Finite local transforms can still overflow when multiplied: two nested scales of 1e30 go
    // beyond the range of a float.
    for (int n = 0; n < count; ++n)
      if (!finiteMatrix(rest_[n])) fault("node " + str(n) + ": its place in the scene is not finite");
  }

  // The node's transform relative to its parent before any animation.
  Mat4 localRest(int n) const {
    const TreeNode& t = tree_->nodes[n];
    return t.hasMatrix ? t.matrix : composeTransform(t.rest);
  }

  // Lists each drawn mesh in depth-first file order. A mesh used by two nodes gives two instances
  // and so two copies of its geometry. Nodes outside the chosen scene draw nothing but remain in
  // the tree, where a skin may still use them as joints.
  void collectInstances() {
    std::vector<int> roots;
    const int sceneCount = static_cast<int>(g_.scenes.size());
    if (sceneCount > 0) {
      // A default scene that is absent or out of range falls back to the first one. Without
      // scenes, all the roots of the node tree are taken.
      const int scene = g_.defaultScene >= 0 && g_.defaultScene < sceneCount ? g_.defaultScene : 0;
      roots = g_.scenes[scene].nodes;
    } else {
      for (int n = 0; n < static_cast<int>(tree_->nodes.size()); ++n)
        if (tree_->nodes[n].parent < 0) roots.push_back(n);
    }
    std::vector<char> seen(tree_->nodes.size(), 0);
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      // Needed for the scene's own list, which nothing has checked so far; children were checked
      // in readNodes.
      if (n < 0 || n >= static_cast<int>(tree_->nodes.size()))
        fault("the scene names node " + str(n) + ", which does not exist");
      // A scene can name a node twice, or name a node together with one of its ancestors; its mesh
      // must be added once only.
      if (seen[n]) continue;
      seen[n] = 1;
      const tinygltf::Node& node = g_.nodes[n];
      if (node.mesh >= 0) {
        if (node.mesh >= static_cast<int>(g_.meshes.size()))
          fault("node " + str(n) + " names mesh " + str(node.mesh) + ", which does not exist");
        // A negative skin passes, as it means that there is none. addInstance and inverseBinds
        // index the lists without another check.
        if (node.skin >= static_cast<int>(g_.skins.size()))
          fault("node " + str(n) + " names skin " + str(node.skin) + ", which does not exist");
        instances_.push_back({n, node.mesh, node.skin});
      }
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
    }
  }

  // Collects the translation, rotation and scale channels of each animation into the tree.
  // Channels that cannot be shown are skipped; broken ones fault. The keys are only stored here.
  void readAnimations() {
    for (size_t a = 0; a < g_.animations.size(); ++a) {
      const tinygltf::Animation& anim = g_.animations[a];
      NodeAnimation out;
      out.name = anim.name.empty() ? "animation " + std::to_string(a) : anim.name;
      for (size_t c = 0; c < anim.channels.size(); ++c) {
        const tinygltf::AnimationChannel& channel = anim.channels[c];
        const std::string what = "animation " + std::to_string(a) + " channel " + std::to_string(c);
        if (channel.target_path == "weights") continue;  // morph weights: not shown
        NodeChannel keys;
        if (channel.target_path == "translation") keys.property = NodeProperty::translation;
        else if (channel.target_path == "rotation") keys.property = NodeProperty::rotation;
        else if (channel.target_path == "scale") keys.property = NodeProperty::scale;
        else continue;
        if (channel.target_node < 0) continue;  // targets something of an extension
        if (channel.target_node >= static_cast<int>(tree_->nodes.size()))
          fault(what + " targets node " + str(channel.target_node) + ", which does not exist");
        // Such a node has no separate translation, rotation and scale for the keys to replace.
        if (tree_->nodes[channel.target_node].hasMatrix) {
          model_.environment().log().format("%s: %s targets node %d, which is given by a matrix; ignored\n",
                       fileName_.c_str(), what.c_str(), channel.target_node);
          continue;
        }
        keys.node = channel.target_node;
        if (channel.sampler < 0 || channel.sampler >= static_cast<int>(anim.samplers.size()))
          fault(what + " names a sampler that does not exist");
        const tinygltf::AnimationSampler& sampler = anim.samplers[channel.sampler];
        // A missing or unknown interpolation counts as linear, which is also glTF's default.
        if (sampler.interpolation == "STEP") keys.interpolation = KeyInterpolation::step;
        else if (sampler.interpolation == "CUBICSPLINE") keys.interpolation = KeyInterpolation::cubic;
        else keys.interpolation = KeyInterpolation::linear;
        const AccessorValues times = readAccessor(g_, sampler.input, budget_, &meshopt_);
        const AccessorValues values = readAccessor(g_, sampler.output, budget_, &meshopt_);
        requireFinite(times, what + ": its key times");
        requireFinite(values, what + ": its key values");
        if (times.components != 1) fault(what + ": its key times are not scalars");
        // A rotation is a quaternion of four numbers; translation and scale have three.
        const int width = keys.property == NodeProperty::rotation ? 4 : 3;
        if (values.components != width) fault(what + ": its values have the wrong type");
        // A cubic key stores an incoming tangent, the value and an outgoing tangent. Five key
        // times therefore need 15 elements, against 5 for the other kinds.
        const size_t perKey = keys.interpolation == KeyInterpolation::cubic ? 3 : 1;
        // An empty channel must stop here, because the duration below reads the last key time.
        if (times.count == 0) fault(what + " has no keys");
        if (values.count != times.count * perKey)
          fault(what + ": " + std::to_string(times.count) + " key times but " +
                std::to_string(values.count) + " values");
        keys.times.resize(times.count);
        for (size_t k = 0; k < times.count; ++k) {
          keys.times[k] = static_cast<float>(times.values[k]);
          // Equal neighbouring times are allowed; only a step back is refused, so the times stay
          // sorted.
          if (k > 0 && keys.times[k] < keys.times[k - 1]) fault(what + ": its key times go back");
        }
        keys.values.assign(values.values.begin(), values.values.end());
        // The animation lasts until the latest key of any of its channels.
        out.duration = std::max(out.duration, keys.times.back());
        out.channels.push_back(std::move(keys));
      }
      // An animation left without channels is dropped, so it does not make a static model
      // skeletal.
      if (!out.channels.empty()) tree_->animations.push_back(std::move(out));
    }
  }

  // The nodes the model's joints follow: every skin's joints, and in a skeletal model each node
  // that draws a mesh without a skin (bound rigidly to it). Joints are numbered in tree order.
  void makeJoints() {
    // Runs only for skeletal models, after collectInstances. It marks the nodes that are needed,
    // numbers them, then fills the model's joints with names, parents and bind poses.
    const int count = static_cast<int>(tree_->nodes.size());
    std::vector<char> needed(count, 0);
    // Joints of a skin that no drawn node uses are neither added nor checked.
    std::vector<char> skinUsed(g_.skins.size(), 0);
    for (const Instance& i : instances_) {
      if (i.skin >= 0) skinUsed[i.skin] = 1;
      else needed[i.node] = 1;
    }
    for (size_t s = 0; s < g_.skins.size(); ++s) {
      if (!skinUsed[s]) continue;
      std::set<int> listed;
      for (int joint : g_.skins[s].joints) {
        if (joint < 0 || joint >= count)
          fault("skin " + std::to_string(s) + " names node " + str(joint) + ", which does not exist");
        // insert reports whether the node was new, so a second mention of the same node within one
        // skin faults. Different skins may share a node, which then becomes one joint.
        if (!listed.insert(joint).second)
          fault("skin " + std::to_string(s) + " lists node " + str(joint) + " twice");
        needed[joint] = 1;
      }
    }
    jointOfNode_.assign(count, -1);
    // The tree's order puts parents first, so a joint's parent has a smaller number than the joint
    // itself.
    for (int n : tree_->order) {
      if (!needed[n]) continue;
      jointOfNode_[n] = static_cast<int>(tree_->jointNode.size());
      tree_->jointNode.push_back(n);
    }
    model_.joints.resize(tree_->jointNode.size());
    for (size_t j = 0; j < tree_->jointNode.size(); ++j) {
      const int n = tree_->jointNode[j];
      Joint& joint = model_.joints[j];
      joint.name = tree_->nodes[n].name.empty() ? "joint " + std::to_string(j) : tree_->nodes[n].name;
      joint.parent = -1;
      // Climbs to the nearest ancestor that is a joint, passing over plain nodes between them. The
      // parent stays -1 when there is none.
      for (int p = tree_->nodes[n].parent; p >= 0; p = tree_->nodes[p].parent)
        if (jointOfNode_[p] >= 0) {
          joint.parent = jointOfNode_[p];
          break;
        }
      // The bind pose is the node's resting place in the scene. The rotation takes the upper 3x3
      // part column by column, with any scale in it: column 1, row 2 goes from matrix element 6 to
      // rotation element 5.
      const Mat4& w = rest_[n];
      joint.bindPosition = {w.m[12], w.m[13], w.m[14]};
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) joint.bindRotation[3 * c + r] = w.m[4 * c + r];
    }
  }

  // The inverse bind matrices of a skin, one per joint (identity when the skin has none).
  const std::vector<Mat4>& inverseBinds(int skin) {
    // Read once per skin and kept, as each primitive drawn with the skin asks again. The reference
    // stays valid while other skins are added to the map.
    auto found = inverseBinds_.find(skin);
    if (found != inverseBinds_.end()) return found->second;
    const tinygltf::Skin& s = g_.skins[skin];
    std::vector<Mat4> matrices(s.joints.size());
    if (s.inverseBindMatrices >= 0) {
      const AccessorValues v = readAccessor(g_, s.inverseBindMatrices, budget_, &meshopt_);
      if (v.components != 16) fault("skin " + str(skin) + ": its inverse bind matrices are not 4x4");
      // Extra matrices are ignored; too few would leave joints without one.
      if (v.count < s.joints.size())
        fault("skin " + str(skin) + ": fewer inverse bind matrices than joints");
      requireFinite(v, "skin " + str(skin) + ": its inverse bind matrices");
      for (size_t j = 0; j < matrices.size(); ++j)
        for (int k = 0; k < 16; ++k) matrices[j].m[k] = static_cast<float>(v.element(j)[k]);
    }
    return inverseBinds_.emplace(skin, std::move(matrices)).first->second;
  }

  // Adds each primitive of the mesh at this node. Points and lines are only counted, and build()
  // reports the count at the end.
  void addInstance(const Instance& instance) {
    const tinygltf::Mesh& mesh = g_.meshes[instance.mesh];
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = mesh.primitives[p];
      // Counted once per instance, so a mesh drawn at two nodes counts its targets twice. This
      // needs tree_, which build() gives away only after the last instance.
      tree_->morphTargetCount += static_cast<int>(primitive.targets.size());
      // A primitive without a mode is a triangle list, glTF's default.
      const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
          mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        ++pointsOrLines_;
        continue;
      }
      addPrimitive(instance, primitive, mode,
                   "mesh " + str(instance.mesh) + " primitive " + std::to_string(p));
    }
  }

  // An attribute's values: decoded from the primitive's Draco data, or read from its accessor.
  AccessorValues values(int accessor, const std::string& name) const {
    // Draco data wins when it holds the attribute. One that it does not hold is read from its
    // accessor like any other, so a primitive can mix both.
    if (decoded_) {
      auto found = decoded_->find(name);
      if (found != decoded_->end()) return found->second;
    }
    return readAccessor(g_, accessor, budget_, &meshopt_);
  }

  // KHR_draco_mesh_compression: decodes the primitive's buffer view with the Draco library into
  // attribute values (each by the unique id the extension names) and triangle corners. False
  // when the primitive is not compressed.
  bool decodeDraco(const tinygltf::Primitive& primitive, const std::string& what,
                   std::map<std::string, AccessorValues>& out, std::vector<uint32_t>& corners) const {
    // On success `out` holds one entry for each attribute the extension lists, and `corners` three
    // point numbers per face. The corners are not compared with the vertex count here;
    // addPrimitive does that.
    auto found = primitive.extensions.find("KHR_draco_mesh_compression");
    if (found == primitive.extensions.end()) return false;
    const tinygltf::Value& x = found->second;
    if (!x.IsObject() || !x.Has("bufferView") || !x.Get("bufferView").IsInt() ||
        !x.Has("attributes") || !x.Get("attributes").IsObject())
      fault(what + ": its Draco extension is malformed");
    // The compressed bytes are a plain buffer view, so the usual range checks apply to them.
    const ViewBytes view = viewBytes(g_, x.Get("bufferView").GetNumberAsInt(), &meshopt_);
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(view.data), view.length);
    draco::Decoder decoder;
    auto decodedMesh = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decodedMesh.ok())
      fault(what + ": its Draco data cannot be decoded (" + decodedMesh.status().error_msg_string() + ")");
    const std::unique_ptr<draco::Mesh> mesh = std::move(decodedMesh).value();
    if (!mesh) fault(what + ": its Draco data holds no mesh");
    // Every attribute is expanded to one value per point, which gives positions, texture
    // coordinates and weights the same count.
    const size_t points = mesh->num_points();
    corners.resize(size_t(mesh->num_faces()) * 3);
    for (uint32_t f = 0; f < mesh->num_faces(); ++f) {
      const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(f));
      for (int c = 0; c < 3; ++c) corners[3 * f + c] = face[c].value();
    }
    const tinygltf::Value& attributes = x.Get("attributes");
    for (const std::string& name : attributes.Keys()) {
      const tinygltf::Value& id = attributes.Get(name);
      if (!id.IsInt()) fault(what + ": its Draco attribute " + name + " has no id");
      const draco::PointAttribute* a = mesh->GetAttributeByUniqueId(id.GetNumberAsInt());
      if (!a) fault(what + ": its Draco data has no attribute " + std::to_string(id.GetNumberAsInt()));
      const int components = a->num_components();
      // `v` below has room for four floats, so a wider attribute must be refused before it is
      // converted.
      if (components < 1 || components > 4) fault(what + ": its Draco attribute " + name + " has the wrong size");
      // Only the component types a glTF accessor can have: Draco would read other kinds (a bool
      // stored as any byte, 64-bit values) in ways damaged data can break.
      switch (a->data_type()) {
        case draco::DT_INT8: case draco::DT_UINT8: case draco::DT_INT16: case draco::DT_UINT16:
        case draco::DT_UINT32: case draco::DT_FLOAT32: break;
        default: fault(what + ": its Draco attribute " + name + " has a type glTF does not allow");
      }
      AccessorValues values;
      values.components = components;
      values.count = points;
      // The type is taken from the matching accessor when there is one, otherwise it is float. It
      // only describes the data, as the values are already converted.
      values.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
      auto accessor = primitive.attributes.find(name);
      if (accessor != primitive.attributes.end() && accessor->second >= 0 &&
          accessor->second < static_cast<int>(g_.accessors.size()))
        values.componentType = g_.accessors[accessor->second].componentType;
      values.values.resize(points * components);
      float v[4];
      for (size_t p = 0; p < points; ++p) {
        // Draco stores equal values once and maps points to them, so several points may read the
        // same entry; mapped_index makes that step.
        if (!a->ConvertValue<float>(a->mapped_index(draco::PointIndex(static_cast<uint32_t>(p))), components, v))
          fault(what + ": its Draco attribute " + name + " cannot be read");
        for (int c = 0; c < components; ++c) values.values[p * components + c] = v[c];
      }
      out.emplace(name, std::move(values));
    }
    return true;
  }

  // The accessor number of a named attribute, or -1 when the primitive lacks it.
  int attribute(const tinygltf::Primitive& primitive, const std::string& name) const {
    auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
  }

  // Builds one model mesh from one primitive: reads the attributes, turns the corners into a plain
  // triangle list, places or binds the vertices, and appends the mesh with its material number.
  // Each index is checked against the vertex count before it is used.
  void addPrimitive(const Instance& instance, const tinygltf::Primitive& primitive, int mode,
                    const std::string& what) {
    const int positionAccessor = attribute(primitive, "POSITION");
    if (positionAccessor < 0) fault(what + " has no positions");
    // A Draco-compressed primitive takes its attributes and corners from the decoded mesh.
    std::map<std::string, AccessorValues> decoded;
    std::vector<uint32_t> decodedCorners;
    const bool draco = decodeDraco(primitive, what, decoded, decodedCorners);
    // Points at this call's local map, and is null for an uncompressed primitive. It has to be set
    // before the first values() call, which would otherwise look at the previous primitive's data.
    decoded_ = draco ? &decoded : nullptr;
    const AccessorValues positions = values(positionAccessor, "POSITION");
    if (positions.components != 3) fault(what + ": its positions are not 3D");
    requireFinite(positions, what + ": its positions");
    const size_t vertexCount = positions.count;
    // The model keeps vertex numbers and counts as int, so the count must stay well inside that
    // range.
    if (vertexCount > static_cast<size_t>(INT32_MAX / 2)) fault(what + " has too many vertices");

    AccessorValues texcoords;
    const int texcoordAccessor = attribute(primitive, "TEXCOORD_0");
    if (texcoordAccessor >= 0) {
      texcoords = values(texcoordAccessor, "TEXCOORD_0");
      if (texcoords.components != 2 || texcoords.count != vertexCount)
        fault(what + ": its texture coordinates do not match its vertices");
      requireFinite(texcoords, what + ": its texture coordinates");
    }

    // Corners as triangle lists, in the file's counter-clockwise order.
    std::vector<uint32_t> corners;
    // The decoded corners replace the index accessor, which withoutDracoIndices removed from the
    // JSON before parsing.
    if (draco) {
      for (uint32_t c : decodedCorners)
        if (c >= vertexCount)
          fault(what + ": index " + std::to_string(c) + " is past its " + std::to_string(vertexCount) + " vertices");
      corners = std::move(decodedCorners);
    } else if (primitive.indices >= 0) {
      const AccessorValues indices = readAccessor(g_, primitive.indices, budget_, &meshopt_);
      if (indices.components != 1 || indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        fault(what + ": its indices are not integers");
      corners.resize(indices.count);
      for (size_t i = 0; i < indices.count; ++i) {
        const double v = indices.values[i];
        // The indices arrive as doubles, so the test against NaN and both ends of the range must
        // come before the cast.
        if (!(v >= 0) || v >= static_cast<double>(vertexCount))
          fault(what + ": index " + badIndex(v, vertexCount, "vertices"));
        corners[i] = static_cast<uint32_t>(v);
      }
    } else {
      // Without indices the vertices are taken in order, 0, 1, 2 and so on.
      corners.resize(vertexCount);
      for (size_t i = 0; i < vertexCount; ++i) corners[i] = static_cast<uint32_t>(i);
    }
    std::vector<uint32_t> list;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
      // Drops corners that do not complete a triangle: 7 corners leave 6.
      corners.resize(corners.size() / 3 * 3);
      list = std::move(corners);
    } else if (corners.size() >= 3) {
      // A strip or fan of n corners has n - 2 triangles. With fewer than three the list stays
      // empty, and n - 2 is never computed, as it would wrap.
      list.reserve(3 * (corners.size() - 2));
      for (size_t i = 0; i + 2 < corners.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
          // Every other triangle of a strip turns round to keep the strip's facing.
          const size_t odd = i % 2;
          // For corners a b c d the first triangle is a b c and the second b d c. Taken in plain
          // order the second would be b c d, which faces the other way.
          list.insert(list.end(), {corners[i], corners[i + 1 + odd], corners[i + 2 - odd]});
        } else {
          // All triangles of a fan share the first corner: a b c, then a c d.
          list.insert(list.end(), {corners[0], corners[i + 1], corners[i + 2]});
        }
      }
    }
    // Leaves before anything is appended, so a primitive without triangles adds neither a mesh nor
    // a material number.
    if (list.empty()) return;

    Mesh mesh;
    mesh.header.materialName = materialName(primitive.material);
    mesh.vertices.resize(vertexCount);
    mesh.vertexCount = static_cast<int>(vertexCount);
    const TextureTransform transform = baseColorTransform(primitive.material);
    for (size_t v = 0; v < vertexCount; ++v) {
      Vertex& vertex = mesh.vertices[v];
      // The texture transform is applied in glTF's space, where v runs down the picture, and only
      // then is v turned round. With scale 2, offset (0.5, 0) and no rotation, (0.25, 0.5) becomes
      // (1, 1) and is stored as u = 1, v = 0. Without coordinates the vertex keeps its defaults.
      if (texcoordAccessor >= 0) {
        const double* uv = texcoords.element(v);
        const double u = transform.m[0] * uv[0] + transform.m[1] * uv[1] + transform.m[2];
        const double w = transform.m[3] * uv[0] + transform.m[4] * uv[1] + transform.m[5];
        vertex.u = static_cast<float>(u);
        vertex.v = static_cast<float>(1.0 - w);
      }
    }
    if (skeletal_)
      bindVertices(instance, primitive, positions, mesh, what);
    else
      for (size_t v = 0; v < vertexCount; ++v) {
        // A static vertex is moved into the scene for good, as there is no joint to carry it
        // later.
        const double* p = positions.element(v);
        mesh.vertices[v].position = transformPoint(rest_[instance.node], p[0], p[1], p[2]);
      }

    const size_t triangleCount = list.size() / 3;
    mesh.triangles.resize(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
      Triangle& tri = mesh.triangles[t];
      tri.corner[0] = static_cast<int>(list[3 * t]);
      // Skeletal meshes are drawn with clockwise front faces, static ones counter-clockwise.
      tri.corner[1] = static_cast<int>(list[3 * t + (skeletal_ ? 2 : 1)]);
      // Corners 1 and 2 change places in a skeletal model: the triangle 4 5 6 is stored as 4 6 5.
      tri.corner[2] = static_cast<int>(list[3 * t + (skeletal_ ? 1 : 2)]);
    }
    if (!skeletal_) {
      // Only static meshes get this flat copy, three entries per triangle in drawing order. It is
      // filled after the positions and corners are final.
      mesh.faceCorners.resize(3 * triangleCount);
      for (size_t t = 0; t < triangleCount; ++t)
        for (int c = 0; c < 3; ++c) {
          const Vertex& vertex = mesh.vertices[mesh.triangles[t].corner[c]];
          mesh.faceCorners[3 * t + c] = {vertex.position, vertex.u, vertex.v};
        }
    }
    mesh.skinnable = 1;
    // The two lists grow together: applyMaterials pairs entry m of materials_ with mesh m, so
    // neither may be appended without the other.
    model_.meshes.push_back(std::move(mesh));
    materials_.push_back(primitive.material);
  }

  // Weights for each vertex: from the skin's joints and inverse bind matrices, or one weight on
  // the node's own joint for a mesh without a skin.
  void bindVertices(const Instance& instance, const tinygltf::Primitive& primitive,
                    const AccessorValues& positions, Mesh& mesh, const std::string& what) {
    const size_t vertexCount = positions.count;
    if (instance.skin < 0) {
      // makeJoints has given a joint to each node that draws a mesh without a skin, so this is not
      // -1.
      const int joint = jointOfNode_[instance.node];
      mesh.weights.resize(vertexCount);
      for (size_t v = 0; v < vertexCount; ++v) {
        const double* p = positions.element(v);
        // The position stays in the node's own space, because the joint is the node. Its full
        // weight of 1 makes the vertex follow the node rigidly.
        mesh.weights[v] = {joint, 1.0f,
                           {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}};
        mesh.vertices[v].firstWeight = static_cast<int>(v);
        mesh.vertices[v].weightCount = 1;
      }
      return;
    }
    const tinygltf::Skin& skin = g_.skins[instance.skin];
    const std::vector<Mat4>& inverse = inverseBinds(instance.skin);
    std::vector<AccessorValues> jointSets, weightSets;
    // Sets are numbered from 0, with four influences in each. The first number lacking either its
    // joints or its weights ends the list, so a set after a gap is not read.
    for (int set = 0;; ++set) {
      const int j = attribute(primitive, "JOINTS_" + std::to_string(set));
      const int w = attribute(primitive, "WEIGHTS_" + std::to_string(set));
      if (j < 0 || w < 0) break;
      jointSets.push_back(values(j, "JOINTS_" + std::to_string(set)));
      weightSets.push_back(values(w, "WEIGHTS_" + std::to_string(set)));
      if (jointSets.back().count != vertexCount || weightSets.back().count != vertexCount ||
          jointSets.back().components != 4 || weightSets.back().components != 4)
        fault(what + ": its joints and weights do not match its vertices");
      // The joint numbers need no such test, as each one used is checked below.
      requireFinite(weightSets.back(), what + ": its weights");
    }
    // Room for one influence per vertex and set; this is only a starting size, and the vector
    // grows when more are used.
    mesh.weights.reserve(vertexCount * std::max<size_t>(1, jointSets.size()));
    for (size_t v = 0; v < vertexCount; ++v) {
      const double* p = positions.element(v);
      Vertex& vertex = mesh.vertices[v];
      vertex.firstWeight = static_cast<int>(mesh.weights.size());
      double total = 0;
      // Only positive weights are summed; a negative one counts as zero here and is skipped below.
      for (size_t s = 0; s < jointSets.size(); ++s)
        for (int k = 0; k < 4; ++k) total += std::max(0.0, weightSets[s].element(v)[k]);
      for (size_t s = 0; s < jointSets.size() && total > 0; ++s) {
        for (int k = 0; k < 4; ++k) {
          const double weight = weightSets[s].element(v)[k];
          // Skipped before the joint number is looked at, so padding entries with weight 0 may
          // name any joint without a fault.
          if (!(weight > 0)) continue;
          const double index = jointSets[s].element(v)[k];
          if (!(index >= 0) || index >= static_cast<double>(skin.joints.size()))
            fault(what + ": a vertex names joint " + badIndex(index, skin.joints.size(), "joints") +
                  " in its skin");
          const size_t i = static_cast<size_t>(index);
          // Dividing by the total makes the weights add up to 1: 0.6 and 0.3 become about 0.667
          // and 0.333. The skin's list leads from its joint number to a node, and jointOfNode_
          // from there to the model's joint. The inverse bind matrix puts the position into that
          // joint's space.
          mesh.weights.push_back({jointOfNode_[skin.joints[i]], static_cast<float>(weight / total),
                                  transformPoint(inverse[i], p[0], p[1], p[2])});
        }
      }
      // The vertex's weights lie side by side in the mesh's list, so a start and a count describe
      // them.
      vertex.weightCount = static_cast<int>(mesh.weights.size()) - vertex.firstWeight;
      if (vertex.weightCount == 0) {
        // No weight at all: the vertex stays where the mesh's node puts it.
        vertex.firstWeight = 0;
        vertex.position = transformPoint(rest_[instance.node], p[0], p[1], p[2]);
      }
    }
  }

  // KHR_texture_transform of the base colour texture: offset · rotation · scale, as rows of a
  // 2x3 matrix over (u, v, 1) in glTF's texture space.
  struct TextureTransform {
    // The identity, used for a primitive without a material or a texture without the extension.
    double m[6] = {1, 0, 0, 0, 1, 0};
  };

  // An index without a material gives the identity here instead of a fault; materialName, called
  // just before, has already refused an index past the end.
  TextureTransform baseColorTransform(int material) const {
    TextureTransform t;
    if (material < 0 || material >= static_cast<int>(g_.materials.size())) return t;
    const auto& info = g_.materials[material].pbrMetallicRoughness.baseColorTexture;
    auto found = info.extensions.find("KHR_texture_transform");
    if (found == info.extensions.end() || !found->second.IsObject()) return t;
    const tinygltf::Value& x = found->second;
    // Reads a single number when `i` is negative, otherwise element `i` of an array. A missing
    // key, a wrong type or a short array gives the fallback, so a partly filled extension still
    // works.
    auto number = [&](const char* key, int i, double fallback) {
      if (!x.Has(key)) return fallback;
      const tinygltf::Value& v = x.Get(key);
      if (i < 0) return v.IsNumber() ? v.GetNumberAsDouble() : fallback;
      if (!v.IsArray() || static_cast<int>(v.ArrayLen()) <= i || !v.Get(i).IsNumber()) return fallback;
      return v.Get(i).GetNumberAsDouble();
    };
    const double ou = number("offset", 0, 0), ov = number("offset", 1, 0);
    const double r = number("rotation", -1, 0);
    const double su = number("scale", 0, 1), sv = number("scale", 1, 1);
    for (double v : {ou, ov, r, su, sv})
      if (!std::isfinite(v)) fault("material " + str(material) + ": its texture transform is not finite");
    const double c = std::cos(r), sn = std::sin(r);
    // Scaling comes first, then the rotation, then the offset. For a quarter turn without scaling,
    // c is 0 and sn is 1, so (u, v) goes to (v, -u) plus the offset.
    t.m[0] = c * su, t.m[1] = sn * sv, t.m[2] = ou;
    t.m[3] = -sn * su, t.m[4] = c * sv, t.m[5] = ov;
    return t;
  }

  // Names the mesh's material: "default" when it has none, and "material 3" for a nameless
  // material 3. A number past the end faults.
  std::string materialName(int material) const {
    if (material < 0) return "default";
    if (material >= static_cast<int>(g_.materials.size()))
      fault("a primitive names material " + str(material) + ", which does not exist");
    const std::string& name = g_.materials[material].name;
    return name.empty() ? "material " + str(material) : name;
  }

 public:
  std::vector<int> materials_;  // per model mesh, the glTF material (-1 for none)

 private:
  Model& model_;
  const tinygltf::Model& g_;
  std::string fileName_;
  const CompanionReader& companion_;
  // Size in bytes of the document and its buffers, passed to readAccessor as the limit for
  // accessors without data.
  size_t budget_;
  // Made by readNodes, and handed to the model at the end of build() when it is skeletal.
  std::unique_ptr<NodeTree> tree_;
  // Per node, its transform into the scene at rest.
  std::vector<Mat4> rest_;
  std::vector<Instance> instances_;
  // Per node, the number of its joint in the model or -1; filled by makeJoints, so empty in a
  // static model.
  std::vector<int> jointOfNode_;
  std::map<int, std::vector<Mat4>> inverseBinds_;
  DecodedViews meshopt_;
  const std::map<std::string, AccessorValues>* decoded_ = nullptr;  // the primitive's Draco data
  // Final before the first addInstance; a change between two meshes would mix scene space with
  // joint space and both windings in one model.
  bool skeletal_ = false;
  int pointsOrLines_ = 0;
};

// --- Materials ----------------------------------------------------------------------------------

// The encoded bytes of a texture's image: embedded, or a file beside the glTF file.
bool textureBytes(const tinygltf::Model& g, int texture, CompanionState& state, std::string& label,
                  std::string& bytes) {
  // A missing texture or image is no fault: the answer is false and the caller does without the
  // picture. `label` and `bytes` are written only on success.
  if (texture < 0 || texture >= static_cast<int>(g.textures.size())) return false;
  const int source = g.textures[texture].source;
  if (source < 0 || source >= static_cast<int>(g.images.size())) return false;
  const tinygltf::Image& image = g.images[source];
  // Holds the pictures stored inside the glTF data, kept by keepImageBytes. Those in separate
  // files are not loaded by the parser, because TINYGLTF_NO_EXTERNAL_IMAGE is set, and are fetched
  // below.
  if (!image.image.empty()) {
    bytes.assign(image.image.begin(), image.image.end());
    label = image.name.empty() ? "image " + std::to_string(source) : image.name;
    return true;
  }
  if (image.uri.empty()) return false;
  std::string* found = nullptr;
  // Escapes are decoded before the name is checked and looked up: my%20wood.png asks for "my
  // wood.png", and an escaped ".." is seen for what it is.
  const std::string name = tinygltf::dlib::urldecode(image.uri);
  if (!companionBytes(state, name, &found)) return false;
  bytes = *found;
  label = name;
  return true;
}

// The format is found by trying, PNG first and then JPEG, so a wrong file ending or media type
// does no harm.
bool decodeImage(const std::string& bytes, TgaImage& image, Log& log) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  return readPngFromMemory(data, bytes.size(), image, log) ||
         readJpegFromMemory(data, bytes.size(), image, log);
}

// An image of `width` x `height` grey or colour pixels widened to `bits` (24 or 32) per pixel.
TgaImage widened(const TgaImage& in, int bits) {
  // The input must have passed wellFormed, as its pixels are read without further checks. Going
  // from 32 to 24 bits drops the alpha.
  TgaImage out;
  out.width = in.width, out.height = in.height, out.bitsPerPixel = static_cast<uint8_t>(bits);
  const size_t count = size_t(in.width) * size_t(in.height);
  const int inBytes = in.bitsPerPixel / 8, outBytes = bits / 8;
  out.pixels.resize(count * outBytes);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = in.pixels.data() + i * inBytes;
    uint8_t* q = out.pixels.data() + i * outBytes;
    // A grey pixel fills all three colours: 200 becomes 200, 200, 200, with alpha 255 when a
    // fourth byte is wanted.
    for (int c = 0; c < 3; ++c) q[c] = inBytes >= 3 ? p[c] : p[0];
    if (outBytes == 4) q[3] = inBytes == 4 ? p[3] : 255;
  }
  return out;
}

// The loops over images rely on this: one of three known pixel sizes, and exactly as many bytes as
// the width and height need.
bool wellFormed(const TgaImage& image) {
  return image.width > 0 && image.height > 0 &&
         (image.bitsPerPixel == 8 || image.bitsPerPixel == 24 || image.bitsPerPixel == 32) &&
         image.pixels.size() == size_t(image.width) * size_t(image.height) * (image.bitsPerPixel / 8);
}

// Rounds to the nearest integer, halves upwards, and limits the result: 127.5 gives 128, -3 gives
// 0 and 300 gives 255.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The viewer's images for one glTF material. The rules:
// - diffuse: the base colour texture times the base colour factor (a plain factor other than
//   white becomes a one-pixel image);
// - local normals: the normal texture, x and y times its scale, renormalised, green turned round
//   (glTF's green points up the picture, the viewer's along decreasing v), each component c
//   stored as 127 c + 128;
// - specular: KHR_materials_specular's colour texture times its colour factor and specular
//   factor when the material has one; otherwise, with a metallic-roughness texture, a grey map
//   of (1 - roughness) · (0.04 + 0.96 · metallic), which is bright where the surface is smooth
//   and brighter where it is metal; otherwise none.
MaterialImages materialImages(const tinygltf::Model& g, int index, CompanionState& state,
                              const std::string& fileName, Log& log) {
  // `index` must name an existing material; applyMaterials checks that. A picture that cannot be
  // read does not stop the model from loading.
  MaterialImages images;
  const tinygltf::Material& material = g.materials[index];
  const auto& pbr = material.pbrMetallicRoughness;
  const std::string name = material.name.empty() ? "material " + std::to_string(index) : material.name;
  auto note = [&](const std::string& text) {
    log.format("%s: %s: %s\n", fileName.c_str(), name.c_str(), text.c_str());
  };
  if (material.alphaMode == "MASK" || material.alphaMode == "BLEND")
    note("alpha mode " + material.alphaMode + " is drawn with the diffuse map's alpha as the passes allow");

  std::vector<double> factor = pbr.baseColorFactor;
  if (factor.size() != 4) factor = {1, 1, 1, 1};
  // A factor that is not finite counts as 1, which leaves its channel unchanged.
  for (double& f : factor) f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 1.0;
  std::string label, bytes;
  TgaImage base;
  if (pbr.baseColorTexture.index >= 0) {
    if (pbr.baseColorTexture.texCoord != 0)
      note("the base colour texture uses texture coordinates " +
           std::to_string(pbr.baseColorTexture.texCoord) + "; set 0 is used");
    if (textureBytes(g, pbr.baseColorTexture.index, state, label, bytes) && decodeImage(bytes, base, log) &&
        wellFormed(base)) {
      images.diffuseFile = fileName + ": " + label;
    } else {
      note("its base colour image cannot be read");
      // A failed or malformed decode may leave something in `base`; emptying it lets the plain
      // colour below take over.
      base = TgaImage{};
    }
  }
  const bool plainWhite = factor[0] == 1 && factor[1] == 1 && factor[2] == 1 && factor[3] == 1;
  // One grey pixel of 255 carries the colour once it is multiplied: the factor (1, 0.5, 0, 1)
  // gives the pixel 255, 128, 0. With a white factor and no texture the diffuse image stays empty.
  if (base.empty() && !plainWhite) {
    base.width = base.height = 1;
    base.bitsPerPixel = 8;
    base.pixels = {255};
    images.diffuseFile = fileName + ": " + name + " colour";
  }
  if (!base.empty()) {
    // A fourth channel is kept only when there is something in it: an alpha in the image, or a
    // factor that lowers it.
    const bool alpha = base.bitsPerPixel == 32 || factor[3] < 1;
    TgaImage colour = widened(base, alpha ? 32 : 24);
    const int n = alpha ? 4 : 3;
    // Multiplying by 1 would change nothing, so a white factor skips the pass over the pixels.
    if (!plainWhite)
      for (size_t i = 0; i < colour.pixels.size(); ++i)
        colour.pixels[i] = toByte(colour.pixels[i] * factor[i % n]);
    images.diffuse = std::move(colour);
  }

  if (material.normalTexture.index >= 0) {
    TgaImage normal;
    // A grey image is refused, because one channel cannot hold a direction.
    if (textureBytes(g, material.normalTexture.index, state, label, bytes) && decodeImage(bytes, normal, log) &&
        wellFormed(normal) && normal.bitsPerPixel >= 24) {
      const double scale = std::isfinite(material.normalTexture.scale) ? material.normalTexture.scale : 1.0;
      TgaImage local = widened(normal, 24);
      for (size_t i = 0; i + 2 < local.pixels.size(); i += 3) {
        double n[3];
        for (int c = 0; c < 3; ++c) n[c] = local.pixels[i + c] / 255.0 * 2 - 1;
        // The scale changes x and y alone, so a value above 1 tilts the normals further and one
        // below 1 flattens them; the division by the length follows.
        n[0] *= scale, n[1] *= -scale;
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A vector of almost no length has no direction, so it is left as it is and not divided by
        // a number near zero.
        if (length > 1e-6)
          for (double& c : n) c /= length;
        // The result is rounded down: -1, 0 and 1 are stored as 1, 128 and 255. A flat glTF normal
        // 128, 128, 255 at scale 1 comes out as 128, 127, 254, since 128 stands for slightly more
        // than zero.
        for (int c = 0; c < 3; ++c)
          local.pixels[i + c] = static_cast<uint8_t>(std::clamp(std::floor(127 * n[c] + 128), 0.0, 255.0));
      }
      images.localNormals = std::move(local);
      images.localNormalsFile = fileName + ": " + label;
    } else {
      note("its normal image cannot be read");
    }
  }

  auto specular = material.extensions.find("KHR_materials_specular");
  TgaImage shine;  // the specular map
  // The extension decides alone when it is present: the metallic-roughness texture is then not
  // looked at, even if the specular texture cannot be read.
  if (specular != material.extensions.end() && specular->second.IsObject()) {
    const tinygltf::Value& x = specular->second;
    double level = 1;
    if (x.Has("specularFactor") && x.Get("specularFactor").IsNumber())
      level = x.Get("specularFactor").GetNumberAsDouble();
    double colour[3] = {1, 1, 1};
    if (x.Has("specularColorFactor") && x.Get("specularColorFactor").IsArray())
      for (int c = 0; c < 3 && c < static_cast<int>(x.Get("specularColorFactor").ArrayLen()); ++c)
        colour[c] = x.Get("specularColorFactor").Get(c).GetNumberAsDouble();
    int texture = -1;
    if (x.Has("specularColorTexture") && x.Get("specularColorTexture").Has("index"))
      texture = x.Get("specularColorTexture").Get("index").GetNumberAsInt();
    if (texture >= 0 && textureBytes(g, texture, state, label, bytes) &&
        decodeImage(bytes, shine, log) && wellFormed(shine)) {
      // Cut to three channels, so that `i % 3` in the loop below picks the right colour factor for
      // each byte.
      shine = widened(shine, 24);
      images.specularFile = fileName + ": " + label;
    } else {
      // Without a readable texture one white pixel takes the factors, so a colour of 1 and a level
      // of 0.5 give a map of 128.
      shine.width = shine.height = 1;
      shine.bitsPerPixel = 24;
      shine.pixels = {255, 255, 255};
      images.specularFile = fileName + ": " + name + " specular";
    }
    for (size_t i = 0; i < shine.pixels.size(); ++i)
      shine.pixels[i] = toByte(shine.pixels[i] * std::clamp(colour[i % 3] * level, 0.0, 1.0));
  } else if (pbr.metallicRoughnessTexture.index >= 0) {
    TgaImage mr;
    if (textureBytes(g, pbr.metallicRoughnessTexture.index, state, label, bytes) && decodeImage(bytes, mr, log) &&
        wellFormed(mr)) {
      // glTF keeps roughness in the green channel and metalness in the blue one; red is not read.
      // A grey image gives the same value for both.
      mr = widened(mr, 24);
      const double roughness = std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0;
      const double metallic = std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0;
      // Copied only for its size and format, as each pixel is overwritten below.
      shine = widened(mr, 24);
      for (size_t i = 0; i + 2 < mr.pixels.size(); i += 3) {
        const double r = std::clamp(mr.pixels[i + 1] / 255.0 * roughness, 0.0, 1.0);
        const double m = std::clamp(mr.pixels[i + 2] / 255.0 * metallic, 0.0, 1.0);
        // With green at 128 and a roughness factor of 1, 1 - r is 127 / 255. Blue at 0 then gives
        // 127 * 0.04, stored as 5; blue at 255 with a metallic factor of 1 gives 127.
        const uint8_t v = toByte(255 * (1 - r) * (0.04 + 0.96 * m));
        shine.pixels[i] = shine.pixels[i + 1] = shine.pixels[i + 2] = v;
      }
      images.specularFile = fileName + ": " + label + " (from metallic and roughness)";
    }
  }
  if (!shine.empty()) images.specular = std::move(shine);
  return images;
}

void applyMaterials(Model& model, const tinygltf::Model& g, const std::vector<int>& materials,
                    CompanionState& state, const std::string& fileName) {
  // Decoding is slow and several meshes can share a material, so the images are made once per
  // material.
  std::map<int, MaterialImages> made;
  for (size_t m = 0; m < materials.size() && m < model.meshes.size(); ++m) {
    const int index = materials[m];
    // A mesh without a material gets no images here.
    if (index < 0 || index >= static_cast<int>(g.materials.size())) continue;
    auto found = made.find(index);
    if (found == made.end()) found = made.emplace(index, materialImages(g, index, state, fileName, model.environment().log())).first;
    // A copy, because the entry in the map still has to serve later meshes.
    MaterialImages images = found->second;
    installMeshImages(model, static_cast<int>(m), images, {});
  }
}

}  // namespace

namespace {

// Draco-compressed primitives name an index accessor without data of its own (the corners come
// from the Draco mesh), which the parser refuses. Their "indices" are dropped from the JSON
// before parsing; nothing else is changed. Empty when the document has none.
//
// A buffer that only stands in for meshopt-compressed data (its "fallback" set) has no bytes,
// which the parser refuses too: it becomes a buffer of four zero bytes (its views are read
// decoded, never from it).
std::string withoutDracoIndices(std::string_view json) {
  // A text search is much cheaper than a second JSON parse, so files without either extension stop
  // here.
  if (json.find("KHR_draco_mesh_compression") == std::string_view::npos &&
      json.find("EXT_meshopt_compression") == std::string_view::npos)
    return {};
  // Parsing without exceptions: malformed JSON gives a discarded value, and the empty answer
  // leaves the original text for the parser, which then reports the error.
  nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  bool changed = false;
  if (doc.contains("buffers") && doc["buffers"].is_array()) {
    for (auto& buffer : doc["buffers"]) {
      // A buffer with a URI brings its own bytes and is left alone.
      if (!buffer.is_object() || buffer.contains("uri") || !buffer.contains("extensions")) continue;
      const auto& ext = buffer["extensions"];
      if (!ext.is_object() || !ext.contains("EXT_meshopt_compression")) continue;
      const auto& meshopt = ext["EXT_meshopt_compression"];
      if (!meshopt.is_object() || !meshopt.contains("fallback") || meshopt["fallback"] != true) continue;
      buffer["uri"] = "data:application/octet-stream;base64,AAAAAA==";
      // Has to match the four bytes of the new URI, as the parser compares the stated length with
      // the data it gets.
      buffer["byteLength"] = 4;
      changed = true;
    }
  }
  if (!doc.contains("meshes") || !doc["meshes"].is_array()) return changed ? doc.dump() : std::string();
  for (auto& mesh : doc["meshes"]) {
    if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
    for (auto& primitive : mesh["primitives"]) {
      if (!primitive.is_object() || !primitive.contains("extensions") ||
          !primitive["extensions"].is_object() ||
          !primitive["extensions"].contains("KHR_draco_mesh_compression"))
        continue;
      // erase stands on the left so that it runs for each primitive; after `changed ||` it would
      // be skipped once the first one had been found.
      changed = primitive.erase("indices") > 0 || changed;
    }
  }
  return changed ? doc.dump() : std::string();
}

// The GLB bytes with another JSON chunk (padded with spaces) and the same chunks after it.
std::string glbWithJson(std::string_view bytes, std::string json) {
  // Needs bytes that have passed checkGlb, since the first chunk's length is used here without
  // another check.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Where the second chunk starts: 12 bytes of file header, 8 of chunk header, then the old JSON.
  const size_t rest = 20 + le32(p + 12);
  while (json.size() % 4) json += ' ';
  std::string out;
  // Writes a number as four bytes, lowest first, the reverse of le32.
  auto put = [&out](uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  out.append("glTF", 4);
  put(2);
  // In a file of 5000 bytes with 1000 bytes of JSON, `rest` is 1020 and 3980 bytes follow. New
  // JSON of 900 bytes makes the total 12 + 8 + 900 + 3980 = 4900.
  put(static_cast<uint32_t>(12 + 8 + json.size() + (bytes.size() - rest)));
  put(static_cast<uint32_t>(json.size()));
  put(0x4E4F534Au);
  out += json;
  out.append(bytes.substr(rest));
  return out;
}

}  // namespace

// Accepts names like tex/wood.png that lead downwards from the file's folder. Absolute paths,
// backslashes, zero bytes and colons are refused, the last covering drive letters and URL schemes.
// So are ".." and empty parts, as in a//b. The name must be decoded already, since escapes are not
// looked at.
bool plainRelativeUri(const std::string& uri) {
  if (uri.empty() || uri.front() == '/' || uri.find('\\') != std::string::npos ||
      uri.find(':') != std::string::npos || uri.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  // The comparison includes the end, so a trailing slash leads to one more, empty part and "tex/"
  // is refused. After the last part `start` is one past the size and the loop ends.
  while (start <= uri.size()) {
    const size_t end = std::min(uri.find('/', start), uri.size());
    const std::string_view part(uri.data() + start, end - start);
    if (part == ".." || part.empty()) return false;
    start = end + 1;
  }
  return true;
}

namespace {

// readGltfData; `owner`, when given, holds `bytes` and is emptied once the parser has its copy of
// them, so a big file is not held twice while the meshes are built.
Result<> readGltfBytes(Model& model, std::string_view bytes, std::string* owner,
                         const std::string& fileName, const CompanionReader& companion) {
  // The one way out for each failure in the try block. The model is unloaded first, so a
  // half-built one is never left behind.
  auto refuse = [&](const std::string& what) {
    model.unload();
    // The log names the file; the result's path does so for the caller, who puts it before
    // the reason.
    model.environment().log().text(fileName + ": " + what + "\n");
    return Result<>::failed(Status::badFormat, fileName, what);
  };
  try {
    // The first four bytes decide between the binary container and plain JSON, not the file's
    // name.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    // Runs before anything else touches the container, as the code below reads the JSON length at
    // offset 12 and cuts the text by it.
    if (binary) checkGlb(bytes);
    CompanionState state;
    // The callbacks reach this state through a plain pointer, so it has to stay in place until the
    // parser and applyMaterials are done.
    state.reader = &companion;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&companionExists, &expandName, &readCompanion, &writeNothing, &state});
    loader.SetImageLoader(&keepImageBytes, nullptr);
    loader.SetStoreOriginalJSONForExtrasAndExtensions(false);
    std::string edited;
    if (binary) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
      const std::string json = withoutDracoIndices(bytes.substr(20, le32(p + 12)));
      if (!json.empty()) {
        edited = glbWithJson(bytes, json);
        // `bytes` now looks into `edited`, which must stay unchanged until the parser has
        // finished.
        bytes = edited;
      }
    } else {
      edited = withoutDracoIndices(bytes);
      if (!edited.empty()) bytes = edited;
    }
    tinygltf::Model g;
    std::string error, warning;
    const bool parsed =
        binary ? loader.LoadBinaryFromMemory(&g, &error, &warning,
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned>(bytes.size()), "")
               : loader.LoadASCIIFromString(&g, &error, &warning, bytes.data(),
                                            static_cast<unsigned>(bytes.size()), "");
    // Looked at before the parser's result, because the parser only knows that a file could not be
    // read, and this names the real reason.
    if (!state.refused.empty())
      fault("the file names \"" + state.refused + "\", which is not a plain path inside its folder");
    if (!parsed) {
      while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
      // The parser separates its messages with newlines; semicolons keep the reason on one line.
      for (char& c : error)
        if (c == '\n') c = ';';
      // nlohmann's messages start with a bracketed exception name and number. Only the text after
      // the closing bracket is shown.
      const size_t json = error.find("[json.exception.parse_error");
      if (json != std::string::npos) {
        const size_t end = error.find("] ", json);
        fault("malformed JSON: " + (end == std::string::npos ? error : error.substr(end + 2)));
      }
      fault(error.empty() ? "it is not a glTF file" : error);
    }
    // The parser leaves images in separate files unopened, so their names have not passed
    // companionBytes yet. Checking them all here refuses the file before any mesh is built,
    // instead of quietly losing a picture later.
    for (const tinygltf::Image& image : g.images)
      if (!image.uri.empty() && image.uri.compare(0, 5, "data:") != 0 &&
          !plainRelativeUri(tinygltf::dlib::urldecode(image.uri)))
        fault("the file names \"" + image.uri + "\", which is not a plain path inside its folder");
    // Taken while `bytes` is still valid; the buffers come from the parsed model, so companion
    // files count too.
    size_t budget = bytes.size();
    for (const tinygltf::Buffer& buffer : g.buffers) budget += buffer.data.size();
    // Swapping with an empty string gives the memory back at once, which clear() need not do.
    // `bytes` may point to freed memory after these two lines and must not be read again.
    std::string().swap(edited);
    if (owner) std::string().swap(*owner);
    // The builder appends to the model's lists, so anything loaded earlier has to go first.
    model.unload();
    GltfBuilder builder(model, g, fileName, companion, budget);
    builder.build();
    // After build(), since it needs the finished meshes and the material number of each; `state`
    // fetches images that lie beside the file.
    applyMaterials(model, g, builder.materials_, state, fileName);
    return Result<>::made({}, fileName);
  } catch (const GltfFault& f) {
    // This handler has to stand before the one for std::exception, from which GltfFault also
    // derives; otherwise its message would be wrapped as an unexpected error.
    return refuse(f.what());
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  } catch (const std::exception& e) {
    return refuse(std::string("it cannot be read (") + e.what() + ")");
  }
}

}  // namespace

Result<> readGltfData(Model& model, std::string_view bytes, const std::string& fileName,
                        const CompanionReader& companion) {
  // The caller keeps its bytes, so there is no owner to empty.
  return readGltfBytes(model, bytes, nullptr, fileName, companion);
}

Result<> Model::readGltf(const char* fileName) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  return readGltfFile(*this, fileName);
}

// Loads the file, then reads it with companions looked up beside it. An error in opening is
// returned as it is, and the model has not been unloaded here in that case.
Result<> readGltfFile(Model& model, const std::string& path) {
  std::string bytes;
  ModelEnvironment& env = model.environment();
  const Result<> opened = readModelFile(path.c_str(), bytes, env);
  if (!opened.ok()) return opened;
  const std::string folder = fileDirectory(path);
  // `bytes` is passed twice: as the view to parse and as the owner to release after parsing. The
  // function for companions refers to `folder` and `env`, which live until the call returns.
  return readGltfBytes(model, bytes, &bytes, path,
                       [&folder, &env](const std::string& name, std::string& out) {
                         return readWholeFile(folder + name, out, env.log(), env.sceneFolder);
                       });
}

}  // namespace dravik
