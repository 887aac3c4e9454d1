// OBJ reader: one mesh per material group, positions turned to z-up, the diffuse map of each
// group taken from the MTL library the file names.
//
// The file is read in three passes (count, coordinates and triangle counts, faces and
// materials), then the corners of each mesh are merged into vertices. Faces whose corners cannot
// be resolved to a position are skipped, so every triangle corner is a valid vertex.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/archives.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/game_folder.h"
#include "model/model.h"
#include "model/material_textures.h"
#include "model/static_reader_util.h"

namespace dravik {

namespace {

constexpr const char* kNameSeparators = " \t\n\"";

struct LineKinds {
  bool usemtl, mtllib, position, texCoord, normal, face;
};

LineKinds classify(const char* line) {
  return {std::strstr(line, "usemtl ") != nullptr, std::strstr(line, "mtllib ") != nullptr,
          std::strstr(line, "v ") != nullptr,      std::strstr(line, "vt ") != nullptr,
          std::strstr(line, "vn ") != nullptr,     std::strstr(line, "f ") != nullptr};
}

struct TexCoord {
  float u = 0, v = 0;
};

// The material texture names of one MTL library: for each material name, the first "map_Kd "
// line after its first "newmtl " line (the search runs on past later materials).
struct MaterialLibrary {
  bool opened = false;
  std::map<std::string, std::optional<std::string>> textures;
};

// The library from disk or, when it is not there, from the base folder's archives (where a
// model read from an archive finds the library beside it).
MaterialLibrary readMaterialLibrary(const std::string& path, ModelEnvironment& env) {
  MaterialLibrary library;
  std::string text;
  if (!readWholeFile(path, text, env.log(), env.sceneFolder) &&
      env.gameFolder().archives.read(archiveEntryName(path), text, env.log()) != EntryRead::read)
    return library;
  library.opened = true;
  LineSource reader(text);
  std::vector<std::string> waiting;  // materials still looking for their map_Kd line
  std::string_view piece;
  while (reader.next(piece)) {
    LineBuffer buffer(piece);
    char* line = buffer.text;
    if (std::strstr(line, "map_Kd ")) {
      std::string texture = secondToken(line, kBlanks);
      for (const std::string& name : waiting) library.textures[name] = texture;
      waiting.clear();
      continue;
    }
    if (std::strstr(line, "newmtl ")) {
      std::string name = secondToken(line, kNameSeparators);
      if (library.textures.emplace(name, std::nullopt).second) waiting.push_back(name);
    }
  }
  return library;
}

// A 1-based (or, when negative, backward-counting) index to a 0-based one; -1 when it points
// at nothing that exists.
int resolveIndex(int index, int readSoFar, int total) {
  long i = index > 0 ? static_cast<long>(index) - 1 : static_cast<long>(readSoFar) + index;
  if (index == 0 || i < 0 || i >= total) return -1;
  return static_cast<int>(i);
}

struct Corner {
  int position = -1;  // 0-based, -1 when unresolved
  int texCoord = -1;  // 0-based, -1 when absent
  bool numbered = false;  // the token starts with a number (which may still point nowhere)
};

// Reads a corner token: "p", "p/t", "p/t/n" or "p//n".
Corner parseCorner(const char* token, int positionsRead, int positionTotal, int texRead,
                   int texTotal) {
  Corner corner;
  int index = 0;
  if (!parseInt(token, index)) return corner;
  corner.numbered = true;
  corner.position = resolveIndex(index, positionsRead, positionTotal);
  const char* slash = std::strchr(token, '/');
  if (slash && slash[1] != '/' && parseInt(slash + 1, index))
    corner.texCoord = resolveIndex(index, texRead, texTotal);
  return corner;
}

class ObjReader {
 public:
  ObjReader(Model& model, std::string_view data, const std::string& fileName)
      : model_(model), reader_(data), directory_(fileDirectory(fileName)) {}

  void read() {
    countMeshes();
    if (meshCount_ == 0) return;
    model_.meshes.clear();
    model_.meshes.resize(meshCount_);
    readCoordinates();
    readFaces();
    for (int m = 0; m < meshCount_; ++m) mergeCorners(m);
  }


