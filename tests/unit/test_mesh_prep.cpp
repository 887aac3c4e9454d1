// Mesh preparation: welding, mirrored-frame clones, skinned positions and edge lists on small
// hand-made meshes; then a differential test of the fast welding and edge matching against a
// plain all-pairs version written here, on random meshes and on the real models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anim/pose.h"
#include "base/log.h"
#include "model/loader.h"
#include "model/model.h"
#include "model/skinning.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Fixture helpers.

// What models prepared in a test log; lines() returns what was logged.
class LoggedLines {
 public:
  // The model's preparation logs here from now on.
  void watch(Model& model) { model.environment().setLog(log_); }
  // Everything logged since the last call, line by line (with their "\n").
  std::vector<std::string> lines() {
    std::istringstream in(log_.contents());
    log_.clear();
    std::vector<std::string> fresh;
    for (std::string line; std::getline(in, line);) fresh.push_back(line + "\n");
    return fresh;
  }

 private:
  LogCapture log_;
};

struct VertexIn {
  float u, v;
  Vec3 position;     // static meshes
  int firstWeight;   // skeletal meshes
  int weightCount;
};

struct TriangleIn {
  int a, b, c;
  int frameAgrees = 1;
  bool noTangent = false;
};

// Per-vertex lists of a mesh as plain vectors, for building and comparing.
using UseLists = std::vector<std::vector<TriangleUse>>;

void setTriangleUses(Mesh& mesh, const UseLists& lists) {
  mesh.triangleUseStart.assign(lists.size() + 1, 0);
  mesh.triangleUses.clear();
  for (size_t v = 0; v < lists.size(); ++v) {
    mesh.triangleUses.insert(mesh.triangleUses.end(), lists[v].begin(), lists[v].end());
    mesh.triangleUseStart[v + 1] = static_cast<uint32_t>(mesh.triangleUses.size());
  }
  mesh.cloneStart.assign(lists.size() + 1, 0);
  mesh.clones.clear();
}

UseLists usesOf(const Mesh& mesh) {
  UseLists lists(mesh.vertexCount);
  for (int v = 0; v < mesh.vertexCount; ++v) {
    auto uses = mesh.trianglesOf(v);
    lists[v].assign(uses.begin(), uses.end());
  }
  return lists;
}

std::vector<int> trianglesOf(const Mesh& mesh, int v) {
  std::vector<int> out;
  for (const TriangleUse& use : mesh.trianglesOf(v)) out.push_back(use.triangle);
  return out;
}

std::vector<int> cornersOf(const Mesh& mesh, int v) {
  std::vector<int> out;
  for (const TriangleUse& use : mesh.trianglesOf(v)) out.push_back(use.corner);
  return out;
}

std::vector<int> clonesOf(const Mesh& mesh, int v) {
  std::vector<int> out;
  for (const CloneRef& clone : mesh.clonesOf(v)) out.push_back(clone.vertex);
  return out;
}

std::vector<int> cloneSources(const Mesh& mesh, int v) {
  std::vector<int> out;
  for (const CloneRef& clone : mesh.clonesOf(v)) out.push_back(clone.sourceTriangle);
  return out;
}

std::vector<int> targetsOf(const Triangle& t) {
  return std::vector<int>(t.frameTargets, t.frameTargets + t.frameTargetCount);
}

// The vertex-triangle lists as the loader builds them: triangles in order, corners in order,
// at most 40 entries after a triangle.
void referenceTriangleLists(Mesh& mesh) {
  UseLists lists(mesh.vertexCount);
  for (int v = 0; v < mesh.vertexCount; ++v) {
    for (int t = 0; t < mesh.triangleCount() && lists[v].size() < 40; ++t)
      for (int c = 0; c < 3; ++c)
        if (mesh.triangles[t].corner[c] == v) lists[v].push_back({t, c});
  }
  setTriangleUses(mesh, lists);
}

// One mesh in the state the loader leaves it in before the clone step.
void fillMesh(Mesh& mesh, const std::vector<VertexIn>& verts,
              const std::vector<TriangleIn>& tris, const std::vector<Weight>& weights) {
  mesh.vertexCount = static_cast<int>(verts.size());
  mesh.vertices.assign(verts.size(), Vertex{});
  for (size_t i = 0; i < verts.size(); ++i) {
    Vertex& v = mesh.vertices[i];
    v.u = verts[i].u;
    v.v = verts[i].v;
    v.position = verts[i].position;
    v.firstWeight = verts[i].firstWeight;
    v.weightCount = verts[i].weightCount;
  }
  mesh.triangles.assign(tris.size(), Triangle{});
  for (size_t t = 0; t < tris.size(); ++t) {
    Triangle& tri = mesh.triangles[t];
    tri.corner[0] = tris[t].a;
    tri.corner[1] = tris[t].b;
    tri.corner[2] = tris[t].c;
    tri.frameAgrees = tris[t].frameAgrees;
    tri.tangent = tris[t].noTangent ? Vec3{0, 0, 0} : Vec3{1, 0, 0};
  }
  mesh.weights = weights;
  mesh.skinnable = 1;
  referenceTriangleLists(mesh);
  mesh.renderIndices.clear();
  for (const Triangle& t : mesh.triangles)
    mesh.renderIndices.insert(mesh.renderIndices.end(), t.corner, t.corner + 3);
  mesh.renderVertexCount = mesh.vertexCount;
  mesh.cloneCount = 0;
}

// A model with one skeletal joint at the origin (identity) or none (static).
void makeModel(Model& model, bool skeletal, int meshCount = 1) {
  model.meshes.assign(meshCount, Mesh{});
  model.joints.clear();
  if (skeletal) {
    model.joints.resize(4);
    for (int j = 0; j < 4; ++j) model.joints[j].bindPosition = {float(j), 0, 0};
  }
}

void prepare(Model& model, int mesh) {
  model.makeClones(mesh, model.environment().log());
  model.buildEdges(mesh, model.environment().log());
}

// ---------------------------------------------------------------------------------------------
// The reference: plain all-pairs welding and whole-list edge searches, step by step, with this
// program's choices for clones (a welded vertex is not welded again; only clones made for
// mirrored frames are reused for them; each triangle in a vertex's list hands its frame to the
// vertex it is drawn with there, not twice).

