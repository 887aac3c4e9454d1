// ASE reader: one mesh per geometry object, positions as they stand, texture coordinates from
// the texture faces (a corner whose coordinates differ from its vertex's gets a copy of the
// vertex), and one diffuse texture per object from the material it references.
//
// The file is read twice: once to count objects and materials (and, per object, the lines that
// describe its entries, which bound the counts the object declares), once to read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "model/model.h"
#include "model/material_textures.h"
#include "model/static_reader_util.h"

namespace dravik {

namespace {

constexpr const char* kNameSeparators = " \t\n\"";

// How many entry lines of each kind one geometry object holds.
struct EntryLines {
  int vertices = 0, faces = 0, texVertices = 0, texFaces = 0;
};

struct TexVertex {
  float u = 0, v = 0, w = 0;
};

struct TexFace {
  int corner[3] = {0, 0, 0};
};

// Reads an integer value; false when the text holds none.
bool intValue(const std::string& text, int& value) { return parseInt(text.c_str(), value); }

// A declared count, kept within the entries the object actually lists: a count may not make the
// reader allocate more than the file describes.
int boundedCount(int declared, int listed) {
  if (declared < 0) return 0;
  return declared < listed ? declared : listed;
}

// Matches " A: %i B: %i C: %i".
bool parseFaceCorners(const char* text, int corner[3]) {
  static const char* const kLabels[3] = {"A:", "B:", "C:"};
  const char* p = text;
  for (int k = 0; k < 3; ++k) {
    p += std::strspn(p, " \t\n\r\f\v");
    if (std::strncmp(p, kLabels[k], 2) != 0) return false;
    p += 2;
    char* end = nullptr;
    long value = std::strtol(p, &end, 0);
    if (end == p) return false;
    corner[k] = value > 0x7fffffff ? 0x7fffffff : value < -0x7fffffff ? -0x7fffffff : value;
    p = end;
  }
  return true;
}

class AseReader {
 public:
  AseReader(Model& model, std::string_view data) : model_(model), reader_(data) {}

  void read() {
    count();
    if (meshCount_ > 0) {
      model_.meshes.clear();
      model_.meshes.resize(meshCount_);
    }
    materialTextures_.resize(materialCount_);
    readEntries();
    finish();
  }

  // Keeps only triangles whose corners are vertices of their mesh and gives every face corner
  // its position. Also run after running out of memory, so the model stays consistent.
  void finish() {
    for (Mesh& m : model_.meshes) {
      m.vertexCount = static_cast<int>(m.vertices.size());
      size_t kept = 0;
      for (size_t t = 0; t < m.triangles.size() && 3 * t + 2 < m.faceCorners.size(); ++t) {
        const Triangle& tri = m.triangles[t];
        bool valid = true;
        for (int k = 0; k < 3; ++k)
          valid = valid && tri.corner[k] >= 0 && tri.corner[k] < m.vertexCount;
        if (!valid) {
          ++m.repairedRecords;
          continue;
        }
        m.triangles[kept] = m.triangles[t];
        for (int k = 0; k < 3; ++k) {
          m.faceCorners[3 * kept + k] = m.faceCorners[3 * t + k];
          m.faceCorners[3 * kept + k].position = m.vertices[tri.corner[k]].position;
        }
        ++kept;
      }
      m.triangles.resize(kept);
      m.faceCorners.resize(3 * kept);
    }
  }

 private:
  void count() {
    std::string_view piece;
    reader_.rewind();
    while (reader_.next(piece)) {
      LineBuffer buffer(piece);
      char* line = buffer.text;
      if (findKeyword(line, "*GEOMOBJECT ")) {
        ++meshCount_;
        entryLines_.emplace_back();
      }
      if (findKeyword(line, "*MATERIAL ")) ++materialCount_;
      if (entryLines_.empty()) continue;
      EntryLines& lines = entryLines_.back();
      if (findKeyword(line, "*MESH_VERTEX ")) ++lines.vertices;
      if (findKeyword(line, "*MESH_FACE ")) ++lines.faces;
      if (findKeyword(line, "*MESH_TVERT ")) ++lines.texVertices;
      if (findKeyword(line, "*MESH_TFACE ")) ++lines.texFaces;
    }
  }

  void readEntries() {
    std::string_view piece;
    reader_.rewind();
    while (reader_.next(piece)) {
      LineBuffer line(piece);
      readLine(line.text);
    }
  }

