// The per-light CPU work of the lighting and shadow passes on the 250 000-vertex synthetic
// model, one light, one core: tangent-space light and half-angle vectors of every vertex, the
// light-facing index lists, and the facing and silhouette flags of the shadow volumes; the
// cube-map light's per-vertex colours and directions with its vectors; and, separately,
// building the whole shadow volume. Reports triangles per second per light and the
// heap allocations per frame after the first one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "allocation_count.h"
#include "anim/pose.h"
#include "model/model.h"
#include "render/cube_light.h"
#include "render/light_vectors.h"
#include "render/point_light.h"
#include "render/shadow_volumes.h"
#include "synthetic_md5.h"

namespace dravik {
namespace {

struct LitModel {
  ModelEnvironment env;
  std::unique_ptr<Model> model;
  ModelPose pose;  // the bind pose the meshes were brought to
  int triangles = 0;
};

// Loaded and posed once: only the per-light work is timed.
LitModel& litModel() {
  static std::unique_ptr<LitModel> cached;
  if (!cached) {
    cached = std::make_unique<LitModel>();
    bench::SyntheticMd5Spec shape;
    shape.vertexCount = 250000;
    bench::TempFile mesh(bench::syntheticMd5Mesh(shape), ".md5mesh");
    cached->model = std::make_unique<Model>(cached->env);
    cached->model->readFile(mesh.path().c_str());
    for (Mesh& m : cached->model->meshes) m.hasHeight = m.hasSpecular = m.hasDiffuse = 1;
    updateModel(*cached->model, cached->pose, true);
    for (const Mesh& m : cached->model->meshes) cached->triangles += m.triangleCount();
  }
  return *cached;
}

// A light beside the cylinder, so about half of it faces the light and the silhouette runs
// along its length; the eye further out.
constexpr Vec3 kLight = {300, 40, 150};
constexpr Vec3 kViewer = {-50, -800, 200};

// What the frame does per light: the facing lists serve the highlight with shadows off, the
// silhouettes the volumes with shadows on, so one frame never needs both.
constexpr int kFacingLists = 1, kSilhouettes = 2;

void BM_PerLightVectorsFacingAndSilhouettes(benchmark::State& state) {
  const int work = static_cast<int>(state.range(0));
  LitModel& lit = litModel();
  const Model& model = *lit.model;
  if (lit.triangles == 0) {
    state.SkipWithError("synthetic model did not load");
    return;
  }
  PointLightScratch scratch;
  ShadowScratch shadow;
  int largestVertices = 0, largestTriangles = 0, largestEdges = 0;
  for (const Mesh& m : model.meshes) {
    largestVertices = std::max(largestVertices, m.renderVertexCount);
    largestTriangles = std::max(largestTriangles, m.triangleCount());
    largestEdges = std::max(largestEdges, m.edgeCount());
  }
  scratch.tangentLight.resize(3 * static_cast<size_t>(largestVertices));
  scratch.tangentHalfAngle.resize(3 * static_cast<size_t>(largestVertices));
  scratch.facingIndices.resize(3 * static_cast<size_t>(largestTriangles));
  shadow.facesLight.resize(largestTriangles);
  shadow.edgeFlags.resize(largestEdges);

  long long silhouetteEdges = 0;
  long long allocationsBefore = 0;
  bool first = true;
  for (auto _ : state) {
    for (int i = 0; i < model.meshCount(); ++i) {
      const PosedMesh m = posedMesh(model, &lit.pose, i);
      tangentSpaceLightVectors(m, kLight, kViewer, scratch.tangentLight.data(),
                               scratch.tangentHalfAngle.data());
      if (work & kFacingLists)
        scratch.facingCounts[0] = lightFacingIndices(m, kLight, scratch.facingIndices.data());
      if (work & kSilhouettes) {
        markFacingTriangles(m, kLight, shadow.facesLight.data());
        silhouetteEdges +=
            markSilhouetteEdges(m.mesh, shadow.facesLight.data(), shadow.edgeFlags.data());
      }
    }
    benchmark::DoNotOptimize(scratch.tangentHalfAngle.data());
    benchmark::ClobberMemory();
    if (first) allocationsBefore = bench::allocationCount(), first = false;
  }
  state.SetItemsProcessed(state.iterations() * lit.triangles);
  state.counters["triangles"] = lit.triangles;
  state.counters["silhouette_edges"] =
      benchmark::Counter(double(silhouetteEdges) / state.iterations());
  state.counters["allocations_per_frame"] = benchmark::Counter(
      double(bench::allocationCount() - allocationsBefore) / std::max<int64_t>(1, state.iterations() - 1));
}
BENCHMARK(BM_PerLightVectorsFacingAndSilhouettes)
    ->ArgName("work")  // 1 shadows off, 2 shadows on, 3 everything
    ->Arg(kFacingLists)
    ->Arg(kSilhouettes)
    ->Arg(kFacingLists | kSilhouettes)
    ->Unit(benchmark::kMillisecond);

// The CPU work of the cube-map light pass per light: each vertex's colour and sharpness and its
// direction in the light's frame, the tangent-space light and half-angle vectors, and (shadows
// off, arg 1) the light-facing lists.
void BM_CubeLightPerLight(benchmark::State& state) {
  const bool facingLists = state.range(0) != 0;
  LitModel& lit = litModel();
  const Model& model = *lit.model;
  if (lit.triangles == 0) {
    state.SkipWithError("synthetic model did not load");
    return;
  }
  CubeLightScratch scratch;
  int largestVertices = 0, largestTriangles = 0;
  for (const Mesh& m : model.meshes) {
    largestVertices = std::max(largestVertices, m.renderVertexCount);
    largestTriangles = std::max(largestTriangles, m.triangleCount());
  }
  scratch.vertexColor.resize(4 * static_cast<size_t>(largestVertices));
  scratch.cubeTexCoord.resize(3 * static_cast<size_t>(largestVertices));
  scratch.vectors.tangentLight.resize(3 * static_cast<size_t>(largestVertices));
  scratch.vectors.tangentHalfAngle.resize(3 * static_cast<size_t>(largestVertices));
  scratch.vectors.facingIndices.resize(3 * static_cast<size_t>(largestTriangles));
  // A light turned a little off the world axes, its near and far radii across the model.
  const Vec3 axes[3] = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, {0, 0, 1}};
  const float colour[3] = {0.55f, 0.75f, 1.0f};