namespace ref {

bool sameVertex(const Model& model, const Mesh& mesh, int i, int k) {
  const Vertex& a = mesh.vertices[i];
  const Vertex& b = mesh.vertices[k];
  if (model.jointCount() == 0)
    return std::fabs(a.position.x - b.position.x) <= 0.0001 &&
           std::fabs(a.position.y - b.position.y) <= 0.0001 &&
           std::fabs(a.position.z - b.position.z) <= 0.0001;
  if (a.weightCount != b.weightCount) return false;
  if (a.weightCount == 0) return true;
  for (int x = 0; x < a.weightCount; ++x) {
    const Weight& wa = mesh.weights[a.firstWeight + x];
    bool found = false;
    for (int y = 0; y < b.weightCount; ++y) {
      const Weight& wb = mesh.weights[b.firstWeight + y];
      if (wa.joint == wb.joint && std::fabs(wa.position.x - wb.position.x) < 0.0001 &&
          std::fabs(wa.position.y - wb.position.y) < 0.0001 &&
          std::fabs(wa.position.z - wb.position.z) < 0.0001 &&
          std::fabs(wa.bias - wb.bias) < 0.0001)
        found = true;
    }
    if (!found) return false;
  }
  return true;
}

std::string format(const char* fmt, int a, int b, int c, int d = 0) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, fmt, a, b, c, d);
  return buffer;
}

void appendOnce(Triangle& t, int value) {
  for (int k = 0; k < t.frameTargetCount; ++k)
    if (t.frameTargets[k] == value) return;
  t.frameTargets[t.frameTargetCount++] = value;
}

void makeClones(Model& model, int m, std::vector<std::string>& log) {
  Mesh& mesh = model.meshes[m];
  const bool skeletal = model.jointCount() > 0;
  const int n = mesh.vertexCount;
  UseLists uses = usesOf(mesh);
  std::vector<std::vector<CloneRef>> clones(n);
  std::vector<bool> welded(n, false);
  for (int i = 0; i < n; ++i) {
    for (int k = i + 1; k < n; ++k) {
      if (skeletal && mesh.vertices[k].weightCount == 0) continue;
      if (!skeletal && welded[k]) continue;
      if (!sameVertex(model, mesh, i, k)) continue;
      Vertex& vi = mesh.vertices[i];
      Vertex& vk = mesh.vertices[k];
      const bool identical = vk.u == vi.u && vk.v == vi.v;
      if (identical) log.push_back(format("identical verts: %i, %i, %i\n", m, i, k));
      vk.weightCount = 0;
      for (const TriangleUse& use : uses[k]) {
        mesh.triangles[use.triangle].corner[use.corner] = i;
        if (identical) {
          // The frame goes where i's own pass sends it.
          uses[i].push_back(use);
          mesh.renderIndices[3 * use.triangle + use.corner] = i;
        } else {
          appendOnce(mesh.triangles[use.triangle], k);
        }
      }
      uses[k].clear();
      clones[i].push_back({k, 0});
      welded[k] = true;
    }
  }
  for (int l = 0; l < n; ++l) {
    if (uses[l].empty()) continue;
    const int f = uses[l][0].triangle;
    appendOnce(mesh.triangles[f], l);
    for (size_t e = 1; e < uses[l].size(); ++e) {
      const int t = uses[l][e].triangle, c = uses[l][e].corner;
      Triangle& tri = mesh.triangles[t];
      const bool zero = tri.tangent.x == 0 && tri.tangent.y == 0 && tri.tangent.z == 0;
      if (zero || tri.frameAgrees == mesh.triangles[f].frameAgrees) {
        appendOnce(tri, l);
        continue;
      }
      int found = -1;
      for (size_t q = 0; q < clones[l].size() && found < 0; ++q) {
        const int clone = clones[l][q].vertex;
        const int s = clones[l][q].sourceTriangle;
        if (clone < n) continue;
        if (mesh.triangles[s].frameAgrees == tri.frameAgrees &&
            std::fabs(mesh.vertices[clone].u - mesh.vertices[l].u) < 0.001 &&
            std::fabs(mesh.vertices[clone].v - mesh.vertices[l].v) < 0.001)
          found = clone;
      }
      if (found >= 0) {
        appendOnce(tri, found);
        mesh.renderIndices[3 * t + c] = found;
        continue;
      }
      Vertex g;
      g.u = mesh.vertices[l].u;
      g.v = mesh.vertices[l].v;
      g.position = mesh.vertices[l].position;
      const int index = mesh.renderVertexCount;
      mesh.vertices.push_back(g);
      mesh.renderVertexCount++;
      mesh.cloneCount++;
      clones[l].push_back({index, t});
      mesh.renderIndices[3 * t + c] = index;
      appendOnce(tri, index);
    }
  }
  setTriangleUses(mesh, uses);
  mesh.cloneStart.assign(n + 1, 0);
  for (int v = 0; v < n; ++v) {
    mesh.clones.insert(mesh.clones.end(), clones[v].begin(), clones[v].end());
    mesh.cloneStart[v + 1] = static_cast<uint32_t>(mesh.clones.size());
  }
}

void buildEdges(Model& model, int m, std::vector<std::string>& log) {
  Mesh& mesh = model.meshes[m];
  int overShared = 0;
  mesh.edges.clear();
  for (int t = 0; t < mesh.triangleCount(); ++t)
    for (int e = 0; e < 3; ++e) {
      const int p = mesh.triangles[t].corner[e], q = mesh.triangles[t].corner[(e + 1) % 3];
      if (p < q) mesh.edges.push_back({p, q, t, -1});
    }
  for (int t = 0; t < mesh.triangleCount(); ++t)
    for (int e = 0; e < 3; ++e) {
      const int p = mesh.triangles[t].corner[e], q = mesh.triangles[t].corner[(e + 1) % 3];
      if (p <= q) continue;
      bool placed = false;
      for (size_t x = 0; x < mesh.edges.size() && !placed; ++x) {
        Edge& edge = mesh.edges[x];
        if (edge.a != q || edge.b != p) continue;
        if (edge.triangle1 == -1) {
          edge.triangle1 = t;
          placed = true;
        } else if (++overShared <= 100) {
          log.push_back(format(
              "geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: %i %i %i %i\n",
              m, p, q, t));
        }
      }
      if (!placed) mesh.edges.push_back({p, q, t, -1});
    }
  if (overShared > 100)
    log.push_back(format("geometryanalyzer: mesh %i: %i edge matches with more than two tris in "
                         "all, the first %i logged\n",
                         m, overShared, 100));
}

