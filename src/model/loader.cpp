// Model::readFile: picks the reader by extension, retries under the base path, reads MD5 files
// itself and runs the post-load steps shared by every format. The animation is the caller's
// (loadModel in anim/animation_reader.h).
#include "model/loader.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "base/fresh_memory.h"
#include "base/archives.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/paths.h"
#include "model/face_frame.h"
#include "model/game_folder.h"
#include "model/gltf_reader.h"
#include "model/md5_mesh_reader.h"
#include "model/model.h"
#include "model/skinning.h"
#include "model/static_reader_util.h"

namespace dravik {

namespace {

constexpr uint32_t kMaxTrianglesPerVertex = 40;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An open MD5 file and its size, or the file's bytes when it came from an archive.
struct OpenedFile {
  FilePtr file;
  size_t size = 0;
  std::string archived;
  bool fromArchive = false;

  bool ok() const { return file || fromArchive; }
  Md5Input input() const {
    return fromArchive ? Md5Input::inMemory(archived) : Md5Input::streamed(file.get(), size);
  }
};

bool hasExtension(const std::string& name, const char* extension) {
  const size_t length = std::strlen(extension);
  return name.size() >= length && ::strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

// 1 when tangent x binormal points to the normal's side on every axis (axes where both are about
// zero count as either), 0 when it points away on every axis; otherwise the old value.
void updateFrameAgrees(Triangle& t, const Vec3& normal) {
  const Vec3 k = crossProduct(t.tangent, t.binormal);
  const float ks[3] = {k.x, k.y, k.z};
  const float ns[3] = {normal.x, normal.y, normal.z};
  bool allAtLeastOne = true, allAtMostOne = true;
  for (int i = 0; i < 3; ++i) {
    int score;
    if (std::fabs(ks[i]) < 0.001f && std::fabs(ns[i]) < 0.001f)
      score = 1;
    else
      score = ((ks[i] > 0) == (ns[i] > 0)) ? 2 : 0;
    allAtLeastOne = allAtLeastOne && score >= 1;
    allAtMostOne = allAtMostOne && score <= 1;
  }
  if (allAtLeastOne)
    t.frameAgrees = 1;
  else if (allAtMostOne)
    t.frameAgrees = 0;
}

// The normal only decides whether the texture frame agrees with it; the face planes the lights
// read are made by the first frame update.
void setFaceFrame(Triangle& tri, const FaceFrame& frame) {
  tri.tangent = frame.tangent;
  tri.binormal = frame.binormal;
  updateFrameAgrees(tri, frame.normal);
}

bool readArchived(Model& model, const std::string& entry, std::string& bytes);

using StaticReader = Result<> (Model::*)(const char*);
using StaticDataReader = Result<> (*)(Model&, std::string_view data, const std::string& name);

struct StaticFormat {
  StaticReader fromFile;
  StaticDataReader fromArchive;
};

const StaticFormat kObj{&Model::readObj, [](Model& model, std::string_view data, const std::string& name) {
  readObjData(model, data, name);
  return Result<>::made({}, name);
}};
const StaticFormat kAse{&Model::readAse, [](Model& model, std::string_view data, const std::string& name) {
  readAseData(model, data);
  return Result<>::made({}, name);
}};
const StaticFormat kGltf{&Model::readGltf, [](Model& model, std::string_view data, const std::string& name) {
  // Files the glTF file names are entries beside it in the same archives.
  const std::string folder = fileDirectory(name);
  return readGltfData(model, data, name, [&model, &folder](const std::string& file, std::string& bytes) {
    return readArchived(model, folder + file, bytes);
  });
}};
const StaticFormat kLwo{&Model::readLwo, [](Model& model, std::string_view data, const std::string& name) {
  return readLwoData(model, data, name)
             ? Result<>::made({}, name)
             : Result<>::failed(Status::badFormat, name, "not an LWO2 file");
}};

// Reads an archived file named by a model into `bytes`; false when no archive of the base folder
// holds it or it cannot be read (the archive layer logs why).
bool readArchived(Model& model, const std::string& entry, std::string& bytes) {
  ModelEnvironment& env = model.environment();
  return env.gameFolder().archives.read(entry, bytes, env.log()) == EntryRead::read;
}

// A static model under its name or, when no file is found there, under the base path, and last
// in the base folder's archives. The result names the file that was read; the model keeps the
// name it was asked for.
Result<> loadStatic(Model& model, const std::string& name, const StaticFormat& format) {
  Result<> result;
  tryNameThenBasePath(
      name, model.environment().basePath,
      [&](const std::string& path) {
        result = (model.*format.fromFile)(path.c_str());
        return result.status != Status::notFound;
      },
      {},
      [&](const std::string& entry) {
        std::string bytes;
        if (!readArchived(model, entry, bytes)) return false;
        result = format.fromArchive(model, bytes, entry);
        return true;
      });
  return result;
}

// Opens an MD5 file under its name or, failing that, under the base path, and last reads it from
// the base folder's archives; `name` becomes the name it opened under.
OpenedFile openMeshFile(Model& model, std::string& name) {
  OpenedFile opened;
  ModelEnvironment& env = model.environment();
  const auto found = tryNameThenBasePath(
      name, model.environment().basePath,
      [&](const std::string& path) {
        opened.file.reset(openRegularFile(path, env.log(), &opened.size, env.sceneFolder));
        return opened.file != nullptr;
      },
      [&](const std::string& alternative) {
        env.log().text("not found, trying " + alternative + "\n");
      },
      [&](const std::string& entry) {
        opened.fromArchive = readArchived(model, entry, opened.archived);
        return opened.fromArchive;
      });
  if (found) {
    name = *found;
  } else {
    name = withBasePath(model.environment().basePath, name.c_str());
    env.log().text("cannot open file\n");
  }
  return opened;
}

Result<> loadMd5(Model& model, const Md5Input& input, const std::string& fileName) {
  if (!readMd5Header(model, input))  // the per-mesh records could not be made
    return Result<>::failed(Status::outOfMemory, fileName, "out of memory for the meshes");
  readMd5Meshes(model, input);
  runPostLoadSteps(model);
  model.fileName = fileName;
  return Result<>::made({}, fileName);
}

Result<> loadModelFile(Model& model, const char* fileName) {
  model.environment().log().text(std::string("readmeshfromfile starting, opening file: ") +
                                 fileName + "\n");
  std::string name = fileName;

  const StaticFormat* staticFormat = nullptr;
  if (hasExtension(name, ".ase"))
    staticFormat = &kAse;
  else if (hasExtension(name, ".obj"))
    staticFormat = &kObj;
  else if (hasExtension(name, ".lwo"))
    staticFormat = &kLwo;
  else if (hasExtension(name, ".glb") || hasExtension(name, ".gltf"))
    staticFormat = &kGltf;
  if (staticFormat) {
    Result<> result = loadStatic(model, name, *staticFormat);
    runPostLoadSteps(model);
    model.fileName = name;
    return result;
  }

  OpenedFile opened = openMeshFile(model, name);
  if (!opened.ok())
    return Result<>::failed(Status::notFound, name, "no regular file of that name");
  return loadMd5(model, opened.input(), name);
}

}  // namespace

void buildTriangleLists(Mesh& mesh) {
  const int vertexCount = std::clamp<int>(mesh.vertexCount, 0, static_cast<int>(mesh.vertices.size()));
  const int triangleCount = mesh.triangleCount();
  std::vector<uint32_t>& start = mesh.triangleUseStart;
  start.assign(static_cast<size_t>(vertexCount) + 1, 0);
  auto forEachUse = [&](auto&& use) {
    for (int t = 0; t < triangleCount; ++t) {
      for (int c = 0; c < 3; ++c) {
        const int v = mesh.triangles[t].corner[c];
        if (v >= 0 && v < vertexCount) use(v, t, c);
      }
    }
  };
  forEachUse([&](int v, int, int) {
    if (start[v + 1] < kMaxTrianglesPerVertex) ++start[v + 1];
  });
  for (int v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  mesh.triangleUses.clear();
  reserveFresh(mesh.triangleUses, start[vertexCount]);
  mesh.triangleUses.resize(start[vertexCount]);
  forEachUse([&](int v, int t, int c) {
    if (fill[v] < start[v + 1]) mesh.triangleUses[fill[v]++] = {t, c};
  });
  mesh.cloneStart.assign(static_cast<size_t>(vertexCount) + 1, 0);
  mesh.clones.clear();
}

void computeFaceFrames(Model& model, int m) {
  Mesh& mesh = model.meshes[m];
  const bool isStatic = model.jointCount() == 0;
  const InverseSqrtTable& table = inverseSqrtTable();
  const int triangleCount = mesh.triangleCount();
  if (isStatic) {
    if (static_cast<int>(mesh.faceCorners.size()) < 3 * triangleCount) return;
    for (int t = 0; t < triangleCount; ++t) {
      const FaceCorner* fc = &mesh.faceCorners[3 * t];
      setFaceFrame(mesh.triangles[t],
                   faceFrame(table, fc[0].position, fc[1].position, fc[2].position, fc[0].u,
                             fc[0].v, fc[1].u, fc[1].v, fc[2].u, fc[2].v, -1.0f));
    }
    return;
  }
  const int vertexCount = static_cast<int>(mesh.vertices.size());
  for (int t = 0; t < triangleCount; ++t) {
    Triangle& tri = mesh.triangles[t];
    bool inside = true;
    for (int c : tri.corner) inside = inside && c >= 0 && c < vertexCount;
    if (!inside) continue;
    const Vertex& a = mesh.vertices[tri.corner[0]];
    const Vertex& b = mesh.vertices[tri.corner[1]];
    const Vertex& c = mesh.vertices[tri.corner[2]];
    setFaceFrame(tri, faceFrame(table, a.position, b.position, c.position, a.u, a.v, b.u, b.v,
                                c.u, c.v, 1.0f));
  }
}

bool preparedMeshValid(const Mesh& mesh) {
  const size_t vertexTotal = mesh.vertices.size();
  const int triangleCount = mesh.triangleCount();
  if (mesh.renderIndices.size() < 3 * static_cast<size_t>(triangleCount)) return false;
  if (mesh.renderVertexCount < 0 || static_cast<size_t>(mesh.renderVertexCount) > vertexTotal)
    return false;
  auto inside = [&](int v) { return v >= 0 && static_cast<size_t>(v) < vertexTotal; };
  for (int t = 0; t < triangleCount; ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (tri.frameTargetCount > 3) return false;
    for (int c = 0; c < 3; ++c)
      if (!inside(tri.corner[c]) || !inside(mesh.renderIndices[3 * t + c])) return false;
    for (int k = 0; k < tri.frameTargetCount; ++k)
      if (!inside(tri.frameTargets[k])) return false;
  }
  for (const CloneRef& clone : mesh.clones)
    if (!inside(clone.vertex)) return false;
  return true;
}

// Mesh preparation touches one mesh at a time (and reads the joints), so the meshes of a model
// are prepared side by side. Each phase's log lines come out in mesh order, and phases in the
// order of a single thread: every mesh's clone lines before any edge line.
void runPostLoadSteps(Model& model) {
  model.renewSerial();
  const std::vector<JointPose> bind = bindPose(model);
  const std::span<const JointPose> joints(bind);
  const int meshCount = model.meshCount();
  // Whether each mesh's weights and indices can be trusted by every frame's update, found by the
  // threads that walk the mesh anyway and reported below in mesh order.
  std::vector<uint8_t> weightsUsable(static_cast<size_t>(meshCount), 1);
  std::vector<uint8_t> indicesValid(weightsUsable.size(), 1);
  Log& log = model.environment().log();
  forEachInParallel(meshCount, log, [&model, &weightsUsable, joints](int m, Log& meshLog) {
    Mesh& mesh = model.meshes[m];
    buildTriangleLists(mesh);
    if (!joints.empty()) {
      weightsUsable[m] = weightsInside(mesh, static_cast<int>(joints.size()));
      if (weightsUsable[m]) skinMesh(mesh, joints, mesh.vertices);
    }
    computeFaceFrames(model, m);
    const int triangleCount = mesh.triangleCount();
    reserveFresh(mesh.renderIndices, 3 * static_cast<size_t>(triangleCount));
    mesh.renderIndices.resize(3 * static_cast<size_t>(triangleCount));
    for (int t = 0; t < triangleCount; ++t)
      for (int c = 0; c < 3; ++c) mesh.renderIndices[3 * t + c] = mesh.triangles[t].corner[c];
    // The renderer draws renderVertexCount vertices even when no clones are made.
    mesh.renderVertexCount = mesh.vertexCount;
    mesh.cloneCount = 0;
    if (model.splitVertices) {
      model.makeClones(m, meshLog);
      meshLog.format("mesh %i: verts: %i clones: %i\n", m, mesh.vertexCount, mesh.cloneCount);
    }
    // The triangle lists serve the weld and the clones alone. A big mesh's hold megabytes, and
    // the edges are built next: let them have the room.
    std::vector<uint32_t>().swap(mesh.triangleUseStart);
    std::vector<TriangleUse>().swap(mesh.triangleUses);
  });

  forEachInParallel(meshCount, log, [&model, &indicesValid](int m, Log& meshLog) {
    model.meshes[m].edges.clear();
    model.buildEdges(m, meshLog);
    indicesValid[m] = preparedMeshValid(model.meshes[m]);
  });

  for (int m = 0; m < meshCount; ++m) {
    Mesh& mesh = model.meshes[m];
    if (mesh.skinnable && (!indicesValid[m] || !weightsUsable[m])) {
      log.format("mesh %i: an index leaves its arrays, the mesh is not drawn\n", m);
      mesh.skinnable = 0;
    }
  }
}

Result<> loadMd5Text(Model& model, std::string_view text, const std::string& fileName) {
  try {
    return loadMd5(model, Md5Input::inMemory(text), fileName);
  } catch (const std::bad_alloc&) {
    model.unload();
    return Result<>::failed(Status::outOfMemory, fileName, "out of memory");
  }
}

Result<> Model::readFile(const char* fileName) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  try {
    return loadModelFile(*this, fileName);
  } catch (const std::bad_alloc&) {
    // Half-prepared meshes would mislead the renderer; an empty model is honest.
    unload();
    return Result<>::failed(Status::outOfMemory, fileName, "out of memory");
  }
}

Result<> Model::readMeshDetails(const char* fileName, int mesh) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  std::string name = fileName;
  OpenedFile opened = openMeshFile(*this, name);
  if (!opened.ok())
    return Result<>::failed(Status::notFound, name, "no regular file of that name");
  bool read = false;
  try {
    read = readMd5MeshDetails(*this, opened.input(), mesh);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) return Result<>::failed(Status::outOfMemory, name, "out of memory for the mesh");
  return Result<>::made({}, name);
}

}  // namespace dravik