 private:
  void countMeshes() {
    std::string_view piece;
    reader_.rewind();
    while (reader_.next(piece)) {
      LineBuffer buffer(piece);
      char* line = buffer.text;
      LineKinds kind = classify(line);
      if (kind.usemtl) {
        ++meshCount_;
        sawMaterial_ = true;
      } else if (!sawMaterial_ && meshCount_ == 0 && kind.face) {
        ++meshCount_;
      }
      if (kind.mtllib) libraryName_ = secondToken(line, kNameSeparators);
      if (kind.position) ++positionTotal_;
      if (kind.texCoord) ++texTotal_;
    }
  }

  // Faces before the first material form mesh 0; every "usemtl " line starts the next mesh,
  // except a first one that no face precedes.
  void advanceMesh(bool& sawFace, bool& sawMaterial) {
    if (sawMaterial || sawFace) ++currentMesh_;
    sawMaterial = true;
  }

  void readCoordinates() {
    positions_.reserve(positionTotal_);
    texCoords_.reserve(texTotal_);
    std::vector<int> faceLines(meshCount_, 0);
    std::string_view piece;
    bool sawFace = false, sawMaterial = false;
    currentMesh_ = 0;
    reader_.rewind();
    while (reader_.next(piece)) {
      LineBuffer buffer(piece);
      char* line = buffer.text;
      LineKinds kind = classify(line);
      if (kind.usemtl) advanceMesh(sawFace, sawMaterial);
      if (kind.position) {
        float xyz[3] = {0, 0, 0};
        scanFloats(restAfterFirstToken(line), xyz, 3);
        // "nan" and "inf" read as numbers; like every reader, keep only finite coordinates.
        positions_.push_back({finiteOrZero(xyz[0]), -finiteOrZero(xyz[2]), finiteOrZero(xyz[1])});
      }
      if (kind.texCoord) {
        float uv[2] = {0, 0};
        scanFloats(restAfterFirstToken(line), uv, 2);
        texCoords_.push_back({finiteOrZero(uv[0]), finiteOrZero(uv[1])});
      }
      if (kind.face) {
        sawFace = true;
        if (currentMesh_ < meshCount_) ++faceLines[currentMesh_];
      }
    }
    for (int m = 0; m < meshCount_; ++m) {
      model_.meshes[m].triangles.reserve(faceLines[m]);
      model_.meshes[m].faceCorners.reserve(3 * static_cast<size_t>(faceLines[m]));
    }
    faceLines_ = std::move(faceLines);
  }

  static const char* restAfterFirstToken(const char* line) {
    const char* p = line + std::strspn(line, kBlanks);
    return p + std::strcspn(p, kBlanks);
  }

  void readFaces() {
    std::string_view piece;
    bool sawFace = false, sawMaterial = false;
    int positionsRead = 0, texRead = 0;
    currentMesh_ = 0;
    reader_.rewind();
    while (reader_.next(piece)) {
      LineBuffer buffer(piece);
      char* line = buffer.text;
      LineKinds kind = classify(line);
      if (kind.position) ++positionsRead;
      if (kind.texCoord) ++texRead;
      if (kind.usemtl) {
        advanceMesh(sawFace, sawMaterial);
        std::string material = secondToken(line, kNameSeparators);
        if (currentMesh_ < meshCount_) applyMaterial(material, currentMesh_);
        continue;  // the line was split for the name; nothing else is read from it
      }
      if (!kind.face) continue;
      sawFace = true;
      if (currentMesh_ < meshCount_) addFace(line, currentMesh_, positionsRead, texRead);
    }
  }

  void addFace(char* line, int mesh, int positionsRead, int texRead) {
    Mesh& m = model_.meshes[mesh];
    if (m.triangleCount() >= faceLines_[mesh]) return;
    Tokens tokens(line, kBlankDelimiters, 4);
    if (tokens.count < 4) return;  // fewer than three corners: no triangle
    Triangle triangle;
    FaceCorner corners[3];
    for (int k = 0; k < 3; ++k) {
      Corner c = parseCorner(tokens[k + 1], positionsRead, static_cast<int>(positions_.size()),
                             texRead, static_cast<int>(texCoords_.size()));
      if (c.position < 0) {
        // A number naming a position the file does not hold; a word is a line that only looks
        // like a face ("# end of file").
        if (c.numbered) ++m.repairedRecords;
        return;
      }
      triangle.corner[k] = c.position;
      corners[k].position = positions_[c.position];
      if (c.texCoord >= 0) {
        corners[k].u = texCoords_[c.texCoord].u;
        corners[k].v = texCoords_[c.texCoord].v;
      }
    }
    m.triangles.push_back(triangle);
    m.faceCorners.insert(m.faceCorners.end(), corners, corners + 3);
  }

