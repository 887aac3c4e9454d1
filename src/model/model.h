// One loaded model file: its meshes, optional skeleton, optional animations and placement.
//
// Every reader (MD5, OBJ, ASE, LWO) fills a Model through Model::readFile; animation, skinning,
// mesh preparation, the renderer and the panel read it. Each mesh number owns one Mesh record
// holding every per-mesh field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/result.h"
#include "model/math.h"

namespace dravik {

struct Animation;         // version-10 animation (model/animation_data.h)
struct GameFolder;        // the base folder's archives and materials (model/game_folder.h)
struct ChannelAnimation;  // version-6 animation (model/animation_data.h)
struct NodeTree;          // a glTF model's nodes and animations (model/node_tree.h)

// An image read from a TGA file: bottom row first, bytes red, green, blue (alpha last).
struct TgaImage {
  uint8_t imageType = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint8_t bitsPerPixel = 0;
  std::vector<uint8_t> pixels;

  void release() { *this = TgaImage{}; }
  bool empty() const { return pixels.empty(); }
};

// One vertex as the GL reads it: the passes hand a mesh's vertex array to the GL with this
// record's size as stride (texture coordinates, position, normal, tangent and binormal are at
// fixed offsets). The skinning range comes last and is not read by the GL.
struct Vertex {
  float u = 0, v = 0;  // v is stored as 1 - v of the file
  Vec3 position;
  Vec3 normal;
  Vec3 tangent;
  Vec3 binormal;
  int firstWeight = 0;
  int weightCount = 0;  // 0 for a clone
};

static_assert(sizeof(Vertex) == 64, "the GL reads vertices with this stride");
static_assert(offsetof(Vertex, position) == 2 * sizeof(float), "coordinates, then the position");

// A triangle's corner as seen from one of its vertices.
struct TriangleUse {
  int triangle = 0;
  int corner = 0;  // 0..2
};

// A copy of a vertex that is drawn in its place: a welded duplicate (sourceTriangle 0) or a
// clone for a mirrored texture frame (the first triangle it was made for).
struct CloneRef {
  int vertex = 0;
  int sourceTriangle = 0;
};

// The triangle's unit normal lives apart, in face planes: a static mesh's own facePlanes, a
// skeletal mesh's pose's (anim/pose.h). Its tangent and binormal are those mesh preparation
// found; a skeletal mesh's at a pose are the pose's too.
struct Triangle {
  int corner[3] = {0, 0, 0};
  Vec3 tangent;
  Vec3 binormal;
  // The vertices this triangle's frame is added to: the one it is drawn with at each corner,
  // never the same one twice, so at most three.
  int frameTargets[3] = {0, 0, 0};
  uint8_t frameTargetCount = 0;
  uint8_t frameAgrees = 0;
};

// A triangle's unit normal and the position of its first corner as of the last frame update:
// all that the light-facing tests read, kept in an array of their own so that the passes run
// once per light stream 24 bytes a triangle instead of the whole triangle and a vertex.
struct FacePlane {
  Vec3 normal;
  Vec3 point;
};

struct Weight {
  int joint = 0;
  float bias = 0;
  Vec3 position;
};

struct Edge {
  int a = 0, b = 0;
  int triangle0 = 0;
  int triangle1 = -1;
};

// An edge's two triangles (triangle1 -1 for an open edge) once more, in an array of their own:
// the silhouette test run once per light then streams 8 bytes an edge instead of 16.
struct EdgeFaces {
  int triangle0 = 0;
  int triangle1 = -1;
};

// Corner data of static meshes, three per triangle in corner order.
struct FaceCorner {
  Vec3 position;
  float u = 0, v = 0;
};

// A joint as the model file declares it. Where it stands at a moment is a JointPose
// (model/skinning.h), kept per model slot by the animation layer (ModelPose in anim/pose.h).
struct Joint {
  std::string name;
  Vec3 bindPosition;
  float bindRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // column by column
  std::optional<std::string> parentName;                // version-6 files only
  int parent = 0;
  uint8_t highlighted = 0;
  int depth = 0;
};

// Where one of a mesh's texture images was read from: the file (empty when none was found) and
// the archive holding it (empty for a file on disk).
// A normal texture (model/normal_map.h builds it): RGBA texels, bottom row first.
struct NormalTexture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> texels;  // width * height * 4
};

// A number not handed out before in this run (Mesh::imageStamp, Model::serial); safe from any
// thread.
uint64_t newImageStamp();

struct TextureSource {
  std::string file;
  std::string archive;
};

struct MeshTextureSources {
  std::string material;  // the material declaration the images came from; empty: by their names
  TextureSource diffuse, specular, localNormals, height;
};