void skinPositions(Model& model, int m) {
  if (model.jointCount() == 0) return;
  Mesh& mesh = model.meshes[m];
  for (int v = 0; v < mesh.vertexCount; ++v) {
    Vertex& vert = mesh.vertices[v];
    if (vert.weightCount == 0) continue;
    Vec3 p;
    for (int w = vert.firstWeight; w < vert.firstWeight + vert.weightCount; ++w) {
      const Weight& weight = mesh.weights[w];
      const JointPose j = bindJointPose(model.joints[weight.joint]);
      const float* r = j.rotation;
      const Vec3& o = weight.position;
      p.x += weight.bias * (j.position.x + r[0] * o.x + r[3] * o.y + r[6] * o.z);
      p.y += weight.bias * (j.position.y + r[1] * o.x + r[4] * o.y + r[7] * o.z);
      p.z += weight.bias * (j.position.z + r[2] * o.x + r[5] * o.y + r[8] * o.z);
    }
    vert.position = p;
    for (const CloneRef& clone : mesh.clonesOf(v)) mesh.vertices[clone.vertex].position = p;
  }
}

}  // namespace ref

// ---------------------------------------------------------------------------------------------
// Comparison of every output of the steps.

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(const Vec3& a, const Vec3& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

::testing::AssertionResult sameMesh(const Mesh& a, const Mesh& b) {
  auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
  if (a.vertexCount != b.vertexCount) return fail("vertexCount");
  if (a.renderVertexCount != b.renderVertexCount)
    return fail("renderVertexCount " + std::to_string(a.renderVertexCount) + " vs " +
                std::to_string(b.renderVertexCount));
  if (a.cloneCount != b.cloneCount) return fail("cloneCount");
  if (a.vertices.size() != b.vertices.size()) return fail("vertex array size");
  if (a.renderVertexCount != static_cast<int>(a.vertices.size()))
    return fail("renderVertexCount disagrees with the vertex array");
  for (size_t i = 0; i < a.vertices.size(); ++i) {
    const Vertex& x = a.vertices[i];
    const Vertex& y = b.vertices[i];
    const std::string at = " of vertex " + std::to_string(i);
    if (!sameBits(x.u, y.u) || !sameBits(x.v, y.v)) return fail("u, v" + at);
    if (x.firstWeight != y.firstWeight || x.weightCount != y.weightCount) return fail("weights" + at);
    if (!sameBits(x.position, y.position)) return fail("position" + at);
  }
  auto sameUses = [](const TriangleUse& x, const TriangleUse& y) {
    return x.triangle == y.triangle && x.corner == y.corner;
  };
  auto sameClones = [](const CloneRef& x, const CloneRef& y) {
    return x.vertex == y.vertex && x.sourceTriangle == y.sourceTriangle;
  };
  if (a.triangleUseStart != b.triangleUseStart ||
      !std::equal(a.triangleUses.begin(), a.triangleUses.end(), b.triangleUses.begin(),
                  b.triangleUses.end(), sameUses))
    return fail("triangle lists");
  if (a.cloneStart != b.cloneStart ||
      !std::equal(a.clones.begin(), a.clones.end(), b.clones.begin(), b.clones.end(), sameClones))
    return fail("clone lists");
  if (a.triangles.size() != b.triangles.size()) return fail("triangle count");
  for (size_t t = 0; t < a.triangles.size(); ++t) {
    const Triangle& x = a.triangles[t];
    const Triangle& y = b.triangles[t];
    const std::string at = " of triangle " + std::to_string(t);
    for (int c = 0; c < 3; ++c)
      if (x.corner[c] != y.corner[c]) return fail("corner" + at);
    if (targetsOf(x) != targetsOf(y)) return fail("frameTargets" + at);
  }
  if (a.renderIndices != b.renderIndices) return fail("renderIndices");
  if (a.edges.size() != b.edges.size())
    return fail("edge count " + std::to_string(a.edges.size()) + " vs " +
                std::to_string(b.edges.size()));
  for (size_t e = 0; e < a.edges.size(); ++e) {
    const Edge& x = a.edges[e];
    const Edge& y = b.edges[e];
    if (x.a != y.a || x.b != y.b || x.triangle0 != y.triangle0 || x.triangle1 != y.triangle1)
      return fail("edge " + std::to_string(e));
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Hand-made meshes.

const Vec3 kOrigin{0, 0, 0};

std::vector<VertexIn> plainVertices(int n) {
  std::vector<VertexIn> v;
  for (int i = 0; i < n; ++i) v.push_back({0.1f * i, 0.2f * i, {float(i), float(i * i), 0}, 0, 0});
  return v;
}

using EdgeTuple = std::array<int, 4>;  // a, b, triangle0, triangle1

std::vector<EdgeTuple> tuples(const std::vector<Edge>& edges) {
  std::vector<EdgeTuple> out;
  for (const Edge& e : edges) out.push_back({e.a, e.b, e.triangle0, e.triangle1});
  return out;
}

std::vector<EdgeTuple> edgesOf(std::vector<TriangleIn> tris, int vertexCount,
                               std::vector<std::string>* log = nullptr) {
  Model model;
  makeModel(model, false);
  fillMesh(model.meshes[0], plainVertices(vertexCount), tris, {});
  LoggedLines capture;
  capture.watch(model);
  model.buildEdges(0, model.environment().log());
  if (log) *log = capture.lines();
  // The silhouette test's copy of each edge's triangles, taken once both passes are done.
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.edgeFaces.size(), mesh.edges.size());
  for (size_t e = 0; e < std::min(mesh.edges.size(), mesh.edgeFaces.size()); ++e)
    EXPECT_TRUE(mesh.edgeFaces[e].triangle0 == mesh.edges[e].triangle0 &&
                mesh.edgeFaces[e].triangle1 == mesh.edges[e].triangle1)
        << "edge " << e;
  return tuples(mesh.edges);
}

TEST(MeshPrepEdges, PairsOppositeEdgesAndKeepsSameDirectionEdgesApart) {
  struct Case {
    const char* name;
    std::vector<TriangleIn> tris;
    std::vector<EdgeTuple> expected;
  } cases[] = {
      {"shared edge, opposite directions: one record with both triangles",
       {{0, 1, 2}, {2, 1, 3}},
       {{0, 1, 0, -1}, {1, 2, 0, 1}, {1, 3, 1, -1}, {2, 0, 0, -1}, {3, 2, 1, -1}}},
      {"one triangle flipped: the shared edge appears twice, both open",
       {{0, 1, 2}, {1, 2, 3}},
       {{0, 1, 0, -1}, {1, 2, 0, -1}, {1, 2, 1, -1}, {2, 3, 1, -1},
        {2, 0, 0, -1}, {3, 1, 1, -1}}},
      {"degenerate triangle: no edge from a vertex to itself",
       {{4, 4, 5}},
       {{4, 5, 0, 0}}},
      {"closed tetrahedron: every edge has two triangles",
       {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}},
       {{0, 1, 0, 1}, {1, 2, 0, 2}, {0, 3, 1, 3}, {1, 3, 2, 1}, {2, 3, 3, 2},
        {0, 2, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edgesOf(c.tris, 6), c.expected);
  }
}

TEST(MeshPrepEdges, ThirdTriangleOnAnEdgeIsLoggedAndGetsItsOwnRecord) {
  std::vector<std::string> log;
  // One triangle runs 3 -> 7, two run 7 -> 3.
  const std::vector<EdgeTuple> edges = edgesOf({{3, 7, 0}, {7, 3, 1}, {7, 3, 2}}, 8, &log);
  const std::vector<EdgeTuple> expected = {
      {3, 7, 0, 1}, {0, 3, 0, -1}, {1, 7, 1, -1}, {2, 7, 2, -1},
      {7, 0, 0, -1}, {3, 1, 1, -1}, {7, 3, 2, -1}, {3, 2, 2, -1}};
  EXPECT_EQ(edges, expected);
  EXPECT_EQ(log, std::vector<std::string>{
                     "geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: "
                     "0 7 3 2\n"});
}

TEST(MeshPrepEdges, EveryEarlierTakenEdgeIsReportedOnce) {
  // Two triangles run 1 -> 2 and three run 2 -> 1: the second of those passes the taken first
  // edge, the third passes both taken edges and gets a record of its own.
  std::vector<std::string> log;
  const std::vector<EdgeTuple> edges =
      edgesOf({{1, 2, 0}, {1, 2, 3}, {2, 1, 4}, {2, 1, 5}, {2, 1, 6}}, 7, &log);
  const std::string prefix =
      "geometryanalyzer: edge with more than two tris: meshnumber, v1, v2, tri: 0 2 1 ";
  EXPECT_EQ(log, (std::vector<std::string>{prefix + "3\n", prefix + "4\n", prefix + "4\n"}));
  EXPECT_EQ(edges[0], (EdgeTuple{1, 2, 0, 2}));
  EXPECT_EQ(edges[2], (EdgeTuple{1, 2, 1, 3}));
  EXPECT_EQ(std::count(edges.begin(), edges.end(), EdgeTuple{2, 1, 4, -1}), 1);
}

TEST(MeshPrepEdges, TrianglesWithCornersOutsideTheVerticesGetNoEdges) {
  const std::vector<EdgeTuple> edges = edgesOf({{0, 1, 9}, {0, -1, 2}, {0, 1, 2}}, 3);
  EXPECT_EQ(edges,
            (std::vector<EdgeTuple>{{0, 1, 2, -1}, {1, 2, 2, -1}, {2, 0, 2, -1}}));
}

// Skeletal weld fixtures: a weight pool and vertices pointing into it.
std::vector<Weight> weightPool() {
  return {
      {0, 1.0f, {1, 2, 3}},          // 0: A
      {0, 1.0f, {1, 2, 3}},          // 1: A again
      {1, 0.5f, {0, 0, 1}},          // 2: B
      {0, 1.0f, {1, 2, 3.00009f}},   // 3: A within 0.0001
      {0, 1.0f, {1, 2, 3.00011f}},   // 4: A beyond 0.0001
      {1, 1.0f, {1, 2, 3}},          // 5: A's offset on another joint
      {0, 1.00009f, {1, 2, 3}},      // 6: A with a bias within 0.0001
      {0, 1.00011f, {1, 2, 3}},      // 7: A with a bias beyond
  };
}

TEST(MeshPrepWeld, SameVertexComparesWeightsOneSidedWithinTheTolerance) {
  struct Case {
    const char* name;
    VertexIn i, k;
    bool expected;
  } cases[] = {
      {"identical weight ranges", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 1, 1}, true},
      {"offset within 0.0001", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 3, 1}, true},
      {"offset beyond 0.0001", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 4, 1}, false},
      {"other joint", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 5, 1}, false},
      {"bias within 0.0001", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 6, 1}, true},
      {"bias beyond", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 7, 1}, false},
      {"weight counts differ", {0, 0, kOrigin, 0, 1}, {0, 0, kOrigin, 0, 2}, false},
      {"both without weights", {0, 0, kOrigin, 0, 0}, {0, 0, kOrigin, 5, 0}, true},
      // i = {A, A} is covered by k = {A, B}, but not the other way round.
      {"one-sided: every weight of i found in k", {0, 0, kOrigin, 0, 2}, {0, 0, kOrigin, 1, 2}, true},
      {"one-sided: k's B has no partner in i", {0, 0, kOrigin, 1, 2}, {0, 0, kOrigin, 0, 2}, false},
      {"weights past the end of the array", {0, 0, kOrigin, 7, 2}, {0, 0, kOrigin, 7, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    makeModel(model, true);
    fillMesh(model.meshes[0], {c.i, c.k}, {}, weightPool());
    EXPECT_EQ(model.sameVertex(0, 0, 1), c.expected);
  }
}