  // Counted around the work itself, after the first frame.
  long long allocations = 0;
  bool first = true;
  for (auto _ : state) {
    const long long before = bench::allocationCount();
    for (int i = 0; i < model.meshCount(); ++i) {
      const PosedMesh m = posedMesh(model, &lit.pose, i);
      cubeLightVectors(m, kLight, kViewer, axes, colour, 150, 400, scratch.vertexColor.data(),
                       scratch.cubeTexCoord.data(), scratch.vectors.tangentLight.data(),
                       scratch.vectors.tangentHalfAngle.data());
      if (facingLists)
        scratch.vectors.facingCounts[0] =
            lightFacingIndices(m, kLight, scratch.vectors.facingIndices.data());
    }
    benchmark::DoNotOptimize(scratch.vertexColor.data());
    benchmark::DoNotOptimize(scratch.vectors.tangentHalfAngle.data());
    benchmark::ClobberMemory();
    if (!first) allocations += bench::allocationCount() - before;
    first = false;
  }
  state.SetItemsProcessed(state.iterations() * lit.triangles);
  state.counters["triangles"] = lit.triangles;
  state.counters["allocations_per_frame"] =
      benchmark::Counter(double(allocations) / std::max<int64_t>(1, state.iterations() - 1));
}
BENCHMARK(BM_CubeLightPerLight)
    ->ArgName("facing_lists")  // 1 shadows off with a highlight, 0 shadows on
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// markSilhouettes as the frame calls it: flags plus the volume's caps, sides and lines.
void BM_ShadowVolumeBuild(benchmark::State& state) {
  LitModel& lit = litModel();
  if (lit.triangles == 0) {
    state.SkipWithError("synthetic model did not load");
    return;
  }
  ShadowScratch shadow;
  markSilhouettes(*lit.model, &lit.pose, kLight, shadow);  // grows the buffers once
  const long long before = bench::allocationCount();
  for (auto _ : state) {
    markSilhouettes(*lit.model, &lit.pose, kLight, shadow);
    benchmark::DoNotOptimize(shadow.sides.data());
  }
  state.SetItemsProcessed(state.iterations() * lit.triangles);
  state.counters["volume_vertices"] =
      shadow.farCapVertices + shadow.nearCapVertices + shadow.sideVertices;
  state.counters["allocations_per_frame"] =
      benchmark::Counter(double(bench::allocationCount() - before) / state.iterations());
}
BENCHMARK(BM_ShadowVolumeBuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik
