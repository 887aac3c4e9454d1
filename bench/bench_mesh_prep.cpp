// Mesh preparation on large synthetic meshes: the clone step (welding and mirrored-frame clones)
// and the edge list, for skeletal and static models, to show how the time grows with the
// vertex count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/loader.h"
#include "model/model.h"

namespace dravik {
namespace {

// A skinned cylinder of `rings` x `segments` quads. Its texture wraps around once, so the first
// column is repeated as a seam column with u = 1 (same weights, other texture coordinates), and
// the second half of the segments is mapped mirrored (their triangles' frames disagree with the
// first half's). Each vertex has two weights on the joints of its ring and the next one.
void buildCylinder(Model& model, bool skeletal, int rings, int segments) {
  model.meshes.assign(1, Mesh{});
  model.joints.assign(skeletal ? rings + 1 : 0, Joint{});
  for (size_t j = 0; j < model.joints.size(); ++j) model.joints[j].bindPosition = {0, 0, float(j)};
  Mesh& mesh = model.meshes[0];

  const int columns = segments + 1;  // the last column is the seam copy of the first
  auto index = [&](int ring, int column) { return ring * columns + column; };
  mesh.vertexCount = rings * columns;
  mesh.vertices.assign(mesh.vertexCount, Vertex{});
  if (skeletal) mesh.weights.assign(2 * static_cast<size_t>(mesh.vertexCount), Weight{});
  for (int r = 0; r < rings; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int around = c % segments;
      const float angle = 6.2831853f * around / segments;
      Vertex& v = mesh.vertices[index(r, c)];
      v.position = {std::cos(angle), std::sin(angle), 0.01f * r};
      v.u = c < segments / 2 ? float(c) / segments : float(segments - c) / segments;
      if (c == segments) v.u = 1;
      v.v = float(r) / rings;
      if (!skeletal) continue;
      // The seam copy points at the same weights as the column it repeats.
      const int owner = index(r, around);
      v.firstWeight = 2 * owner;
      v.weightCount = 2;
      if (c == around) {
        const int joint = std::min(r / 4, rings - 1);
        const Vec3& p = v.position;
        mesh.weights[2 * owner] = {joint, 0.75f, {p.x, p.y, p.z - joint}};
        mesh.weights[2 * owner + 1] = {joint + 1, 0.25f, {p.x, p.y, p.z - joint - 1}};
      }
    }
  }

  for (int r = 0; r + 1 < rings; ++r) {
    for (int c = 0; c < segments; ++c) {
      const int a = index(r, c), b = index(r, c + 1), d = index(r + 1, c), e = index(r + 1, c + 1);
      const int agrees = c < segments / 2 ? 1 : 0;
      const int quad[2][3] = {{a, b, e}, {a, e, d}};
      for (const auto& corners : quad) {
        Triangle t;
        t.corner[0] = corners[0];
        t.corner[1] = corners[1];
        t.corner[2] = corners[2];
        t.frameAgrees = agrees;
        t.tangent = {1, 0, 0};
        mesh.triangles.push_back(t);
      }
    }
  }

  buildTriangleLists(mesh);
  for (const Triangle& t : mesh.triangles)
    mesh.renderIndices.insert(mesh.renderIndices.end(), t.corner, t.corner + 3);
  mesh.renderVertexCount = mesh.vertexCount;
  mesh.skinnable = 1;
}

// Vertex counts from about 15 000 to 250 000 (rings x 251 columns).
void sizes(benchmark::internal::Benchmark* b) {
  for (int rings : {60, 120, 240, 480, 996}) b->Arg(rings);
  b->Unit(benchmark::kMillisecond);
}

// A model with the source's skeleton, into which each iteration copies the untouched mesh
// before timing the preparation.
void shareSkeleton(Model& model, const Model& source) {
  model.joints = source.joints;
}

void runPreparation(benchmark::State& state, bool skeletal) {
  Model source;
  buildCylinder(source, skeletal, static_cast<int>(state.range(0)), 250);
  Model model;
  shareSkeleton(model, source);
  for (auto _ : state) {
    state.PauseTiming();
    model.meshes = source.meshes;
    state.ResumeTiming();
    model.makeClones(0, model.environment().log());
    model.buildEdges(0, model.environment().log());
    benchmark::DoNotOptimize(model.meshes[0].edges.data());
  }
  const Mesh& mesh = model.meshes[0];
  state.counters["vertices"] = mesh.vertexCount;
  state.counters["clones"] = mesh.cloneCount;
  state.counters["edges"] = mesh.edgeCount();
}

void BM_MeshPrepSkeletal(benchmark::State& state) { runPreparation(state, true); }
void BM_MeshPrepStatic(benchmark::State& state) { runPreparation(state, false); }
BENCHMARK(BM_MeshPrepSkeletal)->Apply(sizes);
BENCHMARK(BM_MeshPrepStatic)->Apply(sizes);

// The two steps apart, on the skeletal meshes.
void BM_MakeClonesOnly(benchmark::State& state) {
  Model source;
  buildCylinder(source, true, static_cast<int>(state.range(0)), 250);
  Model model;
  shareSkeleton(model, source);
  for (auto _ : state) {
    state.PauseTiming();
    model.meshes = source.meshes;
    state.ResumeTiming();
    model.makeClones(0, model.environment().log());
  }
}
void BM_BuildEdgesOnly(benchmark::State& state) {
  Model model;
  buildCylinder(model, true, static_cast<int>(state.range(0)), 250);
  model.makeClones(0, model.environment().log());
  for (auto _ : state) model.buildEdges(0, model.environment().log());
}
BENCHMARK(BM_MakeClonesOnly)->Apply(sizes);
BENCHMARK(BM_BuildEdgesOnly)->Apply(sizes);

// Vertices that all share one weight (same joint and offset) but differ in its bias, so none
// welds: every vertex is a candidate partner of every other unless the bias tells them apart.
void BM_WeldSharedWeightDifferentBias(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Model source;
  source.meshes.assign(1, Mesh{});
  source.joints.assign(1, Joint{});
  Mesh& mesh = source.meshes[0];
  mesh.vertexCount = mesh.renderVertexCount = n;
  mesh.vertices.assign(n, Vertex{});
  for (int i = 0; i < n; ++i) {
    mesh.vertices[i].firstWeight = i;
    mesh.vertices[i].weightCount = 1;
    mesh.weights.push_back({0, 0.001f * static_cast<float>(i + 1), {1, 2, 3}});
  }
  mesh.skinnable = 1;
  buildTriangleLists(mesh);
  Model model;
  shareSkeleton(model, source);
  for (auto _ : state) {
    state.PauseTiming();
    model.meshes = source.meshes;
    state.ResumeTiming();
    model.makeClones(0, model.environment().log());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_WeldSharedWeightDifferentBias)
    ->RangeMultiplier(4)
    ->Range(4000, 64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace dravik