TEST(MeshPrepWeld, StaticModelsWeldByPositionAloneUpToTheTolerance) {
  const float d = 0.0001f;
  const float beyond = std::nextafter(d, 1.0f);
  struct Case {
    Vec3 a, b;
    bool expected;
  } cases[] = {
      {{0, 0, 0}, {d, -d, d}, true},
      {{0, 0, 0}, {0, 0, beyond}, false},
      {{5, 5, 5}, {5, 5, 5}, true},
      {{NAN, 0, 0}, {NAN, 0, 0}, false},
      {{INFINITY, 0, 0}, {INFINITY, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Model model;
    makeModel(model, false);
    fillMesh(model.meshes[0], {{0, 0, c.a, 3, 2}, {0.5f, 0, c.b, 0, 0}}, {{0, 1, 0}}, {});
    EXPECT_EQ(model.sameVertex(0, 0, 1), c.expected) << c.b.x << " " << c.b.z;
    model.makeClones(0, model.environment().log());
    EXPECT_EQ(clonesOf(model.meshes[0], 0), c.expected ? std::vector<int>{1}
                                                                : std::vector<int>{});
    // Static positions are never recomputed.
    skinMesh(model.meshes[0], bindPose(model), model.meshes[0].vertices);
    EXPECT_TRUE(sameBits(model.meshes[0].vertices[1].position, c.b));
  }
}

// A strip of four triangles around vertex 0, with a duplicate of vertex 0 at index 5.
TEST(MeshPrepWeld, SeamVertexKeepsDrawingAndTakesTheSourcePosition) {
  Model model;
  ModelPose pose;
  makeModel(model, true);
  // Vertex 5 shares vertex 0's weights but not its texture coordinates.
  std::vector<VertexIn> verts = {{0.5f, 0.5f, kOrigin, 0, 1}, {0, 0, kOrigin, 2, 1},
                                   {0, 0, kOrigin, 4, 1},       {0, 0, kOrigin, 5, 1},
                                   {0, 0, kOrigin, 7, 1},       {0.9f, 0.5f, kOrigin, 1, 1}};
  fillMesh(model.meshes[0], verts, {{0, 1, 2}, {0, 2, 3}, {5, 3, 4}, {5, 4, 1}}, weightPool());
  LoggedLines capture;
  capture.watch(model);
  prepare(model, 0);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(capture.lines(), std::vector<std::string>{});
  EXPECT_EQ(mesh.triangles[2].corner[0], 0);
  EXPECT_EQ(mesh.triangles[3].corner[0], 0);
  EXPECT_EQ(mesh.renderIndices[6], 5);
  EXPECT_EQ(mesh.renderIndices[9], 5);
  EXPECT_EQ(mesh.vertices[5].weightCount, 0);
  EXPECT_EQ(clonesOf(mesh, 0), std::vector<int>{5});
  EXPECT_EQ(cloneSources(mesh, 0), std::vector<int>{0});
  EXPECT_TRUE(mesh.trianglesOf(5).empty());
  // The seam triangles hand their frames to the seam vertex they are drawn with.
  EXPECT_EQ(targetsOf(mesh.triangles[2])[0], 5);
  EXPECT_EQ(targetsOf(mesh.triangles[3])[0], 5);
  // Welded corners close the surface: edge 0-3 / 3-0 pairs across the seam.
  int closed = 0;
  for (const Edge& e : mesh.edges) closed += e.triangle1 != -1;
  EXPECT_EQ(closed, 4);  // the four spokes around vertex 0; the rim stays open
  model.joints[0].bindPosition = {10, 20, 30};
  skinMesh(model.meshes[0], bindPose(model), model.meshes[0].vertices);
  EXPECT_FLOAT_EQ(mesh.vertices[0].position.x, 11);
  EXPECT_TRUE(sameBits(mesh.vertices[5].position, mesh.vertices[0].position));
}

TEST(MeshPrepWeld, IdenticalVerticesAreLoggedAndLeaveTheRenderIndices) {
  Model model;
  makeModel(model, true, 2);
  std::vector<VertexIn> verts = {{0.5f, 0.5f, kOrigin, 0, 1}, {0, 0, kOrigin, 2, 1},
                                   {0, 0, kOrigin, 4, 1},       {0.5f, 0.5f, kOrigin, 1, 1}};
  fillMesh(model.meshes[1], verts, {{0, 1, 2}, {3, 2, 1}}, weightPool());
  LoggedLines capture;
  capture.watch(model);
  prepare(model, 1);
  const Mesh& mesh = model.meshes[1];
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"identical verts: 1, 0, 3\n"});
  for (int index : mesh.renderIndices) EXPECT_NE(index, 3);
  EXPECT_EQ(mesh.triangles[1].corner[0], 0);
  EXPECT_EQ(trianglesOf(mesh, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(cornersOf(mesh, 0), (std::vector<int>{0, 0}));
  // Both triangles hand their frame to vertex 0, each once.
  EXPECT_EQ(targetsOf(mesh.triangles[0]), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(targetsOf(mesh.triangles[1]), (std::vector<int>{0, 1, 2}));
}

// Vertex 0 with five triangles, each with rim vertices of its own: triangles 0 and 2 agree with
// the first, 1, 3 and 4 are mirrored. Triangle 5 (no tangent) joins rim vertices 1, 2 and 3.
TEST(MeshPrepClones, MirroredTrianglesShareOneAppendedClone) {
  Model model;
  makeModel(model, false);
  std::vector<VertexIn> verts = {{0.25f, 0.75f, kOrigin, 0, 0}};
  for (int i = 1; i <= 10; ++i) verts.push_back({0.1f * i, 0.3f, {float(i), 1, 0}, 0, 0});
  std::vector<TriangleIn> tris;
  const int agrees[5] = {1, 0, 1, 0};
  for (int t = 0; t < 5; ++t) tris.push_back({0, 1 + 2 * t, 2 + 2 * t, agrees[t]});
  tris.push_back({1, 2, 3, 0, true});
  fillMesh(model.meshes[0], verts, tris, {});
  prepare(model, 0);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.cloneCount, 1);
  EXPECT_EQ(mesh.renderVertexCount, 12);
  ASSERT_EQ(mesh.vertices.size(), 12u);
  const Vertex& clone = mesh.vertices[11];
  EXPECT_EQ(clone.u, 0.25f);
  EXPECT_EQ(clone.v, 0.75f);
  EXPECT_EQ(clone.weightCount, 0);
  EXPECT_EQ(clonesOf(mesh, 0), std::vector<int>{11});
  EXPECT_EQ(cloneSources(mesh, 0), std::vector<int>{1});
  // Mirrored triangles are drawn with the clone; the others with vertex 0.
  const int drawnWith[5] = {0, 11, 0, 11, 11};
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(mesh.renderIndices[3 * t], drawnWith[t]) << t;
    // Each triangle hands its frame to the vertex it is drawn with there, once, and not to
    // the other one.
    const std::vector<int> targets = targetsOf(mesh.triangles[t]);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), drawnWith[t]), 1) << t;
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 11 - drawnWith[t]), 0) << t;
  }
  // Vertices whose triangles all agree with their first one (or have no tangent) get no clone.
  for (int v = 1; v <= 10; ++v) EXPECT_TRUE(mesh.clonesOf(v).empty()) << v;
  EXPECT_EQ(targetsOf(mesh.triangles[5]), (std::vector<int>{1, 2, 3}));
}

