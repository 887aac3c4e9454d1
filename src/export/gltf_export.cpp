/*
 * Builds a glTF 2.0 document in memory from models, lights and camera animations and writes it as
 * .gltf with side files or as one .glb. GltfExporter forwards to GltfDocument, whose doc_ collects
 * the JSON while vertex, skin and key data go into bin_, described by views_ and accessors_.
 * addModel makes the joint nodes first, since skins and animations name them by index, then the
 * primitives with their materials, then animations sampled from computed poses. Images wait in
 * images_ until write() knows whether to embed them. Call write() last: it fixes the buffer's
 * length and lists what was gathered.
 */
#include "export/gltf_export.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "anim/animation_reader.h"
#include "anim/camera.h"
#include "export/gltf_posing.h"
#include "model/animation_data.h"
#include "model/game_folder.h"
#include "model/image_file.h"
#include "model/node_tree.h"
#include "model/normal_map.h"

namespace dravik {

using Json = nlohmann::json;

namespace {

// The numeric codes glTF shares with OpenGL: component types for accessors, then targets for
// buffer views.
constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
// The material's roughness: the viewer's specular highlight is of middling sharpness.
constexpr float kRoughness = 0.5f;
// Samples of one animation at most (a damaged file may claim hours of keys).
constexpr size_t kMaxSamples = 100000;

// --- Small rigid-transform arithmetic in double ------------------------------------------------

struct Rigid {
  double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // column by column
  double t[3] = {0, 0, 0};
};

// Drops the fourth row and takes the translation from m[12..14]. The matrix has to be free of
// scale and shear, since relative() inverts the rotation by transposing it.
Rigid rigidFromMat4(const Mat4& m) {
  Rigid out;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out.r[3 * c + r] = m.m[4 * c + r];
  for (int k = 0; k < 3; ++k) out.t[k] = m.m[12 + k];
  return out;
}

// bindRotation is copied entry by entry, so it has to be held column by column as r is.
Rigid rigidFromBind(const Joint& joint) {
  Rigid out;
  for (int k = 0; k < 9; ++k) out.r[k] = joint.bindRotation[k];
  out.t[0] = joint.bindPosition.x;
  out.t[1] = joint.bindPosition.y;
  out.t[2] = joint.bindPosition.z;
  return out;
}

// a⁻¹·b for rigid a (its rotation transposed).
Rigid relative(const Rigid& a, const Rigid& b) {
  Rigid out;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) {
      // a.r[3 * r + k] runs down column r of a, which is row r of its transpose. With a at (1, 0,
      // 0) and b at (3, 0, 0), both unrotated, the result is the translation (2, 0, 0).
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.r[3 * r + k] * b.r[3 * c + k];
      out.r[3 * c + r] = s;
    }
  for (int r = 0; r < 3; ++r) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += a.r[3 * r + k] * (b.t[k] - a.t[k]);
    out.t[r] = s;
  }
  return out;
}

std::array<double, 3> apply(const Rigid& a, const Vec3& p) {
  return {a.t[0] + a.r[0] * p.x + a.r[3] * p.y + a.r[6] * p.z,
          a.t[1] + a.r[1] * p.x + a.r[4] * p.y + a.r[7] * p.z,
          a.t[2] + a.r[2] * p.x + a.r[5] * p.y + a.r[8] * p.z};
}

// The unit quaternion (x, y, z, w) of a rotation matrix; a matrix that is no rotation at all
// (zero, or not finite) gives the identity.
std::array<double, 4> quatOf(const double* m) {
  auto at = [&](int row, int col) { return m[3 * col + row]; };
  // Each branch divides by four times the component it takes from the diagonal, chosen so that for
  // a rotation it is not small. The identity has trace 3, so s = 4 and w = 0.25 * 4 = 1.
  const double trace = at(0, 0) + at(1, 1) + at(2, 2);
  std::array<double, 4> q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    q = {(at(2, 1) - at(1, 2)) / s, (at(0, 2) - at(2, 0)) / s, (at(1, 0) - at(0, 1)) / s, 0.25 * s};
  } else if (at(0, 0) > at(1, 1) && at(0, 0) > at(2, 2)) {
    // The maximum with 0 keeps a matrix that is not quite a rotation from putting a negative
    // number under the root. Should s come out as 0, the divisions give values that are not finite
    // and the check on n returns the identity.
    const double s = std::sqrt(std::max(0.0, 1.0 + at(0, 0) - at(1, 1) - at(2, 2))) * 2;
    q = {0.25 * s, (at(0, 1) + at(1, 0)) / s, (at(0, 2) + at(2, 0)) / s, (at(2, 1) - at(1, 2)) / s};
  } else if (at(1, 1) > at(2, 2)) {
    const double s = std::sqrt(std::max(0.0, 1.0 + at(1, 1) - at(0, 0) - at(2, 2))) * 2;
    q = {(at(0, 1) + at(1, 0)) / s, 0.25 * s, (at(1, 2) + at(2, 1)) / s, (at(0, 2) - at(2, 0)) / s};
  } else {
    const double s = std::sqrt(std::max(0.0, 1.0 + at(2, 2) - at(0, 0) - at(1, 1))) * 2;
    q = {(at(0, 2) + at(2, 0)) / s, (at(1, 2) + at(2, 1)) / s, 0.25 * s, (at(1, 0) - at(0, 1)) / s};
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Written as a negated comparison so that a NaN length is caught as well.
  if (!(n > 1e-12) || !std::isfinite(n)) return {0, 0, 0, 1};
  for (double& c : q) c /= n;
  return q;
}

float finiteOr0(double v) {
  // The bound lies below the largest float, about 3.4e38, so the cast cannot give infinity. JSON
  // has no form for infinity or NaN.
  return std::isfinite(v) && std::fabs(v) < 3e38 ? static_cast<float>(v) : 0.0f;
}

// --- Files ----------------------------------------------------------------------------------

// Percent-encodes everything of a file name but the unreserved characters, so a name with spaces
// or non-ASCII letters is a valid URI.
std::string uriOf(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Each byte is encoded by itself: a space (0x20) becomes %20, and a letter of two UTF-8
      // bytes becomes two such groups.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Writes the parts one behind the other into one file. After a failure the file stays where it is;
// write() removes it through its list of temporary names.
bool writeWhole(const std::string& path, const std::vector<const std::vector<uint8_t>*>& parts,
                std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (const auto* part : parts)
    if (!part->empty() && std::fwrite(part->data(), 1, part->size(), file) != part->size()) ok = false;
  // Output is buffered, so a full disk may show only when the buffer is flushed or the file
  // closed; both results count.
  if (std::fflush(file) != 0) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

// PNG bytes of an image held bottom row first (8, 24 or 32 bits a pixel), through the program's
// PNG writer. Empty when the image is unusable or the writer fails.
std::vector<uint8_t> pngOf(int width, int height, int bitsPerPixel, const uint8_t* pixels,
                           bool dropAlpha = false) {
  if (width <= 0 || height <= 0) return {};
  const int inChannels = bitsPerPixel / 8;
  if (inChannels != 1 && inChannels != 3 && inChannels != 4) return {};
  // A one-channel image is spread over three equal channels. Alpha survives only from a
  // four-channel image whose caller wants it.
  const int outChannels = inChannels == 4 && !dropAlpha ? 4 : 3;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * outChannels);
  for (int y = 0; y < height; ++y) {
    // The rows turn round here: output row 0 comes from input row height - 1, because a PNG starts
    // at the top.
    const uint8_t* in = pixels + static_cast<size_t>(height - 1 - y) * width * inChannels;
    uint8_t* out = rows.data() + static_cast<size_t>(y) * width * outChannels;
    for (int x = 0; x < width; ++x, in += inChannels, out += outChannels) {
      for (int c = 0; c < 3; ++c) out[c] = inChannels == 1 ? in[0] : in[c];
      if (outChannels == 4) out[3] = in[3];
    }
  }
  char* data = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  if (!memory) return {};
  const bool written = writePng(memory, width, height, outChannels, rows.data());
  // Closing the stream brings `data` and `size` up to date, so they are read only afterwards. The
  // memory belongs to this function and is freed whether or not the writer succeeded.
  std::fclose(memory);
  std::vector<uint8_t> bytes;
  if (written) bytes.assign(data, data + size);
  std::free(data);
  return bytes;
}

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string stemOf(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

}  // namespace

// --- The document -----------------------------------------------------------------------------

class GltfDocument {
 public:
  // Node 0 is made first and becomes the first scene root. Its quaternion (-h, 0, 0, h) turns z
  // into y and y into -z, so whatever is added with parent 0 may stay in the viewer's Z-up
  // coordinates.
  explicit GltfDocument(GltfOptions options) : options_(options) {
    doc_["asset"] = {{"version", "2.0"}, {"generator", "dravik-convert"}};
    // The Y-up root: -90 degrees about X.
    const double h = std::sqrt(0.5);
    doc_["nodes"] = Json::array({Json{{"name", "Z-up to Y-up"}, {"rotation", {-h, 0.0, 0.0, h}}}});
    sceneRoots_.push_back(0);
  }

  int addModel(GltfModelInput& input, std::string& error);
  int jointNode(int modelNode, int joint) const {
    // modelNode is the index addModel returned. A node that is no model, or a joint outside it,
    // gives -1.
    auto found = jointNodes_.find(modelNode);
    if (found == jointNodes_.end() || joint < 0 || joint >= static_cast<int>(found->second.size()))
      return -1;
    return found->second[joint];
  }
  void addPointLight(const std::string& name, const Vec3& position, const float color[3],
                     float range, int parentNode);
  bool addCameraAnimation(const std::string& path, const Mat4& placement,
                          const std::string& jointName, std::string& error,
                          const std::string& folder);
  bool write(const std::string& path, std::string& error);
  std::vector<std::string> notes;

 private:
  // Appends bytes to the binary buffer at a 4-byte boundary; returns the buffer view.
  int addView(const void* data, size_t bytes, int target = 0) {
    const size_t offset = reserve(bytes);
    if (bytes) std::memcpy(bin_.data() + offset, data, bytes);
    return viewAt(offset, bytes, target);
  }
  // Pads bin_ to a multiple of 4 and grows it by `bytes`: a size of 10 gives offset 12. The resize
  // may move the storage, so a pointer into bin_ has to be taken after the last reserve() it must
  // outlive.
  size_t reserve(size_t bytes) {
    const size_t offset = (bin_.size() + 3) & ~size_t{3};
    bin_.resize(offset + bytes);
    return offset;
  }
  // A target of 0 leaves the key out, as for key times, inverse bind matrices and images, which
  // are neither vertex nor index data.
  int viewAt(size_t offset, size_t bytes, int target) {
    Json view{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
    if (target) view["target"] = target;
    views_.push_back(view);
    return static_cast<int>(views_.size()) - 1;
  }
  // glTF requires min and max for positions and for the key times of animations, so those callers
  // pass them, as arrays even for a scalar. Null leaves them out.
  int addAccessor(int view, int componentType, size_t count, const char* type,
                  Json min = nullptr, Json max = nullptr) {
    Json a{{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (!min.is_null()) a["min"] = min;
    if (!max.is_null()) a["max"] = max;
    accessors_.push_back(a);
    return static_cast<int>(accessors_.size()) - 1;
  }
  // A negative parent makes the node a scene root. Otherwise the parent has to exist already,
  // since its list of children is extended in place; the first child creates that list.
  int addNode(Json node, int parent) {
    Json& nodes = doc_["nodes"];
    nodes.push_back(std::move(node));
    const int index = static_cast<int>(nodes.size()) - 1;
    if (parent >= 0) nodes[parent]["children"].push_back(index);
    else sceneRoots_.push_back(index);
    return index;
  }
  int addImage(const std::string& key, std::vector<uint8_t> png, const std::string& name);
  // One texture per image, made when first asked for. Each names sampler 0, which write() adds as
  // soon as there is an image.
  int textureOf(int image) {
    auto found = textureOfImage_.find(image);
    if (found != textureOfImage_.end()) return found->second;
    Json& textures = doc_["textures"];
    textures.push_back({{"sampler", 0}, {"source", image}});
    const int texture = static_cast<int>(textures.size()) - 1;
    textureOfImage_[image] = texture;
    return texture;
  }
  int materialFor(Model& model, Mesh& mesh, int meshIndex);
  bool addPrimitive(Model& model, const ModelPose& pose, int meshIndex, Json& primitive);
  void addSkinAttributes(Model& model, const Mesh& mesh, int staticJoint, Json& attributes,
                         bool& staticJointUsed, int& lostVertices, double& largestChange);
  bool addAnimation(Model& model, const std::string& file, int ownAnimation, const std::vector<int>& nodes,
                    const std::vector<int>& parents, const std::vector<Rigid>& restLocal,
                    std::string& error);

  GltfOptions options_;
  Json doc_;
  Json views_ = Json::array();
  Json accessors_ = Json::array();
  // Nodes without a parent, listed by write() as the scene's nodes.
  std::vector<int> sceneRoots_;
  // The one binary buffer. Views hold offsets into it, so data already described by a view must
  // not move within it.
  std::vector<uint8_t> bin_;
  struct PendingImage {
    std::string name;
    std::vector<uint8_t> png;
  };
  // The position in this list is the image's index in the document.
  std::vector<PendingImage> images_;
  // The keys begin with the use made of the image, so a file serving as both diffuse and specular
  // image is kept twice, the second time without alpha.
  std::map<std::string, int> imageOfKey_;
  std::map<int, int> textureOfImage_;
  std::map<std::string, int> materialOfKey_;
  // For each model node, the node of every joint in the model's joint order.
  std::map<int, std::vector<int>> jointNodes_;
  // A set, so an extension used many times is listed once.
  std::set<std::string> extensionsUsed_;
  Json lights_ = Json::array();
};

// A known key returns the earlier image and drops `png`. Empty bytes mean the conversion failed:
// nothing is stored, and -1 tells the caller to leave the texture out.
int GltfDocument::addImage(const std::string& key, std::vector<uint8_t> png, const std::string& name) {
  auto found = imageOfKey_.find(key);
  if (found != imageOfKey_.end()) return found->second;
  if (png.empty()) return -1;
  images_.push_back({name, std::move(png)});
  const int index = static_cast<int>(images_.size()) - 1;
  imageOfKey_[key] = index;
  return index;
}

namespace {

// An image the viewer read for a mesh, read again by the same rules (a file on disk, or an entry
// of the base folder's archives).
bool readSourceImage(Model& model, const TextureSource& source, TgaImage& image) {
  if (source.file.empty()) return false;
  ModelEnvironment& env = model.environment();
  if (source.archive.empty())
    return readImageFile(source.file, image, env.log(), env.sceneFolder).ok();
  return readArchivedTexture(env.gameFolder().archives, source.file, image, env.log()).ok();
}

// The archive belongs to the key because the same entry name can stand in two archives, or on
// disk, with different contents.
std::string keyOf(const TextureSource& source) { return source.archive + "|" + source.file; }

std::string imageName(const TextureSource& source) {
  return std::filesystem::path(source.file).stem().string();
}

}  // namespace

int GltfDocument::materialFor(Model& model, Mesh& mesh, int meshIndex) {
  // Meshes that agree in material name and in all four image sources share one material, and the
  // notes below are then made only for the first of them.
  const MeshTextureSources& sources = mesh.textureSources;
  const std::string key = mesh.header.materialName + "\n" + keyOf(sources.diffuse) + "\n" +
                          keyOf(sources.specular) + "\n" + keyOf(sources.localNormals) + "\n" +
                          keyOf(sources.height);
  auto found = materialOfKey_.find(key);
  if (found != materialOfKey_.end()) return found->second;

  Json material{{"name", mesh.header.materialName},
                {"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", kRoughness}}}};
  const std::string label = "mesh " + std::to_string(meshIndex) + " (" + mesh.header.materialName + ")";
  if (mesh.hasDiffuse && !mesh.diffuseImage.empty()) {
    const TgaImage& image = mesh.diffuseImage;
    const int index = addImage("diffuse " + keyOf(sources.diffuse),
                               pngOf(image.width, image.height, image.bitsPerPixel, image.pixels.data()),
                               imageName(sources.diffuse));
    if (index >= 0) {
      material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", textureOf(index)}};
      // No alphaCutoff is written, so glTF's default of 0.5 decides which texels are cut away.
      if (image.bitsPerPixel == 32) material["alphaMode"] = "MASK";
    }
  } else {
    notes.push_back(label + ": no diffuse image");
  }
  if (mesh.hasSpecular && !mesh.specularImage.empty()) {
    // The alpha channel is dropped here because specularColorTexture is read for its colour only.
    const TgaImage& image = mesh.specularImage;
    const int index =
        addImage("specular " + keyOf(sources.specular),
                 pngOf(image.width, image.height, image.bitsPerPixel, image.pixels.data(), true),
                 imageName(sources.specular));
    if (index >= 0) {
      material["extensions"]["KHR_materials_specular"] = {
          {"specularColorTexture", {{"index", textureOf(index)}}}};
      extensionsUsed_.insert("KHR_materials_specular");
    }
  }
  if (mesh.hasHeight || mesh.hasLocalNormals) {
    const std::string normalKey = "normal " + keyOf(sources.height) + " " + keyOf(sources.localNormals);
    int index = -1;
    // Another material may have built the same pair already. Only an image that was made is stored
    // under the key, so a pair that failed is tried and noted again for the next material.
    if (imageOfKey_.count(normalKey)) {
      index = imageOfKey_[normalKey];
    } else {
      TgaImage height, normals;
      const bool haveHeight = mesh.hasHeight && readSourceImage(model, sources.height, height);
      const bool haveNormals =
          mesh.hasLocalNormals && readSourceImage(model, sources.localNormals, normals);
      // One of the two images is enough; a null pointer stands for the one that was not read.
      NormalTexture texture;
      if ((haveHeight || haveNormals) &&
          buildNormalTexture(haveHeight ? &height : nullptr, haveNormals ? &normals : nullptr,
                             mesh.hasDiffuse ? &mesh.diffuseImage : nullptr, texture)) {
        // The viewer stores each component c as floor(127 c + 128) with green along its
        // binormal, which points towards decreasing v; glTF reads (2 byte / 255 - 1) with green
        // towards increasing v of the GL (up in the picture), so green turns round.
        std::vector<uint8_t>& t = texture.texels;
        for (size_t i = 0; i + 3 < t.size(); i += 4) {
          for (int c = 0; c < 3; ++c) {
            // Green 255 gives 1, is turned to -1 and stored as 0; 128 gives 0 and is stored as
            // 128. A byte of 0 gives about -1.008, which would end at -1, or at 256 for green, and
            // is why the result is clamped.
            double value = (t[i + c] - 128.0) / 127.0;
            if (c == 1) value = -value;
            t[i + c] = static_cast<uint8_t>(std::clamp(std::lround((value + 1) * 127.5), 0L, 255L));
          }
        }
        const std::string name =
            imageName(haveHeight ? sources.height : sources.localNormals) + "_normal";
        // The texels have four channels, but only the three of the normal go into the PNG.
        index = addImage(normalKey, pngOf(texture.width, texture.height, 32, t.data(), true), name);
      } else {
        notes.push_back(label + ": the normal map could not be made from its images");
      }
    }
    if (index >= 0) material["normalTexture"] = {{"index", textureOf(index)}};
  }
  Json& materials = doc_["materials"];
  materials.push_back(material);
  const int result = static_cast<int>(materials.size()) - 1;
  materialOfKey_[key] = result;
  return result;
}

namespace {

Vec3 unitOr(const Vec3& v, const Vec3& fallback) {
  // Squaring in double keeps large float components from overflowing. A zero, tiny or NaN length
  // returns the fallback as it is, so the fallback has to be a unit vector already.
  const double n = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!(n > 1e-20) || !std::isfinite(n)) return fallback;
  return {static_cast<float>(v.x / n), static_cast<float>(v.y / n), static_cast<float>(v.z / n)};
}

// Any unit vector at right angles to the unit n.
Vec3 perpendicular(const Vec3& n) {
  // n is crossed with x unless it lies close to x, where the product would shrink towards zero. n
  // = (1, 0, 0) takes y instead and gives (0, 0, 1).
  const Vec3 axis = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  return unitOr(crossProduct(n, axis), {1, 0, 0});
}

}  // namespace

// The mesh's vertices as drawn (up to renderVertexCount) and its triangles, turned to glTF's
// counter-clockwise front faces: skeletal meshes are drawn with clockwise front faces, static
// ones with counter-clockwise ones.
bool GltfDocument::addPrimitive(Model& model, const ModelPose& pose, int meshIndex,
                                Json& primitive) {
  const PosedMesh posed = posedMesh(model, &pose, meshIndex);
  const Mesh& mesh = posed.mesh;
  const std::span<const Vertex> vertices = posed.vertices;
  // renderVertexCount is clipped to the vertices at hand, and a negative one counts as 0. The
  // result is the count of every attribute and the bound for every index below.
  const size_t count = std::min<size_t>(std::max(mesh.renderVertexCount, 0), vertices.size());
  const size_t triangles =
      std::min<size_t>(mesh.triangles.size(), mesh.renderIndices.size() / 3);
  if (count == 0 || triangles == 0) return false;

  // Indices first, straight into the buffer: a mesh whose triangles all point outside its
  // vertices writes nothing.
  const size_t indexAt = reserve(3 * triangles * 4);
  size_t indexCount = 0;
  const bool clockwise = model.jointCount() > 0;
  for (size_t t = 0; t < triangles; ++t) {
    const int* r = &mesh.renderIndices[3 * t];
    // A triangle with even one index outside the vertices is dropped whole, since an index must
    // stay below the count of the attributes it points into.
    if (r[0] < 0 || r[1] < 0 || r[2] < 0 || size_t(r[0]) >= count || size_t(r[1]) >= count ||
        size_t(r[2]) >= count)
      continue;
    uint32_t* out = reinterpret_cast<uint32_t*>(bin_.data() + indexAt) + indexCount;
    // For a skeletal model (a, b, c) becomes (a, c, b); swapping two corners turns the winding
    // round without moving a vertex.
    out[0] = r[0];
    out[1] = clockwise ? r[2] : r[1];
    out[2] = clockwise ? r[1] : r[2];
    indexCount += 3;
  }
  // Gives back the room of the skipped triangles. Nothing has been reserved since, so the indices
  // are still the end of the buffer and no other data is cut.
  bin_.resize(indexAt + indexCount * 4);
  if (indexCount == 0) return false;
  primitive["indices"] = addAccessor(viewAt(indexAt, indexCount * 4, kElementArrayBuffer),
                                     kUnsignedInt, indexCount, "SCALAR");

  Json attributes;
  {
    const size_t offset = reserve(count * 12);
    float* out = reinterpret_cast<float*>(bin_.data() + offset);
    // The bounds are taken from the floats as stored, so they match the data exactly. Starting at
    // the infinities lets the first vertex set all of them.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t v = 0; v < count; ++v) {
      const Vec3& p = vertices[v].position;
      const float c[3] = {finiteOr0(p.x), finiteOr0(p.y), finiteOr0(p.z)};
      for (int k = 0; k < 3; ++k) {
        out[3 * v + k] = c[k];
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
    attributes["POSITION"] = addAccessor(viewAt(offset, count * 12, kArrayBuffer), kFloat, count,
                                         "VEC3", {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
  }
  {
    // Normals, then tangents with the handedness of the viewer's frame: glTF's bitangent
    // cross(N, T)·w points up the picture, against the viewer's binormal.
    const size_t normalAt = reserve(count * 12);
    const size_t tangentAt = reserve(count * 16);
    // Both blocks are reserved before either pointer is taken, because the second reserve() may
    // move bin_.
    float* normals = reinterpret_cast<float*>(bin_.data() + normalAt);
    float* tangents = reinterpret_cast<float*>(bin_.data() + tangentAt);
    for (size_t v = 0; v < count; ++v) {
      const Vertex& vertex = vertices[v];
      const Vec3 n = unitOr(vertex.normal, {0, 0, 1});
      // Takes away the part of the tangent that lies along n, which leaves the two at right
      // angles. A tangent parallel to n, or a zero one, leaves nothing to normalise, and
      // perpendicular() supplies a direction.
      const Vec3 along = vertex.tangent - n * dot(n, vertex.tangent);
      const Vec3 t = unitOr(along, perpendicular(n));
      // Where cross(n, t) points along the viewer's binormal, -1 turns the bitangent against it.
      // Mirrored texture coordinates give the other sign, so it is decided for each vertex.
      const float w = dot(crossProduct(n, t), vertex.binormal) > 0 ? -1.0f : 1.0f;
      normals[3 * v] = n.x, normals[3 * v + 1] = n.y, normals[3 * v + 2] = n.z;
      tangents[4 * v] = t.x, tangents[4 * v + 1] = t.y, tangents[4 * v + 2] = t.z;
      tangents[4 * v + 3] = w;
    }
    attributes["NORMAL"] = addAccessor(viewAt(normalAt, count * 12, kArrayBuffer), kFloat, count, "VEC3");
    attributes["TANGENT"] = addAccessor(viewAt(tangentAt, count * 16, kArrayBuffer), kFloat, count, "VEC4");
  }
  {
    // The vertex keeps 1 - v of the file; glTF's v runs down from the picture's top, as the
    // file's does.
    const size_t offset = reserve(count * 8);
    float* out = reinterpret_cast<float*>(bin_.data() + offset);
    for (size_t v = 0; v < count; ++v) {
      out[2 * v] = finiteOr0(vertices[v].u);
      // A v of 0.25 in the file is held as 0.75 and written as 1 - 0.75 = 0.25 again.
      out[2 * v + 1] = finiteOr0(1.0 - vertices[v].v);
    }
    attributes["TEXCOORD_0"] = addAccessor(viewAt(offset, count * 8, kArrayBuffer), kFloat, count, "VEC2");
  }
  primitive["attributes"] = attributes;
  // Mode 4 is a plain list of triangles, three indices each.
  primitive["mode"] = 4;
  return true;
}

// JOINTS_n and WEIGHTS_n for every drawn vertex: a clone takes its source's weights; a vertex
// without usable weights (none, or all zero) is bound to `staticJoint`, which never moves, as
// skinning leaves such a vertex where it is.
void GltfDocument::addSkinAttributes(Model& model, const Mesh& mesh, int staticJoint,
                                     Json& attributes, bool& staticJointUsed, int& lostVertices,
                                     double& largestChange) {
  // All attributes of a primitive need the same count, so this has to agree with the one
  // addPrimitive took from the posed vertices.
  const size_t count = std::min<size_t>(std::max(mesh.renderVertexCount, 0), mesh.vertices.size());
  const int readCount = std::min<int>(std::max(mesh.vertexCount, 0), static_cast<int>(count));
  // Maps each drawn vertex to the one whose weights it uses. A vertex that is no clone of a read
  // vertex stays its own source.
  std::vector<int> source(count);
  for (size_t v = 0; v < count; ++v) source[v] = static_cast<int>(v);
  for (int v = 0; v < readCount; ++v)
    for (const CloneRef& clone : mesh.clonesOf(v))
      if (clone.vertex >= 0 && size_t(clone.vertex) < count) source[clone.vertex] = v;

  const int usable = model.jointCount();
  std::vector<Rigid> bind(usable);
  for (int j = 0; j < usable; ++j) bind[j] = rigidFromBind(model.joints[j]);

  struct Influence {
    int joint;
    double weight;
    std::array<double, 3> placed;  // Σ bias · (bind joint · weight position)
  };
  // The influences of one drawn vertex, heaviest first, merged per joint.
  auto influencesOf = [&](size_t v, std::vector<Influence>& out) {
    out.clear();
    const Vertex& vertex = mesh.vertices[source[v]];
    // The range is computed in 64 bits, where firstWeight + weightCount cannot overflow, and
    // clipped to the weights the mesh holds. A range outside them is empty and gives no
    // influences.
    const int64_t first = std::max(vertex.firstWeight, 0);
    const int64_t end = std::min<int64_t>(int64_t(vertex.firstWeight) + std::max(vertex.weightCount, 0),
                                          static_cast<int64_t>(mesh.weights.size()));
    for (int64_t w = first; w < end; ++w) {
      const Weight& weight = mesh.weights[w];
      // The negated comparison drops zero, negative and NaN biases in one test, so every influence
      // kept has a positive weight.
      if (weight.joint < 0 || weight.joint >= usable || !(weight.bias > 0) ||
          !std::isfinite(weight.bias))
        continue;
      const auto p = apply(bind[weight.joint], weight.position);
      // Several weights of a vertex on one joint become one influence, since glTF allows a joint
      // only one non-zero weight per vertex. This also keeps them from using up the limit on
      // influences.
      auto same = std::find_if(out.begin(), out.end(),
                               [&](const Influence& i) { return i.joint == weight.joint; });
      if (same == out.end()) {
        out.push_back({weight.joint, 0, {0, 0, 0}});
        same = out.end() - 1;
      }
      same->weight += weight.bias;
      for (int k = 0; k < 3; ++k) same->placed[k] += weight.bias * p[k];
    }
    // Equal weights keep the order of the mesh's list, so which of them fall to the limit does not
    // depend on the sorting.
    std::stable_sort(out.begin(), out.end(),
                     [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
  };

  std::vector<Influence> influences;
  // Starts at 1 so that there is a first set even when no vertex has weights; the static joint
  // needs a slot in it.
  size_t most = 1;
  for (size_t v = 0; v < count; ++v) {
    influencesOf(v, influences);
    most = std::max(most, influences.size());
  }
  if (options_.maxInfluences > 0) most = std::min<size_t>(most, options_.maxInfluences);
  // Each set holds four influences, rounded up: five need (5 + 3) / 4 = 2 sets, the second filled
  // up with zeros.
  const size_t sets = (most + 3) / 4;

  // Room for all sets is reserved before the loop below takes pointers into bin_, as every further
  // reserve() could move it.
  std::vector<size_t> jointAt(sets), weightAt(sets);
  for (size_t s = 0; s < sets; ++s) {
    jointAt[s] = reserve(count * 8);
    weightAt[s] = reserve(count * 16);
  }
  for (size_t v = 0; v < count; ++v) {
    influencesOf(v, influences);
    double total = 0;
    for (const Influence& i : influences) total += i.weight;
    if (influences.size() > most) {
      // The bind-pose position the viewer's skinning gives with the kept weights only,
      // renormalised, against the one with every weight.
      std::array<double, 3> full{0, 0, 0}, kept{0, 0, 0};
      double keptTotal = 0;
      for (size_t k = 0; k < influences.size(); ++k) {
        for (int c = 0; c < 3; ++c) full[c] += influences[k].placed[c];
        if (k < most) {
          keptTotal += influences[k].weight;
          for (int c = 0; c < 3; ++c) kept[c] += influences[k].placed[c];
        }
      }
      double change = 0;
      for (int c = 0; c < 3; ++c) {
        // Weights 0.5, 0.3 and 0.2 cut to two keep 0.8, so the kept sum is scaled by 1 / 0.8 =
        // 1.25 before it is compared. keptTotal is above 0, as `most` is at least 1 and each
        // weight is positive.
        const double d = kept[c] * (total / keptTotal) - full[c];
        change += d * d;
      }
      largestChange = std::max(largestChange, std::sqrt(change));
      ++lostVertices;
      influences.resize(most);
      // The division further down then uses the kept sum: 0.5 and 0.3 are written as 0.625 and
      // 0.375, which add up to 1 again.
      total = keptTotal;
    }
    const bool bound = !influences.empty() && total > 0 && std::isfinite(total);
    if (!bound) staticJointUsed = true;
    for (size_t s = 0; s < sets; ++s) {
      auto* joints = reinterpret_cast<uint16_t*>(bin_.data() + jointAt[s]) + 4 * v;
      auto* weights = reinterpret_cast<float*>(bin_.data() + weightAt[s]) + 4 * v;
      for (int k = 0; k < 4; ++k) {
        // Influence i sits in set i / 4 at place i % 4, so the seventh (i = 6) goes to place 2 of
        // set 1. Places beyond the last influence keep joint 0 with weight 0.
        const size_t i = 4 * s + k;
        joints[k] = 0;
        weights[k] = 0;
        if (!bound) {
          // The static joint takes the whole weight in the first place of the first set; the other
          // places stay zero.
          if (i == 0) joints[k] = static_cast<uint16_t>(staticJoint), weights[k] = 1;
        } else if (i < influences.size()) {
          joints[k] = static_cast<uint16_t>(influences[i].joint);
          weights[k] = static_cast<float>(influences[i].weight / total);
        }
      }
    }
  }
  for (size_t s = 0; s < sets; ++s) {
    const std::string n = std::to_string(s);
    attributes["JOINTS_" + n] =
        addAccessor(viewAt(jointAt[s], count * 8, kArrayBuffer), kUnsignedShort, count, "VEC4");
    attributes["WEIGHTS_" + n] =
        addAccessor(viewAt(weightAt[s], count * 16, kArrayBuffer), kFloat, count, "VEC4");
  }
}

// Returns the model's node, or -1 with `error` set. It works on the caller's model: a loaded
// animation is dropped and the ones named in `input` are loaded in turn, so the animation held
// before is gone afterwards.
int GltfDocument::addModel(GltfModelInput& input, std::string& error) {
  Model& model = *input.model;
  if (!model.hasMeshArrays()) {
    error = "the model holds no meshes";
    return -1;
  }
  const int jointCount = model.jointCount();
  const bool skinned = jointCount > 0;
  // Joint indices are stored as uint16_t, and the joint for vertices without weights takes the
  // index jointCount. The largest count let through, 65534, leaves that index within range.
  if (jointCount >= 65535) {
    error = "the model has more joints than glTF's joint indices can name";
    return -1;
  }
  // The vertices at the bind pose, as the viewer draws a model without animation.
  const bool hadAnimation = model.animation6 || model.animation10;
  if (hadAnimation) model.unloadAnimation();
  ModelPose bind;
  skinToBindPose(model, bind);

  Json modelNode{{"name", input.name}};
  bool placed = false;
  // The comparison is exact, and a matrix equal to the identity is not written, since that is what
  // a node without a transform means.
  for (int k = 0; k < 16; ++k) placed |= input.placement.m[k] != Mat4::identity().m[k];
  if (placed) modelNode["matrix"] = std::vector<float>(input.placement.m, input.placement.m + 16);
  const int modelIndex = addNode(modelNode, 0);

  // The skeleton: joints as nodes under the model, each at its bind pose relative to its
  // parent. A parent index outside the joints, or one whose chain leads back to the joint, makes
  // the joint a root, so the nodes always form a tree.
  std::vector<int> parents(jointCount, -1), nodes(jointCount, -1);
  std::vector<Rigid> restLocal(jointCount);
  for (int j = 0; j < jointCount; ++j) {
    int p = model.joints[j].parent;
    if (p < 0 || p >= jointCount || p == j) continue;
    bool loops = false;
    // The step limit ends a walk that runs into a loop j is not part of. With joint 1 under 2 and
    // 2 under 1, both become roots; a joint 3 under 1 never meets itself and keeps its parent.
    for (int q = p, steps = 0; q >= 0 && q < jointCount && steps <= jointCount; ++steps) {
      if (q == j) {
        loops = true;
        break;
      }
      const int up = model.joints[q].parent;
      q = (up == q) ? -1 : up;
    }
    if (!loops) parents[j] = p;
  }
  // Parents before children: nodes are made in an order where a parent already exists.
  std::vector<int> order;
  {
    std::vector<char> done(jointCount, 0);
    for (int j = 0; j < jointCount; ++j) {
      std::vector<int> chain;
      // Climbs from j to the first ancestor already listed, then appends the chain from the top
      // down. When joint 0 hangs under joint 2, a root, the chain is 0, 2 and the order begins 2,
      // 0. The climb ends because the loops were cut above.
      for (int q = j; q >= 0 && !done[q]; q = parents[q]) chain.push_back(q);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        done[*it] = 1;
        order.push_back(*it);
      }
    }
  }
  for (int j : order) {
    const Rigid bind = rigidFromBind(model.joints[j]);
    const Rigid local = parents[j] >= 0 ? relative(rigidFromBind(model.joints[parents[j]]), bind) : bind;
    // addAnimation compares its samples with this rest pose to find the joints that move.
    restLocal[j] = local;
    const auto q = quatOf(local.r);
    Json node{{"name", model.joints[j].name},
              {"translation", {finiteOr0(local.t[0]), finiteOr0(local.t[1]), finiteOr0(local.t[2])}},
              {"rotation", {float(q[0]), float(q[1]), float(q[2]), float(q[3])}}};
    nodes[j] = addNode(node, parents[j] >= 0 ? nodes[parents[j]] : modelIndex);
  }
  // Kept for jointNode(), through which a caller finds the node of a joint after the model was
  // added.
  jointNodes_[modelIndex] = nodes;

  // One mesh with one primitive per mesh of the model. Vertices without usable weights hang on
  // one more joint after the model's, which never moves; it exists only when one needs it.
  Json primitives = Json::array();
  int lostVertices = 0;
  double largestChange = 0;
  bool staticJointUsed = false;
  for (int m = 0; m < model.meshCount(); ++m) {
    Mesh& mesh = model.meshes[m];
    if (!mesh.skinnable) {
      notes.push_back("mesh " + std::to_string(m) + " (" + mesh.header.materialName +
                      "): not drawn by the viewer, left out");
      continue;
    }
    Json primitive;
    // A mesh without a usable triangle adds no primitive, and its material is not made either.
    if (!addPrimitive(model, bind, m, primitive)) continue;
    if (skinned)
      addSkinAttributes(model, mesh, jointCount, primitive["attributes"], staticJointUsed,
                        lostVertices, largestChange);
    primitive["material"] = materialFor(model, mesh, m);
    primitives.push_back(primitive);
  }

  int skinIndex = -1;
  // Without primitives no skin is made and skinIndex stays -1, but then the function returns
  // before using it.
  if (skinned && !primitives.empty()) {
    std::vector<int> skinJoints = nodes;
    std::vector<float> inverseBind;
    inverseBind.reserve(16 * (jointCount + 1));
    for (int j = 0; j < jointCount; ++j) {
      // The bind pose relative to itself is what relative() turns the identity into: its inverse.
      // It is written column by column, each column closed by 0 and the translation by 1.
      const Rigid inverse = relative(rigidFromBind(model.joints[j]), Rigid{});
      for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) inverseBind.push_back(finiteOr0(inverse.r[3 * c + r]));
        inverseBind.push_back(0);
      }
      for (int r = 0; r < 3; ++r) inverseBind.push_back(finiteOr0(inverse.t[r]));
      inverseBind.push_back(1);
    }
    if (staticJointUsed) {
      // Added last, it gets the index jointCount that addSkinAttributes has already written. With
      // no transform of its own and an identity matrix it leaves its vertices at their places in
      // the model.
      skinJoints.push_back(addNode(Json{{"name", input.name + " (vertices without weights)"}}, modelIndex));
      for (int k = 0; k < 16; ++k) inverseBind.push_back(Mat4::identity().m[k]);
    }
    const int ibm = addAccessor(addView(inverseBind.data(), inverseBind.size() * 4), kFloat,
                                skinJoints.size(), "MAT4");
    Json& skins = doc_["skins"];
    skins.push_back({{"name", input.name}, {"joints", skinJoints}, {"inverseBindMatrices", ibm}});
    skinIndex = static_cast<int>(skins.size()) - 1;
  }
  if (options_.maxInfluences > 0 && skinned) {
    char line[160];
    // snprintf cuts the line to the array, so a very long model name shortens the note.
    std::snprintf(line, sizeof line,
                  "%s: %d vertices lost weights beyond %d; largest bind-pose position change %g",
                  input.name.c_str(), lostVertices, options_.maxInfluences, largestChange);
    notes.push_back(line);
  }
  if (primitives.empty()) {
    error = "the model holds no triangles that can be written";
    return -1;
  }
  Json& meshes = doc_["meshes"];
  meshes.push_back({{"name", input.name}, {"primitives", primitives}});
  Json meshNode{{"name", input.name + " mesh"}, {"mesh", meshes.size() - 1}};
  if (skinned) {
    // A skinned mesh's node transform is not used: its joints carry the model's place.
    meshNode["skin"] = skinIndex;
    // The mesh node becomes a scene root. The joints hang under the model's node and so bring in
    // both its placement and the Y-up turn.
    addNode(meshNode, -1);
  } else {
    addNode(meshNode, modelIndex);
  }

  if (!skinned && (!input.animations.empty() || !input.ownAnimations.empty()))
    notes.push_back(input.name + ": no skeleton, so its animation is not converted");
  if (skinned) {
    // Each animation replaces the one before it in the model, so they are sampled one after
    // another. The first that cannot be read ends the whole call.
    for (const std::string& file : input.animations)
      if (!addAnimation(model, file, -1, nodes, parents, restLocal, error)) return -1;
    for (int own : input.ownAnimations)
      if (!addAnimation(model, {}, own, nodes, parents, restLocal, error)) return -1;
    model.unloadAnimation();
  }
  return modelIndex;
}

namespace {

// The times sorted, each made the float the file stores, so the pose is taken at the very time
// its key names; times that fall on the same float are kept once (key times must rise).
std::vector<double> distinctFloatTimes(std::vector<double> times) {
  for (double& t : times) t = static_cast<float>(t);
  std::sort(times.begin(), times.end());
  // Floats near 1000 seconds lie about 0.00006 apart, so two keys closer than that can become the
  // same number.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (times.size() > kMaxSamples) times.resize(kMaxSamples);
  return times;
}

// The times at which one animation is sampled, from 0 to its length (which is the last), and
// that length. A version-10 animation: every frame, and its end (the last frame held until the
// animation starts again). A version-6 animation: every key of every bound channel, and between
// them every 1 / rate seconds, up to the longest channel's length.
std::vector<double> sampleTimes(const Model& model, double rate, double& length) {
  // Without an animation, or with one of no usable length, the single time 0 is left and `length`
  // stays 0.
  std::vector<double> times{0.0};
  length = 0;
  if (const Animation* anim = model.animation10.get()) {
    if (anim->numFrames > 0 && anim->frameRate > 0 && std::isfinite(anim->frameRate)) {
      // One below the limit, which leaves room for the end. Three frames at 24 a second give 0,
      // 1/24, 2/24 and the end 3/24.
      const size_t frames = std::min<size_t>(anim->numFrames, kMaxSamples - 1);
      for (size_t f = 1; f < frames; ++f) times.push_back(f / double(anim->frameRate));
      length = frames / double(anim->frameRate);
      times.push_back(length);
    }
    return times;
  }
  if (!model.animation6 && model.nodeTree && model.nodeTree->active()) {
    // A glTF model's own animation: every key time, and between them every 1 / rate seconds.
    const NodeAnimation& own = *model.nodeTree->active();
    length = std::isfinite(own.duration) ? own.duration : 0.0;
    if (!(length > 0)) return times;
    for (const NodeChannel& c : own.channels)
      for (size_t k = 0; k < c.times.size() && times.size() < kMaxSamples; ++k)
        if (c.times[k] > 0 && c.times[k] < length) times.push_back(c.times[k]);
    // Long animations get a wider step: 10000 seconds at a rate of 30 would need 300000 steps, so
    // the step becomes 10000 / 100000 = 0.1 seconds.
    const double step = std::max(1.0 / rate, length / kMaxSamples);
    for (size_t k = 1; k * step < length && times.size() < 2 * kMaxSamples; ++k) times.push_back(k * step);
    times.push_back(length);
    return distinctFloatTimes(times);
  }
  const ChannelAnimation* anim = model.animation6.get();
  if (!anim) return times;
  for (const AnimChannel& c : anim->channels) {
    if (c.target == AnimTarget::none || c.boundJoint < 0 || c.keys.empty()) continue;
    // The length is the size of the span, so a channel whose end lies before its start counts as
    // well.
    const double span = double(c.endTime) - c.startTime;
    if (std::isfinite(span)) length = std::max(length, std::fabs(span));
  }
  if (!(length > 0)) return times;
  for (const AnimChannel& c : anim->channels) {
    if (c.target == AnimTarget::none || c.boundJoint < 0 || c.keys.empty() || !(c.frameRate > 0))
      continue;
    for (size_t k = 0; k < c.keys.size() && times.size() < kMaxSamples; ++k) {
      // Key k lies at (rangeStart + k) / frameRate, moved so that the channel starts at 0. With
      // rangeStart 30, frameRate 30 and startTime 1, key 15 falls at 45 / 30 - 1 = 0.5 seconds.
      const double t = (c.rangeStart + double(k)) / c.frameRate - c.startTime;
      if (t > 0 && t < length) times.push_back(t);
    }
  }
  const double step = std::max(1.0 / rate, length / kMaxSamples);
  for (size_t k = 1; k * step < length && times.size() < 2 * kMaxSamples; ++k) times.push_back(k * step);
  times.push_back(length);
  return distinctFloatTimes(times);
}

}  // namespace

bool GltfDocument::addAnimation(Model& model, const std::string& file, int ownAnimation,
                                const std::vector<int>& nodes, const std::vector<int>& parents,
                                const std::vector<Rigid>& restLocal, std::string& error) {
  std::string name = stemOf(file);
  if (ownAnimation >= 0) {
    // One of a glTF model's own animations, sampled through the same posing.
    if (!model.nodeTree || ownAnimation >= static_cast<int>(model.nodeTree->animations.size())) {
      error = "the model has no animation " + std::to_string(ownAnimation);
      return false;
    }
    model.unloadAnimation();
    model.nodeTree->activeAnimation = ownAnimation;
    name = model.nodeTree->animations[ownAnimation].name;
  } else {
    const Result<> loaded = loadAnimation(model, file.c_str());
    // A load that reports success but leaves neither kind of animation in the model is treated as
    // a failure too.
    if (!loaded.ok() || (!model.animation10 && !model.animation6)) {
      error = file + ": " + (loaded.message.empty() ? "no animation could be read" : loaded.message);
      return false;
    }
  }
  double length = 0;
  const std::vector<double> times = sampleTimes(model, options_.resampleRate, length);
  const size_t samples = times.size();
  const int jointCount = static_cast<int>(nodes.size());
  // Every joint's local translation and rotation at every sample, read from the pose the viewer
  // computes; the joint's world transform relative to its parent's.
  std::vector<float> translations(size_t(jointCount) * samples * 3);
  // The values lie joint by joint, so channel() can pass a joint's whole run to addView at once.
  // With 100 samples, sample 5 of joint 2 has its translation at (2 * 100 + 5) * 3 = 615.
  std::vector<float> rotations(size_t(jointCount) * samples * 4);
  std::vector<Rigid> world(jointCount);
  ModelPose pose;
  for (size_t s = 0; s < samples; ++s) {
    // The end of the animation is shown just before it starts again.
    const double t = s + 1 == samples && length > 0 ? std::nextafter(length, 0.0) : times[s];
    poseJointsAt(model, pose, t);
    // All world transforms are gathered first, because a parent may come after its child in the
    // joint order.
    for (int j = 0; j < jointCount; ++j) world[j] = rigidFromMat4(pose.joints[j].matrix);
    for (int j = 0; j < jointCount; ++j) {
      const Rigid local = parents[j] >= 0 ? relative(world[parents[j]], world[j]) : world[j];
      float* tr = &translations[(size_t(j) * samples + s) * 3];
      for (int k = 0; k < 3; ++k) tr[k] = finiteOr0(local.t[k]);
      auto q = quatOf(local.r);
      float* ro = &rotations[(size_t(j) * samples + s) * 4];
      // q and -q are the same rotation. Choosing the sign nearer to the sample before keeps
      // interpolation between two keys on the short way round.
      if (s > 0) {
        const float* previous = ro - 4;
        const double d = q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3];
        if (d < 0)
          for (double& c : q) c = -c;
      }
      for (int k = 0; k < 4; ++k) ro[k] = static_cast<float>(q[k]);
    }
  }

  std::vector<float> keyTimes(samples);
  for (size_t s = 0; s < samples; ++s) keyTimes[s] = static_cast<float>(times[s]);
  int timeAccessor = -1, singleTime = -1;
  Json samplers = Json::array(), channels = Json::array();
  // Writes one path of one joint, if it needs any. `moves` compares each sample with the rest
  // pose, `constant` with the first sample, both within the tolerance.
  auto channel = [&](int joint, const char* path, const float* values, int width, const float* rest,
                     double tolerance) {
    bool moves = false, constant = true;
    for (size_t s = 0; s < samples; ++s)
      for (int k = 0; k < width; ++k) {
        if (std::fabs(values[s * width + k] - rest[k]) > tolerance) moves = true;
        if (std::fabs(values[s * width + k] - values[k]) > tolerance) constant = false;
      }
    // The joint's node already holds the rest pose, so a path that never leaves it needs no
    // channel.
    if (!moves) return;
    int input;
    size_t count = samples;
    // A value that differs from the rest pose but never changes takes a single key at time 0. All
    // such channels of the animation share one time accessor.
    if (constant) {
      if (singleTime < 0) {
        const float zero = 0;
        singleTime = addAccessor(addView(&zero, 4), kFloat, 1, "SCALAR", {0.0}, {0.0});
      }
      input = singleTime;
      count = 1;
    } else {
      if (timeAccessor < 0)
        timeAccessor = addAccessor(addView(keyTimes.data(), samples * 4), kFloat, samples, "SCALAR",
                                   {keyTimes.front()}, {keyTimes.back()});
      input = timeAccessor;
    }
    // For a constant path `count` is 1, so only the first sample is copied.
    const int output = addAccessor(addView(values, count * width * 4), kFloat, count,
                                   width == 3 ? "VEC3" : "VEC4");
    samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
    // Sampler numbers count within this animation, and the one just added is the last.
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", nodes[joint]}, {"path", path}}}});
  };
  for (int j = 0; j < jointCount; ++j) {
    const Rigid& rest = restLocal[j];
    const float restT[3] = {finiteOr0(rest.t[0]), finiteOr0(rest.t[1]), finiteOr0(rest.t[2])};
    const auto q = quatOf(rest.r);
    float restQ[4] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
    const float* first = &rotations[size_t(j) * samples * 4];
    // The rest rotation gets the sign of the first sample, as otherwise q against -q would look
    // like movement.
    if (restQ[0] * first[0] + restQ[1] * first[1] + restQ[2] * first[2] + restQ[3] * first[3] < 0)
      for (float& c : restQ) c = -c;
    double scale = 1e-5;
    // The translation's tolerance grows with the distance: a rest offset of 200 allows 0.002, and
    // anything up to 1 allows 0.00001.
    for (float c : restT) scale = std::max(scale, 1e-5 * std::fabs(c));
    channel(j, "translation", &translations[size_t(j) * samples * 3], 3, restT, scale);
    channel(j, "rotation", first, 4, restQ, 1e-6);
  }
  if (channels.empty()) {
    notes.push_back(name + ": moves no joint, no animation written");
  } else {
    doc_["animations"].push_back({{"name", name}, {"samplers", samplers}, {"channels", channels}});
  }
  return true;
}

void GltfDocument::addPointLight(const std::string& name, const Vec3& position, const float color[3],
                                 float range, int parentNode) {
  Json light{{"type", "point"}, {"name", name}, {"color", {color[0], color[1], color[2]}}};
  // Without this key glTF takes the range as infinite, so a zero, negative or non-finite range is
  // left out.
  if (range > 0 && std::isfinite(range)) light["range"] = range;
  lights_.push_back(light);
  extensionsUsed_.insert("KHR_lights_punctual");
  // The light itself was added just above, so the node names the last entry of lights_. A negative
  // parentNode hangs it under node 0, which turns Z-up into Y-up.
  addNode({{"name", name},
           {"translation", {finiteOr0(position.x), finiteOr0(position.y), finiteOr0(position.z)}},
           {"extensions", {{"KHR_lights_punctual", {{"light", lights_.size() - 1}}}}}},
          parentNode >= 0 ? parentNode : 0);
}

namespace {

// The glTF camera looks along its -z with y up; the viewer's camera looks along its joint's x
// with z up. The node's axes in the joint's frame: x -> -y, y -> z, z -> -x.
Rigid glTFCameraFrame(const Mat4& view) {
  const Rigid m = rigidFromMat4(view);
  Rigid out = m;
  for (int r = 0; r < 3; ++r) {
    // For an identity view the node's x is (0, -1, 0), y is (0, 0, 1) and z is (-1, 0, 0), so
    // looking along -z means looking along +x. The three stay a right-handed rotation, which
    // quatOf needs.
    out.r[r] = -m.r[3 + r];
    out.r[3 + r] = m.r[6 + r];
    out.r[6 + r] = -m.r[r];
  }
  return out;
}

}  // namespace

bool GltfDocument::addCameraAnimation(const std::string& path, const Mat4& placement,
                                      const std::string& jointName, std::string& error,
                                      const std::string& folder) {
  // The camera gets a Model of its own, so no model added to the document is touched.
  Model camera;
  camera.environment().sceneFolder = folder;
  if (!loadCameraAnimation(camera, path.c_str()).ok() || !camera.animation6 || camera.jointCount() == 0) {
    error = "no camera animation could be read";
    return false;
  }
  camera.setPlacement(placement);
  // When this is negative the joint is taken from the playback at each sample, which is how cuts
  // come about.
  const int fixedJoint = jointName.empty() ? -1 : camera.findJoint(jointName.c_str());
  const ChannelAnimation& anim = *camera.animation6;

  // Sample times: every key of every channel, as the poses count them and as the selector and the
  // field of view count them, and every 1 / rate seconds between, up to the longest loop.
  double length = std::isfinite(anim.endTime - anim.startTime) ? std::max(0.0, double(anim.endTime) - anim.startTime) : 0.0;
  for (const AnimChannel& c : anim.channels) {
    const double span = double(c.endTime) - c.startTime;
    if (!c.keys.empty() && std::isfinite(span)) length = std::max(length, std::fabs(span));
  }
  std::vector<double> times{0.0};
  if (length > 0) {
    for (const AnimChannel& c : anim.channels) {
      if (c.keys.empty() || !(c.frameRate > 0)) continue;
      for (size_t k = 0; k < c.keys.size() && times.size() < kMaxSamples; ++k) {
        const double key = (c.rangeStart + double(k)) / c.frameRate;
        // A key at 2 seconds in a channel starting at 1, in an animation starting at 0, adds both
        // 2 - 1 = 1 and 2 + 1 - 0 = 3.
        for (double t : {key - c.startTime, key + c.startTime - anim.startTime})
          if (t > 0 && t < length) times.push_back(t);
      }
    }
    const double step = std::max(1.0 / options_.resampleRate, length / kMaxSamples);
    for (size_t k = 1; k * step < length && times.size() < 2 * kMaxSamples; ++k)
      times.push_back(k * step);
    times.push_back(length);
    times = distinctFloatTimes(times);
  }

  std::vector<float> keyTimes, translations, rotations, fovs;
  CameraPlayback playback;
  auto addSample = [&](float t, int joint) {
    const auto pose = cameraMatrix(camera, playback, joint);
    // When no pose comes back a default matrix and a field of view of 0 are used, so the four
    // lists still grow by one key together.
    const Rigid frame = glTFCameraFrame(pose ? pose->matrix : Mat4{});
    auto q = quatOf(frame.r);
    if (!rotations.empty()) {
      const float* p = &rotations[rotations.size() - 4];
      if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3] < 0)
        for (double& c : q) c = -c;
    }
    keyTimes.push_back(t);
    for (int k = 0; k < 3; ++k) translations.push_back(finiteOr0(frame.t[k]));
    for (int k = 0; k < 4; ++k) rotations.push_back(static_cast<float>(q[k]));
    fovs.push_back(projectionFov(pose ? pose->fov : 0.0f) * static_cast<float>(M_PI / 180.0));
  };
  int previous = -1;
  for (size_t s = 0; s < times.size(); ++s) {
    const double t = s + 1 == times.size() && length > 0 ? std::nextafter(length, 0.0) : times[s];
    // Both addSample calls below follow this one, so the key that holds the old view shows the old
    // joint at the time of the cut.
    sampleCamera(camera, playback, t);
    const int joint = fixedJoint >= 0 ? fixedJoint : playback.cameraJoint;
    // A cut: the view before it holds up to the last float time before the cut.
    if (previous >= 0 && joint != previous) {
      // For a cut at 2 seconds the old view is written at the float just below 2 and the new one
      // at 2, so interpolation between them has next to no time to show.
      const float before = std::nextafter(float(times[s]), -INFINITY);
      // Key times have to rise, so the holding key is left out when the sample before already lies
      // at that time.
      if (before > keyTimes.back()) addSample(before, previous);
    }
    addSample(float(times[s]), joint);
    previous = joint;
  }

  // The first sample gives the camera and its node their own values, which hold where no animation
  // is played. `times` has at least the entry 0, so there is one.
  const float yfov = fovs.front();
  Json& cameras = doc_["cameras"];
  cameras.push_back({{"name", stemOf(path)}, {"type", "perspective"},
                     {"perspective", {{"yfov", yfov}, {"znear", 1.0}, {"zfar", 20000.0}}}});
  const int cameraIndex = static_cast<int>(cameras.size()) - 1;
  const int node = addNode({{"name", stemOf(path)},
                            {"camera", cameraIndex},
                            {"translation", {translations[0], translations[1], translations[2]}},
                            {"rotation", {rotations[0], rotations[1], rotations[2], rotations[3]}}},
                           0);
  const size_t n = keyTimes.size();
  // A single sample is a camera that stands still: the node is enough.
  if (n < 2) return true;
  const int input = addAccessor(addView(keyTimes.data(), n * 4), kFloat, n, "SCALAR",
                                {keyTimes.front()}, {keyTimes.back()});
  Json samplers = Json::array(), channels = Json::array();
  samplers.push_back({{"input", input},
                      {"output", addAccessor(addView(translations.data(), n * 12), kFloat, n, "VEC3")},
                      {"interpolation", "LINEAR"}});
  samplers.push_back({{"input", input},
                      {"output", addAccessor(addView(rotations.data(), n * 16), kFloat, n, "VEC4")},
                      {"interpolation", "LINEAR"}});
  channels.push_back({{"sampler", 0}, {"target", {{"node", node}, {"path", "translation"}}}});
  channels.push_back({{"sampler", 1}, {"target", {{"node", node}, {"path", "rotation"}}}});
  // The field of view belongs to the camera and not to a node, so animating it takes an extension;
  // it is used only when some sample differs from the first.
  if (std::any_of(fovs.begin(), fovs.end(), [&](float f) { return f != yfov; })) {
    samplers.push_back({{"input", input},
                        {"output", addAccessor(addView(fovs.data(), n * 4), kFloat, n, "SCALAR")},
                        {"interpolation", "LINEAR"}});
    const std::string pointer = "/cameras/" + std::to_string(cameraIndex) + "/perspective/yfov";
    channels.push_back(
        {{"sampler", 2},
         {"target", {{"path", "pointer"}, {"extensions", {{"KHR_animation_pointer", {{"pointer", pointer}}}}}}}});
    extensionsUsed_.insert("KHR_animation_pointer");
  }
  doc_["animations"].push_back({{"name", stemOf(path)}, {"samplers", samplers}, {"channels", channels}});
  return true;
}