  void readLine(const char* line) {
    if (findKeyword(line, "*GEOMOBJECT ")) {
      ++mesh_;
      texVertices_.clear();
      texFaces_.clear();
      assigned_.clear();
      if (mesh_ < meshCount_) model_.meshes[mesh_].skinnable = 1;
    }
    int value = 0;
    if (findKeyword(line, "*MATERIAL ") && intValue(secondToken(line, kBlanks), value))
      material_ = value;
    if (findKeyword(line, "*BITMAP ") && material_ >= 0 && material_ < materialCount_)
      materialTextures_[material_] = secondToken(line, kNameSeparators);
    if (mesh_ < 0 || mesh_ >= meshCount_) return;
    Mesh& m = model_.meshes[mesh_];
    const EntryLines& lines = entryLines_[mesh_];
    if (findKeyword(line, "*MATERIAL_REF ") && intValue(secondToken(line, kBlanks), value) &&
        value >= 0 && value < materialCount_ && materialTextures_[value])
      loadTexturesOrAsk(model_, *materialTextures_[value], mesh_);
    if (findKeyword(line, "*MESH_NUMVERTEX ") && intValue(secondToken(line, kBlanks), value)) {
      int n = boundedCount(value, lines.vertices);
      m.vertices.assign(n, Vertex{});
      m.vertexCount = n;
      assigned_.assign(n, 0);
    }
    if (findKeyword(line, "*MESH_NUMFACES ") && intValue(secondToken(line, kBlanks), value)) {
      int n = boundedCount(value, lines.faces);
      m.triangles.assign(n, Triangle{});
      m.faceCorners.assign(3 * static_cast<size_t>(n), FaceCorner{});
    }
    if (findKeyword(line, "*MESH_NUMTVERTEX ") && intValue(secondToken(line, kBlanks), value))
      texVertices_.assign(boundedCount(value, lines.texVertices), TexVertex{});
    if ((findKeyword(line, "*MESH_NUMTVFACES ") || findKeyword(line, "*MESH_NUMTFACES ")) &&
        intValue(secondToken(line, kBlanks), value))
      texFaces_.assign(boundedCount(value, lines.texFaces), TexFace{});
    const char* rest = nullptr;
    if (findKeyword(line, "*MESH_VERTEX ") &&
        intValue(secondToken(line, kBlanks, &rest), value) && value >= 0 &&
        value < static_cast<int>(m.vertices.size())) {
      Vec3& p = m.vertices[value].position;
      float xyz[3] = {p.x, p.y, p.z};
      scanFloats(rest, xyz, 3);
      p = {finiteOrZero(xyz[0]), finiteOrZero(xyz[1]), finiteOrZero(xyz[2])};
    }
    if (findKeyword(line, "*MESH_TVERT ") && intValue(secondToken(line, kBlanks, &rest), value) &&
        value >= 0 && value < static_cast<int>(texVertices_.size())) {
      TexVertex& t = texVertices_[value];
      float uvw[3] = {t.u, t.v, t.w};
      scanFloats(rest, uvw, 3);
      t = {finiteOrZero(uvw[0]), finiteOrZero(uvw[1]), finiteOrZero(uvw[2])};
    }
    if (findKeyword(line, "*MESH_FACE ") && intValue(secondToken(line, kBlanks, &rest), value) &&
        value >= 0 && value < static_cast<int>(m.triangles.size())) {
      int corner[3];
      if (parseFaceCorners(rest, corner))
        for (int k = 0; k < 3; ++k) m.triangles[value].corner[k] = corner[k];
    }
    if (findKeyword(line, "*MESH_TFACE ") && intValue(secondToken(line, kBlanks, &rest), value))
      readTexFace(m, value, rest);
  }

  void readTexFace(Mesh& m, int face, const char* rest) {
    if (face < 0 || face >= static_cast<int>(texFaces_.size())) return;
    TexFace& tf = texFaces_[face];
    long values[3];
    const char* p = rest;
    int read = 0;
    for (; read < 3; ++read) {
      char* end = nullptr;
      values[read] = std::strtol(p, &end, 0);
      if (end == p) break;
      p = end;
    }
    for (int k = 0; k < read; ++k)
      tf.corner[k] = values[k] < 0 || values[k] > 0x7fffffff ? -1 : static_cast<int>(values[k]);
    if (face >= static_cast<int>(m.triangles.size())) return;
    Triangle& tri = m.triangles[face];
    for (int k = 0; k < 3; ++k) {
      int t = tf.corner[k];
      int p = tri.corner[k];
      if (t < 0 || t >= static_cast<int>(texVertices_.size())) {
        ++m.repairedRecords;
        continue;
      }
      const TexVertex& tv = texVertices_[t];
      m.faceCorners[3 * face + k].u = tv.u;
      m.faceCorners[3 * face + k].v = tv.v;
      if (p < 0 || p >= static_cast<int>(m.vertices.size())) continue;
      if (!assigned_[p]) {
        m.vertices[p].u = tv.u;
        m.vertices[p].v = tv.v;
        assigned_[p] = 1;
      } else if (m.vertices[p].u != tv.u || m.vertices[p].v != tv.v) {
        // A texture seam: this corner gets its own copy of the vertex.
        Vertex copy;
        copy.position = m.vertices[p].position;
        copy.u = tv.u;
        copy.v = tv.v;
        m.vertices.push_back(std::move(copy));
        assigned_.push_back(0);
        tri.corner[k] = static_cast<int>(m.vertices.size()) - 1;
        m.vertexCount = static_cast<int>(m.vertices.size());
      }
    }
  }

  Model& model_;
  LineSource reader_;
  int meshCount_ = 0;
  int materialCount_ = 0;
  std::vector<EntryLines> entryLines_;
  std::vector<std::optional<std::string>> materialTextures_;
  int mesh_ = -1;
  int material_ = 0;
  std::vector<TexVertex> texVertices_;
  std::vector<TexFace> texFaces_;
  std::vector<uint8_t> assigned_;
};

}  // namespace

void readAseData(Model& model, std::string_view data) {
  try {
    AseReader reader(model, data);
    try {
      reader.read();
    } catch (const std::bad_alloc&) {
      reader.finish();  // what was read so far stays
    }
  } catch (const std::bad_alloc&) {
  }
}

Result<> Model::readAse(const char* fileName) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  std::string data;
  Result<> result = readModelFile(fileName, data, environment());
  if (result.ok()) readAseData(*this, data);
  return result;
}

}  // namespace dravik