TEST(MeshPrepClones, WeldedDuplicatesAreNotReusedForMirroredFrames) {
  // Vertex 9 duplicates vertex 0 exactly and is listed as its clone with source triangle 0.
  // Triangle 0 (not touching vertex 0) has the mirrored triangles' flag. The mirrored
  // triangles 2 and 3 still get a clone of their own instead of the duplicate.
  Model model;
  makeModel(model, false);
  std::vector<VertexIn> verts = {{0.25f, 0.75f, kOrigin, 0, 0}};
  for (int i = 1; i <= 8; ++i) verts.push_back({0.1f * i, 0.3f, {float(i), 1, 0}, 0, 0});
  verts.push_back(verts[0]);
  verts.push_back({0.1f, 0.6f, {1, 2, 0}, 0, 0});
  verts.push_back({0.2f, 0.6f, {2, 2, 0}, 0, 0});
  fillMesh(model.meshes[0], verts,
           {{1, 2, 3, 0}, {0, 4, 5, 1}, {0, 6, 7, 0}, {9, 10, 11, 0}}, {});
  LoggedLines capture;
  capture.watch(model);
  prepare(model, 0);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"identical verts: 0, 0, 9\n"});
  EXPECT_EQ(mesh.cloneCount, 1);
  EXPECT_EQ(clonesOf(mesh, 0), (std::vector<int>{9, 12}));
  EXPECT_EQ(mesh.renderIndices[3], 0);
  EXPECT_EQ(mesh.renderIndices[6], 12);
  EXPECT_EQ(mesh.renderIndices[9], 12);
  const std::vector<int> first = targetsOf(mesh.triangles[0]);
  EXPECT_EQ(std::count(first.begin(), first.end(), 9), 0);
  for (int t : {2, 3}) {
    const std::vector<int> targets = targetsOf(mesh.triangles[t]);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 12), 1) << t;
  }
}

