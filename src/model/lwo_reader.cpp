// LWO2 reader: the first layer's points, texture coordinates (per point and per polygon corner),
// polygons and surface tags. Every tag that polygons use becomes one mesh, named after the tag.
//
// The file is held in memory and read chunk by chunk; every read is confined to its chunk and
// to the file, so sizes and counts that lie cannot take the reader outside the data. Polygons
// that name a missing point or a tag without a name are not turned into triangles.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/model.h"
#include "model/material_textures.h"
#include "model/static_reader_util.h"

namespace dravik {

namespace {

constexpr size_t kStringBufferSize = 4096;

// Big-endian primitives over a byte range. A read past the end fails, yields zero and leaves
// the range used up. `left` is the count of bytes still unread.
class ChunkReader {
 public:
  ChunkReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  bool failed() const { return failed_; }

  ChunkReader sub(size_t size) {
    size_t n = size < left() ? size : left();
    ChunkReader chunk(data_ + pos_, n);
    pos_ += n;
    return chunk;
  }

  bool skip(size_t n) {
    if (n > left()) {
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }

  uint8_t readU1() {
    if (pos_ >= size_) {
      failed_ = true;
      return 0;
    }
    return data_[pos_++];
  }

  uint16_t readU2() {
    uint16_t hi = readU1();
    return static_cast<uint16_t>(hi << 8 | readU1());
  }

  uint32_t readU4() {
    uint32_t hi = readU2();
    return hi << 16 | readU2();
  }

  float readF4() {
    uint32_t bits = readU4();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return finiteOrZero(value);  // NaN and infinity bit patterns would reach the GL
  }

  std::string readID4() {
    std::string id(4, '\0');
    for (char& c : id) c = static_cast<char>(readU1());
    return id;
  }

  // A point or polygon index: two bytes, or four when the first is 0xFF.
  uint32_t readVX() {
    uint8_t b0 = readU1();
    uint8_t b1 = readU1();
    if (b0 != 0xFF) return static_cast<uint32_t>(b0) << 8 | b1;
    uint8_t b2 = readU1();
    uint8_t b3 = readU1();
    return static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
  }

  // A zero-terminated string padded to an even length; at most 4095 characters are kept.
  std::string readS0() {
    std::string text;
    size_t consumed = 0;
    while (left() > 0) {
      char c = static_cast<char>(readU1());
      ++consumed;
      if (c == '\0') break;
      if (text.size() < kStringBufferSize - 1) text.push_back(c);
    }
    if (consumed % 2 == 1 && left() > 0) readU1();
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

struct Point {
  Vec3 position;
  float u = 0, v = 0;
};

struct Polygon {
  uint32_t corner[3] = {0, 0, 0};
  uint32_t tag = 0;
  FaceCorner records[3];
};

class LwoReader {
 public:
  LwoReader(Model& model, const uint8_t* data, size_t size) : model_(model), file_(data, size) {}

  bool readHeader() {
    if (file_.readID4() != "FORM") return false;
    file_.readU4();
    return file_.readID4() == "LWO2" && !file_.failed();
  }

  void readChunks() {
    int layers = 0;
    while (file_.left() >= 8) {
      std::string id = file_.readID4();
      uint32_t size = file_.readU4();
      if (id == "LAYR" && ++layers == 2) break;
      bool complete = size <= file_.left();
      ChunkReader chunk = file_.sub(size);
      if (id == "TAGS") readTags(chunk);
      else if (id == "PNTS") readPoints(chunk);
      else if (id == "VMAP") readPointMap(chunk);
      else if (id == "POLS") readPolygons(chunk);
      else if (id == "PTAG") readPolygonTags(chunk);
      else if (id == "VMAD") readCornerMap(chunk);
      if (!complete) break;
    }
  }

  void buildMeshes() {
    std::vector<int> polygonsPerTag(tags_.size(), 0);
    for (const Polygon& p : polygons_)
      if (usable(p)) ++polygonsPerTag[p.tag];
    std::vector<int> meshOfTag(tags_.size(), -1);
    int meshCount = 0;
    for (size_t t = 0; t < tags_.size(); ++t)
      if (polygonsPerTag[t] > 0) meshOfTag[t] = meshCount++;
    if (meshCount == 0) return;
    model_.meshes.clear();
    model_.meshes.resize(meshCount);
    for (size_t t = 0; t < tags_.size(); ++t)
      if (meshOfTag[t] >= 0) buildMesh(static_cast<uint32_t>(t), meshOfTag[t], polygonsPerTag[t]);
  }


 private:
  bool usable(const Polygon& p) const {
    if (p.tag >= tags_.size()) return false;
    for (uint32_t c : p.corner)
      if (c >= points_.size()) return false;
    return true;
  }

  void readTags(ChunkReader& chunk) {
    while (chunk.left() > 0) tags_.push_back(chunk.readS0());
  }

  void readPoints(ChunkReader& chunk) {
    points_.assign(chunk.left() / 12, Point{});
    for (Point& p : points_) {
      float x = chunk.readF4(), y = chunk.readF4(), z = chunk.readF4();
      p.position = {x, z, y};
    }
  }

  void readPointMap(ChunkReader& chunk) {
    if (chunk.readID4() != "TXUV") return;
    chunk.readU2();
    chunk.readS0();
    while (chunk.left() > 0) {
      uint32_t point = chunk.readVX();
      float u = chunk.readF4(), v = chunk.readF4();
      if (chunk.failed()) break;
      if (point < points_.size()) {
        points_[point].u = u;
        points_[point].v = v;
      }
    }
  }

  void readPolygons(ChunkReader& chunk) {
    if (chunk.readID4() != "FACE") return;
    // Counted first so the list is allocated once; a polygon takes at least two bytes.
    ChunkReader counter = chunk;
    size_t count = 0;
    while (counter.left() > 0) {
      int n = counter.readU2() & 0x3FF;
      for (int i = 0; i < n; ++i) counter.readVX();
      if (counter.failed()) break;
      ++count;
    }
    polygons_.assign(count, Polygon{});
    static const int kCornerOfPoint[3] = {1, 0, 2};  // the first two points are exchanged
    for (Polygon& polygon : polygons_) {
      int n = chunk.readU2() & 0x3FF;
      for (int i = 0; i < n; ++i) {
        uint32_t point = chunk.readVX();
        if (i < 3) polygon.corner[kCornerOfPoint[i]] = point;
      }
      for (int k = 0; k < 3; ++k) {
        if (polygon.corner[k] >= points_.size()) continue;
        const Point& p = points_[polygon.corner[k]];
        polygon.records[k] = {p.position, p.u, p.v};
      }
    }
  }

  void readPolygonTags(ChunkReader& chunk) {
    if (chunk.readID4() != "SURF") return;
    while (chunk.left() > 0) {
      uint32_t polygon = chunk.readVX();
      uint16_t tag = chunk.readU2();
      if (chunk.failed()) break;
      if (polygon < polygons_.size()) polygons_[polygon].tag = tag;
    }
  }

  void readCornerMap(ChunkReader& chunk) {
    if (chunk.readID4() != "TXUV") return;
    chunk.readU2();
    chunk.readS0();
    while (chunk.left() > 0) {
      uint32_t point = chunk.readVX();
      uint32_t polygon = chunk.readVX();
      float u = chunk.readF4(), v = chunk.readF4();
      if (chunk.failed()) break;
      if (point >= points_.size()) continue;
      if (polygon < polygons_.size()) {
        Polygon& p = polygons_[polygon];
        for (int k = 0; k < 3; ++k) {
          if (p.corner[k] != point) continue;
          p.records[k].u = u;
          p.records[k].v = v;
          break;
        }
      }
      Point& pt = points_[point];
      if (pt.u == 0) pt.u = u;
      if (pt.v == 0) pt.v = v;
    }
  }

  void buildMesh(uint32_t tag, int mesh, int polygonCount) {
    loadTexturesOrAsk(model_, tags_[tag], mesh);
    Mesh& m = model_.meshes[mesh];
    m.triangles.reserve(polygonCount);
    m.faceCorners.reserve(3 * static_cast<size_t>(polygonCount));
    std::vector<int> vertexOfPoint(points_.size(), -1);
    for (const Polygon& p : polygons_) {
      if (p.tag != tag) continue;
      if (!usable(p)) {
        ++m.repairedRecords;  // a corner names a point the file does not hold
        continue;
      }
      Triangle triangle;
      for (int k = 0; k < 3; ++k) {
        int& vertex = vertexOfPoint[p.corner[k]];
        if (vertex < 0) {
          const Point& point = points_[p.corner[k]];
          Vertex v;
          v.position = point.position;
          v.u = point.u;
          v.v = point.v;
          vertex = static_cast<int>(m.vertices.size());
          m.vertices.push_back(std::move(v));
        }
        triangle.corner[k] = vertex;
      }
      m.triangles.push_back(triangle);
      m.faceCorners.insert(m.faceCorners.end(), p.records, p.records + 3);
    }
    // Texture seams: a corner whose coordinates differ from its vertex's gets its own copy.
    for (size_t c = 0; c < m.faceCorners.size(); ++c) {
      int& vertex = m.triangles[c / 3].corner[c % 3];
      const FaceCorner& record = m.faceCorners[c];
      if (record.u == m.vertices[vertex].u && record.v == m.vertices[vertex].v) continue;
      Vertex copy;
      copy.position = m.vertices[vertex].position;
      copy.u = record.u;
      copy.v = record.v;
      m.vertices.push_back(std::move(copy));
      vertex = static_cast<int>(m.vertices.size()) - 1;
    }
    m.vertexCount = static_cast<int>(m.vertices.size());
    m.skinnable = 1;
  }

  Model& model_;
  ChunkReader file_;
  std::vector<std::string> tags_;
  std::vector<Point> points_;
  std::vector<Polygon> polygons_;
};

}  // namespace

bool readLwoData(Model& model, std::string_view data, const std::string& fileName) {
  LwoReader reader(model, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (!reader.readHeader()) {
    model.environment().log().text("Wrong format of LWO file: " + fileName + "\n");
    return false;
  }
  try {
    reader.readChunks();
    reader.buildMeshes();
  } catch (const std::bad_alloc&) {
    dropUnfinishedMeshes(model);
  }
  return true;
}

Result<> Model::readLwo(const char* fileName) {
  if (!fileName) return Result<>::failed(Status::notFound, {}, "no file name");
  std::string data;
  Result<> result = readModelFile(fileName, data, environment());
  if (result.ok() && !readLwoData(*this, data, fileName))
    return Result<>::failed(Status::badFormat, fileName, "not an LWO2 file");
  return result;
}

}  // namespace dravik