struct MeshHeader {
  std::string materialName;
  uint8_t visible = 1;
};

// Every per-mesh field of a model, for one mesh number.
struct Mesh {
  MeshHeader header;
  std::vector<Edge> edges;
  std::vector<EdgeFaces> edgeFaces;  // edges[e]'s triangles at e; see indexEdgeFaces
  int renderVertexCount = 0;
  int cloneCount = 0;
  std::vector<int> renderIndices;       // 3 per triangle
  std::vector<FaceCorner> faceCorners;  // 3 per triangle, static meshes only
  uint8_t frameReady = 0;  // a static mesh's frames and face planes are finished (first update)
  uint8_t hasDiffuse = 0;
  TgaImage diffuseImage;
  uint8_t hasHeight = 0;
  uint8_t hasLocalNormals = 0;
  // The normal texels built from the height map and the local normals (model/normal_map.h);
  // empty when the mesh has neither or they could not be combined.
  NormalTexture normalImage;
  uint8_t hasSpecular = 0;
  TgaImage specularImage;
  MeshTextureSources textureSources;
  // Which images the mesh holds: a new number (newImageStamp) whenever they are replaced or
  // dropped, 0 while none were ever set. The renderer uploads a mesh's textures again when it
  // meets a stamp it has not uploaded.
  uint64_t imageStamp = 0;
  int vertexCount = 0;
  std::vector<Weight> weights;
  // renderVertexCount entries after the clone step; a skeletal mesh's stand in its bind pose
  // (each pose holds a copy brought to it).
  std::vector<Vertex> vertices;
  std::vector<Triangle> triangles;
  // A static mesh's, one per triangle from its first update on; a skeletal mesh's are its
  // pose's.
  std::vector<FacePlane> facePlanes;
  uint8_t skinnable = 0;
  // Records of the file the reader dropped or mended for this mesh because they pointed outside
  // the file's own lists (a weight's joint, a triangle's corner, a texture corner): not 0 means
  // the file is damaged, though what was left of it can be drawn.
  int repairedRecords = 0;

  // Per read vertex v, the triangles that use it (at most 40, in triangle order) are
  // triangleUses[triangleUseStart[v] .. triangleUseStart[v + 1]), and its clones are
  // clones[cloneStart[v] .. cloneStart[v + 1]). Both offset arrays hold vertexCount + 1 entries
  // once buildTriangleLists has run, and are empty before. The triangle lists serve the weld and
  // the clones (makeClones) alone: loading releases them once the clones are made.
  std::vector<uint32_t> triangleUseStart;
  std::vector<TriangleUse> triangleUses;
  std::vector<uint32_t> cloneStart;
  std::vector<CloneRef> clones;

  int weightCount() const { return static_cast<int>(weights.size()); }
  int triangleCount() const { return static_cast<int>(triangles.size()); }
  int edgeCount() const { return static_cast<int>(edges.size()); }
  // Copies every edge's triangles into edgeFaces. Mesh preparation does so after building the
  // edges; whoever sets edges otherwise must too.
  void indexEdgeFaces() {
    edgeFaces.resize(edges.size());
    for (size_t e = 0; e < edges.size(); ++e)
      edgeFaces[e] = {edges[e].triangle0, edges[e].triangle1};
  }
  std::span<const TriangleUse> trianglesOf(int vertex) const {
    return listOf(triangleUseStart, triangleUses, vertex);
  }
  std::span<const CloneRef> clonesOf(int vertex) const { return listOf(cloneStart, clones, vertex); }

 private:
  template <typename T>
  static std::span<const T> listOf(const std::vector<uint32_t>& start, const std::vector<T>& data,
                                   int vertex) {
    if (vertex < 0 || static_cast<size_t>(vertex) + 1 >= start.size()) return {};
    return {data.data() + start[vertex], data.data() + start[vertex + 1]};
  }
};

// A yes/no question to the user: text, then title; true for Yes.
using YesNoQuestion = std::function<bool(const std::string& text, const std::string& title)>;
// A file chooser: title, starting folder, filters ("Description|pattern"); the chosen file or
// nothing when cancelled.
using FileChooser = std::function<std::optional<std::string>(
    const std::string& title, const std::string& folder, const std::vector<std::string>& filters)>;

// What loading needs from the rest of the program. One per run, owned by the viewer (or a tool
// or test); models keep a pointer to it. The user interface arrives as callbacks, so the model
// code needs no window system.
struct ModelEnvironment {
  ModelEnvironment() = default;
  explicit ModelEnvironment(Log& log) : log_(&log) {}