TEST(MeshPrepClones, StaticDuplicateIsWeldedOnlyOnce) {
  // Three copies of one corner: the later two become clones of the first and no clone becomes
  // a clone again.
  Model model;
  makeModel(model, false);
  fillMesh(model.meshes[0],
           {{0, 0, kOrigin, 0, 0}, {0, 0, kOrigin, 0, 0}, {0, 0, kOrigin, 0, 0},
            {1, 0, {1, 0, 0}, 0, 0}, {0, 1, {0, 1, 0}, 0, 0}},
           {{0, 3, 4}, {1, 4, 3}}, {});
  LoggedLines capture;
  capture.watch(model);
  prepare(model, 0);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"identical verts: 0, 0, 1\n",
                                                        "identical verts: 0, 0, 2\n"}));
  EXPECT_EQ(clonesOf(model.meshes[0], 0), (std::vector<int>{1, 2}));
  EXPECT_TRUE(model.meshes[0].clonesOf(1).empty());
}

TEST(MeshPrepBadInput, OutOfRangeDataIsSkippedNotRead) {
  Model model;
  makeModel(model, true);
  std::vector<Weight> weights = {{0, 1, {1, 0, 0}}, {99, 1, {5, 5, 5}}, {-1, 1, {5, 5, 5}}};
  std::vector<VertexIn> verts = {
      {0, 0, kOrigin, 0, 3},        // one good weight, two naming no joint
      {0, 0, kOrigin, 2, 1000000},  // runs past the weights
      {0, 0, kOrigin, -5, 6},       // starts before them
      {0, 0, kOrigin, 0, -3}};
  fillMesh(model.meshes[0], verts, {{0, 1, 2}, {1, 2, 3}}, weights);
  Mesh& mesh = model.meshes[0];
  UseLists uses = usesOf(mesh);
  uses[0].push_back({77, 0});  // names no triangle
  uses[1][0].corner = 5;       // no such corner
  setTriangleUses(mesh, uses);
  mesh.renderIndices.resize(4);
  mesh.triangles[1].corner[2] = 1 << 30;
  mesh.triangles[1].frameAgrees = 0;  // vertex 2's clone would be drawn past renderIndices

  // Skinning trusts the weights; loading refuses the mesh instead (see below).
  EXPECT_FALSE(weightsInside(mesh, model.jointCount()));
  prepare(model, 0);
  EXPECT_EQ(trianglesOf(mesh, 0), std::vector<int>{0});
  EXPECT_EQ(mesh.trianglesOf(1).size(), 1u);
  EXPECT_EQ(mesh.renderVertexCount, static_cast<int>(mesh.vertices.size()));
  EXPECT_EQ(mesh.edgeCount(), 3);  // triangle 1 has a corner outside the vertices
}

// Skinning reads every weight it is given without a check, so each way a weight or a vertex's
// weight range can leave its arrays must be caught before it runs.
TEST(MeshPrepBadInput, WeightsThatLeaveTheirArraysAreCaughtBeforeSkinning) {
  struct Case {
    const char* what;
    std::vector<Weight> weights;
    VertexIn vertex;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"good", {{0, 1, {1, 0, 0}}}, {0, 0, kOrigin, 0, 1}, true},
      {"no weights at all", {}, {0, 0, kOrigin, 0, 0}, true},
      {"joint past the last", {{4, 1, {1, 0, 0}}}, {0, 0, kOrigin, 0, 1}, false},
      {"negative joint", {{-1, 1, {1, 0, 0}}}, {0, 0, kOrigin, 0, 1}, false},
      {"unused weight naming no joint", {{0, 1, {}}, {9, 1, {}}}, {0, 0, kOrigin, 0, 1}, false},
      {"range past the weights", {{0, 1, {}}}, {0, 0, kOrigin, 0, 2}, false},
      {"range starting before them", {{0, 1, {}}}, {0, 0, kOrigin, -1, 2}, false},
      {"range overflowing int", {{0, 1, {}}}, {0, 0, kOrigin, 1, 0x7fffffff}, false},
  };
  for (const Case& c : cases) {
    Model model;
    makeModel(model, true);
    fillMesh(model.meshes[0], {c.vertex}, {}, c.weights);
    EXPECT_EQ(weightsInside(model.meshes[0], model.jointCount()), c.inside) << c.what;
  }
}

// A mesh whose weights leave their arrays reaches neither the skinning nor the passes.
TEST(MeshPrepBadInput, MeshWithWeightsOutsideItsArraysIsNotDrawn) {
  Model model;
  makeModel(model, true, 2);
  const std::vector<VertexIn> verts = {
      {0, 0, kOrigin, 0, 1}, {1, 0, kOrigin, 0, 1}, {0, 1, kOrigin, 0, 1}};
  fillMesh(model.meshes[0], verts, {{0, 1, 2}}, {{0, 1, {1, 0, 0}}});
  fillMesh(model.meshes[1], verts, {{0, 1, 2}}, {{7, 1, {1, 0, 0}}});
  for (Mesh& mesh : model.meshes) mesh.skinnable = 1;
  LoggedLines capture;
  capture.watch(model);
  runPostLoadSteps(model);
  EXPECT_EQ(model.meshes[0].skinnable, 1);
  EXPECT_FLOAT_EQ(model.meshes[0].vertices[0].position.x, 1);  // joint 0 at x 0, weight at x 1
  EXPECT_EQ(model.meshes[1].skinnable, 0);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                "mesh 0: verts: 3 clones: 0\n", "mesh 1: verts: 3 clones: 0\n",
                                "mesh 1: an index leaves its arrays, the mesh is not drawn\n"}));
}