bool GltfDocument::write(const std::string& path, std::string& error) {
  // The extension is compared in lower case, so ".GLB" is binary too. Any other extension gives
  // the JSON form with side files.
  const bool binary = lowerExtension(path) == ".glb";
  doc_["scene"] = 0;
  doc_["scenes"] = Json::array({{{"nodes", sceneRoots_}}});
  if (!extensionsUsed_.empty()) doc_["extensionsUsed"] = extensionsUsed_;
  if (!lights_.empty()) doc_["extensions"]["KHR_lights_punctual"] = {{"lights", lights_}};
  if (!images_.empty())
    doc_["samplers"] = Json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});

  const std::filesystem::path out(path);
  const std::string folder = out.has_parent_path() ? out.parent_path().string() + "/" : std::string();
  const std::string stem = out.stem().string();
  // All files are first written under temporary names in the target folder, so the renames stay
  // within one file system. The process number keeps two runs writing the same file apart.
  const std::string suffix = ".part" + std::to_string(getpid());
  std::vector<std::pair<std::string, std::string>> written;  // temporary name, final name
  auto discard = [&]() {
    for (const auto& [temporary, final] : written) std::remove(temporary.c_str());
  };

  Json images = Json::array();
  for (size_t i = 0; i < images_.size(); ++i) {
    Json image{{"name", images_[i].name}, {"mimeType", "image/png"}};
    if (binary) {
      // This still appends to bin_, so the images have to be placed before the buffer is padded
      // and its length taken below.
      image["bufferView"] = addView(images_[i].png.data(), images_[i].png.size());
    } else {
      const std::string file = stem + "_" + std::to_string(i) + ".png";
      image.erase("mimeType");
      image["uri"] = uriOf(file);
      // Listed before it is written, so discard() also removes a file that was only half written.
      written.push_back({folder + file + suffix, folder + file});
      if (!writeWhole(written.back().first, {&images_[i].png}, error)) {
        discard();
        return false;
      }
    }
    images.push_back(image);
  }
  if (!images.empty()) doc_["images"] = images;
  // Pads the end to a multiple of 4, which a chunk of a .glb file has to be.
  bin_.resize((bin_.size() + 3) & ~size_t{3});
  if (!bin_.empty()) {
    Json buffer{{"byteLength", bin_.size()}};
    if (!binary) {
      const std::string file = stem + ".bin";
      buffer["uri"] = uriOf(file);
      written.push_back({folder + file + suffix, folder + file});
      if (!writeWhole(written.back().first, {&bin_}, error)) {
        discard();
        return false;
      }
    }
    doc_["buffers"] = Json::array({buffer});
    doc_["bufferViews"] = views_;
  }
  if (!accessors_.empty()) doc_["accessors"] = accessors_;

  // A name that is not valid UTF-8 gets replacement characters here; the default error handler
  // would throw instead.
  std::string json = doc_.dump(binary ? -1 : 1, ' ', false, Json::error_handler_t::replace);
  std::vector<uint8_t> head, jsonBytes;
  if (binary) {
    while (json.size() % 4) json += ' ';
    // Appends the four bytes lowest first, whatever the byte order of the machine.
    auto put32 = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k) head.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // The 12-byte header, then 8 bytes in front of each chunk: JSON of 1000 bytes and a buffer of
    // 600 give 12 + 8 + 1000 + 8 + 600 = 1628. The sum is made in 64 bits so that the test below
    // sees it whole.
    const uint64_t total = 12 + 8 + json.size() + (bin_.empty() ? 0 : 8 + bin_.size());
    if (total > UINT32_MAX) {
      error = "the model is too large for one .glb file (4 GB); write .gltf instead";
      discard();
      return false;
    }
    put32(0x46546C67);
    put32(2);
    put32(static_cast<uint32_t>(total));
    put32(static_cast<uint32_t>(json.size()));
    put32(0x4E4F534A);
  }
  jsonBytes.assign(json.begin(), json.end());
  std::vector<uint8_t> binHead;
  if (binary && !bin_.empty()) {
    // The buffer's chunk starts with its length and type, lowest byte first like the header.
    for (uint32_t v : {static_cast<uint32_t>(bin_.size()), 0x004E4942u})
      for (int k = 0; k < 4; ++k) binHead.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  written.push_back({path + suffix, path});
  const bool ok = binary ? writeWhole(written.back().first, {&head, &jsonBytes, &binHead, &bin_}, error)
                         : writeWhole(written.back().first, {&jsonBytes}, error);
  if (!ok) {
    discard();
    return false;
  }
  // The document last, so it never names a file that is not there yet.
  for (size_t i = 0; i < written.size(); ++i) {
    if (std::rename(written[i].first.c_str(), written[i].second.c_str()) != 0) {
      error = "cannot write " + written[i].second + ": " + std::strerror(errno);
      // The files before i already carry their final names and are removed under those. Taking
      // them off the list leaves discard() the ones still under temporary names, i among them.
      for (size_t k = 0; k < i; ++k) std::remove(written[k].second.c_str());
      written.erase(written.begin(), written.begin() + i);
      discard();
      return false;
    }
  }
  return true;
}

// --- The public face --------------------------------------------------------------------------

GltfExporter::GltfExporter(GltfOptions options) : doc_(std::make_unique<GltfDocument>(options)) {}
GltfExporter::~GltfExporter() = default;

int GltfExporter::addModel(GltfModelInput& input, std::string& error) {
  return doc_->addModel(input, error);
}
int GltfExporter::jointNode(int modelNode, int joint) const { return doc_->jointNode(modelNode, joint); }
void GltfExporter::addPointLight(const std::string& name, const Vec3& position, const float color[3],
                                 float range, int parentNode) {
  doc_->addPointLight(name, position, color, range, parentNode);
}
bool GltfExporter::addCameraAnimation(const std::string& path, const Mat4& placement,
                                      const std::string& jointName, std::string& error,
                                      const std::string& folder) {
  return doc_->addCameraAnimation(path, placement, jointName, error, folder);
}
bool GltfExporter::write(const std::string& path, std::string& error) { return doc_->write(path, error); }
const std::vector<std::string>& GltfExporter::notes() const { return doc_->notes; }

}  // namespace dravik