  void applyMaterial(const std::string& material, int mesh) {
    // The library is read once and kept: every group looks its material up in the same file.
    std::string libraryPath = directory_ + libraryName_;
    if (!library_)
      library_ = readMaterialLibrary(libraryPath, model_.environment());
    if (!library_->opened) {
      model_.environment().log().text("couldn\xC2\xB4t open material library for this obj-file: " +
                                      libraryPath + "\n");
      return;
    }
    auto found = library_->textures.find(material);
    if (found == library_->textures.end() || !found->second) return;
    loadTexturesOrAsk(model_, directory_ + *found->second, mesh);
  }

  // Exact float equality as a hashable key: +0 and -0 are one value. NaN equals nothing, so
  // corners carrying one are never merged.
  static uint32_t floatKey(float f) {
    if (f == 0) return 0;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }

  struct KeyHash {
    size_t operator()(const std::array<uint32_t, 5>& k) const {
      uint64_t h = 0;
      for (uint32_t x : k) {
        h = (h ^ x) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
      }
      return static_cast<size_t>(h);
    }
  };

  void mergeCorners(int mesh) {
    Mesh& m = model_.meshes[mesh];
    using Key = std::array<uint32_t, 5>;
    // Step 1: a corner is new unless an earlier corner had the same position index and u, v.
    std::unordered_map<Key, int, KeyHash> byIndex;
    byIndex.reserve(m.faceCorners.size());
    std::vector<int> cornerVertex(m.faceCorners.size());
    for (size_t c = 0; c < m.faceCorners.size(); ++c) {
      const FaceCorner& corner = m.faceCorners[c];
      int position = m.triangles[c / 3].corner[c % 3];
      bool comparable = !std::isnan(corner.u) && !std::isnan(corner.v);
      Key key{static_cast<uint32_t>(position), floatKey(corner.u), floatKey(corner.v), 0, 0};
      if (comparable) {
        auto found = byIndex.find(key);
        if (found != byIndex.end()) {
          cornerVertex[c] = found->second;
          continue;
        }
      }
      Vertex vertex;
      vertex.position = positions_[position];
      vertex.u = corner.u;
      vertex.v = corner.v;
      cornerVertex[c] = static_cast<int>(m.vertices.size());
      if (comparable) byIndex.emplace(key, cornerVertex[c]);
      m.vertices.push_back(std::move(vertex));
    }
    m.vertexCount = static_cast<int>(m.vertices.size());
    // Step 2: each corner goes to the first vertex equal in position, u and v.
    std::unordered_map<Key, int, KeyHash> byValue;
    byValue.reserve(m.vertices.size());
    std::vector<int> firstEqual(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
      const Vertex& v = m.vertices[i];
      firstEqual[i] = static_cast<int>(i);
      if (std::isnan(v.u) || std::isnan(v.v) || std::isnan(v.position.x) ||
          std::isnan(v.position.y) || std::isnan(v.position.z))
        continue;
      Key key{floatKey(v.position.x), floatKey(v.position.y), floatKey(v.position.z),
              floatKey(v.u), floatKey(v.v)};
      firstEqual[i] = byValue.emplace(key, static_cast<int>(i)).first->second;
    }
    for (size_t c = 0; c < cornerVertex.size(); ++c)
      m.triangles[c / 3].corner[c % 3] = firstEqual[cornerVertex[c]];
    m.skinnable = 1;
  }

  Model& model_;
  LineSource reader_;
  std::string directory_;
  std::string libraryName_;
  int meshCount_ = 0;
  bool sawMaterial_ = false;
  int positionTotal_ = 0;
  int texTotal_ = 0;
  int currentMesh_ = 0;
  std::vector<Vec3> positions_;
  std::vector<TexCoord> texCoords_;
  std::vector<int> faceLines_;
  std::optional<MaterialLibrary> library_;
};

}  // namespace

void readObjData(Model& model, std::string_view data, const std::string& fileName) {
  try {
    ObjReader reader(model, data, fileName);
    try {
      reader.read();
    } catch (const std::bad_alloc&) {
      dropUnfinishedMeshes(model);  // what was read so far stays
    }
  } catch (const std::bad_alloc&) {
  }
}

Result<> Model::readObj(const char* fileName) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  std::string data;
  Result<> result = readModelFile(fileName, data, environment());
  if (result.ok()) readObjData(*this, data, fileName);
  return result;
}

}  // namespace dravik