TEST(MeshPrepClones, MirroredFrameOfAWeldedTriangleReachesOnlyItsClone) {
  // Vertex 3 is an exact copy of vertex 0. Triangle 1 reaches vertex 0 through that weld and its
  // texture runs the other way (-x) from triangle 0's (+x): it is drawn with a clone, and its
  // frame must not also be summed into vertex 0, where the two tangents would cancel.
  Model model;
  ModelPose pose;
  makeModel(model, false);
  fillMesh(model.meshes[0],
           {{0, 0, {0, 0, 0}, 0, 0},
            {1, 0, {10, 0, 0}, 0, 0},
            {0, 1, {0, 10, 0}, 0, 0},
            {0, 0, {0, 0, 0}, 0, 0},
            {1, 0, {-10, 0, 0}, 0, 0}},
           {{0, 2, 1}, {3, 4, 2}}, {});
  Mesh& input = model.meshes[0];
  for (const Triangle& t : input.triangles)  // static meshes take their frames from the corners
    for (int c : t.corner)
      input.faceCorners.push_back({input.vertices[c].position, input.vertices[c].u, input.vertices[c].v});
  computeFaceFrames(model, 0);
  ASSERT_NE(model.meshes[0].triangles[0].frameAgrees, model.meshes[0].triangles[1].frameAgrees);
  prepare(model, 0);
  updateModel(model, pose, false);
  const Mesh& mesh = model.meshes[0];
  // Clones for the mirrored corners at vertex 0 (5) and at vertex 2 (6), which both share.
  ASSERT_EQ(mesh.vertices.size(), 7u);
  EXPECT_EQ(mesh.renderIndices[3], 5);
  EXPECT_EQ(std::count(mesh.triangles[1].frameTargets,
                       mesh.triangles[1].frameTargets + mesh.triangles[1].frameTargetCount, 0),
            0);
  EXPECT_NEAR(mesh.vertices[0].tangent.x, 1, 1e-3);
  EXPECT_NEAR(mesh.vertices[5].tangent.x, -1, 1e-3);
}

TEST(MeshPrepEdges, ThousandsOfTrianglesOnOneEdgeLogABoundedNumberOfLines) {
  std::vector<TriangleIn> tris;
  for (int t = 0; t < 2000; ++t) tris.push_back(t % 2 ? TriangleIn{0, 1, 2 + t} : TriangleIn{1, 0, 2 + t});
  std::vector<std::string> log;
  edgesOf(tris, 2002, &log);
  ASSERT_EQ(log.size(), 101u);
  EXPECT_EQ(log.back(),
            "geometryanalyzer: mesh 0: 499500 edge matches with more than two tris in all, the "
            "first 100 logged\n");
}

// ---------------------------------------------------------------------------------------------
// Differential test on random meshes.