  // Where loading says what it read and what it could not (the viewer's debuglog.txt). An
  // environment made without one drops the lines.
  Log& log() const { return log_ ? *log_ : noLog_; }
  void setLog(Log& log) { log_ = &log; }

  std::string basePath;          // the scene's base path: ends in a separator, or empty
  // The folder the scene's relative names (and a relative basePath) are found in: the scene
  // file's folder; empty for the working directory (a model opened by its path).
  std::string sceneFolder;
  YesNoQuestion askYesNo;        // the missing-texture question; empty: never asked
  FileChooser chooseFile;        // the texture chooser; empty: no chooser
  bool textureQuestionAsked = false;  // the missing-texture question is asked once per run
  bool textureBrowseWanted = false;   // the answer to it: Yes opens choosers from then on

  // The archives and material table of basePath's folder: opened at the first call, and again
  // when basePath or sceneFolder has changed since.
  const GameFolder& gameFolder();
  std::shared_ptr<const GameFolder> openedFolder;
  std::string openedFolderBasePath;
  std::string openedFolderSceneFolder;

 private:
  Log* log_ = nullptr;
  mutable NoLog noLog_;
};

class Model {
 public:
  // A model made without an environment has one of its own: no base path, no chooser.
  Model();
  explicit Model(ModelEnvironment& env);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Loading (model/loader.cpp, model/md5_mesh_reader.cpp). Reads the model file (as named, then
  // under the base path) and prepares its meshes; the animation is loaded by the caller
  // (loadModel in anim/animation_reader.h).
  Result<> readFile(const char* fileName);
  // Reads mesh `mesh` of an MD5 model file again (its textures too).
  Result<> readMeshDetails(const char* fileName, int mesh);
  void unload();
  void unloadAnimation();

  // Material textures (model/material_textures.cpp).
  void loadMaterialTextures(const char* name, int mesh);
  void browseForTexture(const char* name, int mesh);

  // Mesh preparation (model/mesh_prep.cpp).
  bool sameVertex(int mesh, int i, int k) const;
  // Each says what it found in `log` (mesh preparation runs meshes on several threads, each
  // with a log of its own).
  void makeClones(int mesh, Log& log);
  void buildEdges(int mesh, Log& log);

  // Static-format readers (model/obj_reader.cpp, model/ase_reader.cpp, model/lwo_reader.cpp).
  Result<> readObj(const char* fileName);
  Result<> readAse(const char* fileName);
  Result<> readLwo(const char* fileName);
  Result<> readGltf(const char* fileName);  // model/gltf_reader.cpp

  // Accessors used by the panel and the renderer; out-of-range indices give a neutral answer.
  const char* jointName(int i) const;
  int jointParent(int i) const;
  uint8_t jointHighlighted(int i) const;
  void setJointHighlighted(int i, uint8_t b);
  const char* meshMaterialName(int i) const;
  uint8_t meshVisible(int i) const;
  void setMeshVisible(int i, uint8_t b);
  void setPlacement(const Mat4& m) { placement = m; }
  void setSpecularEnabled(uint8_t b) { specularEnabled = b; }
  int findJoint(const char* name) const;

  ModelEnvironment& environment() const { return *env_; }

  // A number no other model of the run has, renewed whenever the model's content is replaced (a
  // load's preparation, an unload): a new model may take a gone one's address, and a model may be
  // read again; the renderer and the poses tell them apart by this.
  uint64_t serial() const { return serial_; }
  void renewSerial() { serial_ = newImageStamp(); }

  // Members, in the order the model data describes them.
  std::optional<std::string> fileName;
  std::unique_ptr<ChannelAnimation> animation6;
  std::unique_ptr<Animation> animation10;
  // A glTF model's node tree: what its joints follow and its own animations. Null for other
  // formats, and for a glTF model without skins or animations (a static model).
  std::unique_ptr<NodeTree> nodeTree;
  uint8_t specularEnabled = 0;
  uint8_t splitVertices = 1;
  Mat4 placement;
  std::vector<Joint> joints;
  std::vector<Mesh> meshes;
  int meshCount() const { return static_cast<int>(meshes.size()); }
  int jointCount() const { return static_cast<int>(joints.size()); }
  // The per-mesh arrays exist (a reader sized them); skinning and the renderer skip a model
  // without them.
  bool hasMeshArrays() const { return !meshes.empty(); }

 private:
  uint64_t serial_ = newImageStamp();
  std::unique_ptr<ModelEnvironment> ownEnvironment_;  // set only by the constructor without one
  ModelEnvironment* env_;
};

}  // namespace dravik