class RandomMesh {
 public:
  explicit RandomMesh(uint32_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // Values placed on, just inside and just outside the weld tolerance of a few centres.
  float nearValue(float centre) {
    static const float d = 0.0001f;
    const float offsets[] = {0, 0, 0, d, -d, std::nextafter(d, 1.f), -std::nextafter(d, 1.f),
                             std::nextafter(d, 0.f), 0.00005f, 0.0002f, 0.00011f, 0.0003f,
                             0.00004f, -0.00006f, 0.00009f, -0.00001f};
    return centre + offsets[below(sizeof offsets / sizeof offsets[0])];
  }
  float centre() {
    const float centres[] = {0, 0.5f, -1.25f, 3, 1000, 1024, 70000};
    return centres[below(sizeof centres / sizeof centres[0])];
  }
  Vec3 point() { return {nearValue(centre()), nearValue(centre()), nearValue(centre())}; }
  // A joint none of the vertex's weights names (`current` when it names all).
  int unusedJoint(const std::vector<Weight>& weights, const VertexIn& v, int current) {
    for (int j = below(4), tries = 0; tries < 4; j = (j + 1) % 4, ++tries) {
      bool used = false;
      for (int w = 0; w < v.weightCount; ++w) used |= weights[v.firstWeight + w].joint == j;
      if (!used) return j;
    }
    return current;
  }
  float texture() {
    const float base[] = {0, 0.25f, 0.5f};
    const float offset[] = {0, 0, 0.0005f, 0.001f, 0.0009f};
    return base[below(3)] + offset[below(5)];
  }

  // With jointsOnce, no vertex names a joint in two of its weights, as in most real models
  // (welding then files each vertex under one weight).
  void fill(Model& model, bool skeletal, bool jointsOnce, int vertexCount, int triangleCount) {
    makeModel(model, skeletal);
    std::vector<Weight> weights;
    std::vector<VertexIn> verts;
    for (int i = 0; i < vertexCount; ++i) {
      VertexIn v{texture(), texture(), point(), 0, 0};
      if (i > 0 && chance(0.35)) {
        const VertexIn& other = verts[below(i)];
        v.position = chance(0.5) ? other.position : Vec3{nearValue(other.position.x),
                                                         nearValue(other.position.y),
                                                         nearValue(other.position.z)};
        if (chance(0.5)) v.u = other.u, v.v = other.v;
        if (skeletal) {
          if (chance(0.4)) {
            v.firstWeight = other.firstWeight;  // exact duplicate of the weights
            v.weightCount = other.weightCount;
          } else {
            v.firstWeight = static_cast<int>(weights.size());
            v.weightCount = other.weightCount;
            const int n = other.weightCount;
            const int turn = n > 0 ? below(n) : 0;  // the same weights in another order
            for (int w = 0; w < n; ++w) {
              const int from = jointsOnce ? (w + turn) % n : chance(0.2) ? below(n) : w;
              Weight copy = weights[other.firstWeight + from];
              copy.position = {nearValue(copy.position.x), nearValue(copy.position.y),
                               nearValue(copy.position.z)};
              copy.bias = nearValue(copy.bias);
              if (chance(0.05)) copy.joint = jointsOnce ? unusedJoint(weights, other, copy.joint) : below(4);
              weights.push_back(copy);
            }
          }
        }
      } else if (skeletal) {
        v.firstWeight = static_cast<int>(weights.size());
        v.weightCount = chance(0.05) ? 0 : 1 + below(3);
        int joints[4] = {0, 1, 2, 3};
        std::shuffle(joints, joints + 4, rng_);
        for (int w = 0; w < v.weightCount; ++w)
          weights.push_back({jointsOnce ? joints[w] : below(4), nearValue(chance(0.5) ? 1.0f : 0.5f), point()});
      }
      verts.push_back(v);
    }
    std::vector<TriangleIn> tris;
    for (int t = 0; t < triangleCount; ++t) {
      if (t > 0 && chance(0.15)) {  // the same corners again, in the same or other direction
        TriangleIn again = tris[below(t)];
        if (chance(0.5)) std::swap(again.a, again.b);
        tris.push_back(again);
        continue;
      }
      const int a = below(vertexCount);
      auto nearby = [&] { return std::clamp(a + below(9) - 4, 0, vertexCount - 1); };
      TriangleIn tri{a, nearby(), nearby(), below(2), chance(0.05)};
      if (chance(0.05)) tri.c = tri.a;  // degenerate
      tris.push_back(tri);
    }
    fillMesh(model.meshes[0], verts, tris, weights);
  }

 private:
  std::mt19937 rng_;
};

void copyModel(const Model& from, Model& to) {
  to.meshes = from.meshes;
  to.joints = from.joints;
}

TEST(MeshPrepDifferential, RandomMeshesMatchTheAllPairsVersion) {
  LoggedLines capture;
  int welds = 0, clones = 0, sharedEdges = 0, analyzerLines = 0, jointsOnceWelds = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    RandomMesh random(seed);
    const bool skeletal = seed % 2 == 0;
    const int vertexCount = 2 + random.below(seed % 10 == 0 ? 800 : 120);
    Model fast, slow;
    capture.watch(fast);
    const bool jointsOnce = skeletal && seed % 4 == 0;
    random.fill(fast, skeletal, jointsOnce, vertexCount, 1 + random.below(2 * vertexCount));
    copyModel(fast, slow);

    skinMesh(fast.meshes[0], bindPose(fast), fast.meshes[0].vertices);
    ref::skinPositions(slow, 0);
    prepare(fast, 0);
    std::vector<std::string> expectedLog;
    ref::makeClones(slow, 0, expectedLog);
    ref::buildEdges(slow, 0, expectedLog);
    // Positions again, now through the clone lists.
    skinMesh(fast.meshes[0], bindPose(fast), fast.meshes[0].vertices);
    ref::skinPositions(slow, 0);

    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_TRUE(sameMesh(fast.meshes[0], slow.meshes[0]));
    ASSERT_EQ(capture.lines(), expectedLog);
    welds += slow.meshes[0].clones.size();
    if (jointsOnce) jointsOnceWelds += slow.meshes[0].clones.size();
    clones += slow.meshes[0].cloneCount;
    for (const Edge& e : slow.meshes[0].edges) sharedEdges += e.triangle1 != -1;
    analyzerLines += expectedLog.size();
  }
  // The random meshes must actually exercise welding, mirrored clones and edge matching.
  EXPECT_GT(welds, 1000);
  EXPECT_GT(jointsOnceWelds, 200);
  EXPECT_GT(clones, 1000);
  EXPECT_GT(sharedEdges, 1000);
  EXPECT_GT(analyzerLines, 100);
}

// Loads the file as the viewer does, and once more without the clone step; the reference
// steps then run on the second copy's meshes, and every output must agree.
void compareRealModel(const std::string& relative, bool required) {
  SCOPED_TRACE(relative);
  const std::string file = test::testdataFile(relative);
  Model fast;
  LoggedLines capture;
  capture.watch(fast);
  fast.readFile(file.c_str());
  if (fast.meshCount() == 0) {
    EXPECT_FALSE(required) << "the model loads no meshes";
    return;
  }
  std::vector<std::string> fastLog;
  for (const std::string& line : capture.lines())
    if (line.rfind("identical verts: ", 0) == 0 || line.rfind("geometryanalyzer: ", 0) == 0)
      fastLog.push_back(line);

  Model slow;
  slow.splitVertices = 0;
  slow.readFile(file.c_str());
  ASSERT_EQ(slow.meshCount(), fast.meshCount());
  // In the loader's order: the clone step for every mesh, then the edges for every mesh.
  std::vector<std::string> slowLog;
  for (int m = 0; m < slow.meshCount(); ++m) {
    Mesh& mesh = slow.meshes[m];
    mesh.renderVertexCount = mesh.vertexCount;
    mesh.cloneCount = 0;
    buildTriangleLists(mesh);  // loading released them
    ref::makeClones(slow, m, slowLog);
  }
  for (int m = 0; m < slow.meshCount(); ++m) ref::buildEdges(slow, m, slowLog);
  for (int m = 0; m < slow.meshCount(); ++m) {
    Mesh& mesh = slow.meshes[m];
    // Loading releases the triangle lists once the clones are made (the random meshes above
    // compare them as the clone step leaves them).
    EXPECT_TRUE(fast.meshes[m].triangleUses.empty());
    mesh.triangleUseStart.clear();
    mesh.triangleUses.clear();
    skinMesh(fast.meshes[m], bindPose(fast), fast.meshes[m].vertices);
    ref::skinPositions(slow, m);
    SCOPED_TRACE("mesh " + std::to_string(m));
    EXPECT_TRUE(sameMesh(fast.meshes[m], mesh));
  }
  EXPECT_EQ(fastLog, slowLog);
}

TEST(MeshPrepDifferential, RealModelsMatchTheAllPairsVersion) {
  REQUIRE_TESTDATA();
  {
    Model bob;
    const std::string file = test::testdataFile("md5/bob/Bob.md5mesh");
    bob.readFile(file.c_str());
    ASSERT_EQ(bob.meshCount(), 6);
    int clones = 0;
    for (const Mesh& mesh : bob.meshes) clones += mesh.cloneCount;
    EXPECT_GT(clones, 0);  // the comparison below covers mirrored clones too
  }
  compareRealModel("md5/bob/Bob.md5mesh", true);
  // The static readers arrive separately; their models are compared once they load.
  for (const char* file : {"obj/box.obj", "obj/cube_usemtl.obj", "obj/spider/spider.obj",
                           "ase/ThreeCubesGreen.ASE", "lwo/boxuv.lwo", "lwo/uvtest.lwo"})
    compareRealModel(file, false);
}

}  // namespace
}  // namespace dravik
