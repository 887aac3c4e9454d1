// One frame's model update without GL: animateModel + updateModel (pose the skeleton, skin every
// vertex, recompute face and vertex frames) on a 250 000-vertex synthetic skinned model with a
// version-10 animation. Reports triangles per second and the heap allocations per frame after
// the first frame (counted by replacing the global operator new in this program).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "base/large_allocations.h"
#include "base/worker_pool.h"
#include "model/model.h"
#include "allocation_count.h"
#include "synthetic_md5.h"

namespace {
std::atomic<long long> allocationCount{0};
}  // namespace

namespace dravik::bench {
long long allocationCount() { return ::allocationCount.load(std::memory_order_relaxed); }
}  // namespace dravik::bench

// Allocates as the programs do (large blocks in huge pages), so the load benchmarks measure
// what a user waits for.
void* operator new(std::size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  return dravik::allocateForNew(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dravik {
namespace {

struct AnimatedModel {
  ModelEnvironment env;
  std::unique_ptr<Model> model;
  int triangles = 0;
};

// Loaded once for all runs: reading and preparing the model takes far longer than a frame.
AnimatedModel& animatedModel(int vertexCount) {
  static std::unique_ptr<AnimatedModel> cached;
  static int cachedCount = 0;
  if (!cached || cachedCount != vertexCount) {
    cached = std::make_unique<AnimatedModel>();
    bench::SyntheticMd5Spec shape;
    shape.vertexCount = vertexCount;
    bench::TempFile mesh(bench::syntheticMd5Mesh(shape), ".md5mesh");
    bench::TempFile anim(bench::syntheticMd5Anim(shape, 48), ".md5anim");
    cached->model = std::make_unique<Model>(cached->env);
    loadModel(*cached->model, mesh.path().c_str(), anim.path().c_str());
    // The heaviest path: bump-mapped meshes also normalise tangents and binormals per vertex.
    for (Mesh& m : cached->model->meshes) m.hasHeight = 1;
    for (const Mesh& m : cached->model->meshes) cached->triangles += m.triangleCount();
    cachedCount = vertexCount;
  }
  return *cached;
}

// Arg 1 = 1: the triangles' own frames are stored too, as with the wireframe overlay on; 0: as
// in every other view. Arg 2: the threads the update is shared with (1: the calling thread
// alone; 0: one per core, as in the viewer).
void BM_AnimateAndUpdate(benchmark::State& state) {
  AnimatedModel& animated = animatedModel(static_cast<int>(state.range(0)));
  const bool triangleFrames = state.range(1) != 0;
  WorkerPool workers(static_cast<int>(state.range(2)));
  PoseScratch scratch;
  scratch.workers = &workers;
  state.counters["threads"] = workers.size();
  Model& model = *animated.model;
  if (model.meshCount() == 0 || !model.animation10) {
    state.SkipWithError("synthetic model or animation did not load");
    return;
  }
  double time = 0;
  ModelPose pose;
  animateModel(model, pose, time);  // the first frame may size anything that is sized once
  updateModel(model, pose, scratch, true, triangleFrames);
  const long long before = allocationCount.load();
  long long frames = 0;
  for (auto _ : state) {
    time += 1.0 / 60;
    animateModel(model, pose, time);
    updateModel(model, pose, scratch, true, triangleFrames);
    benchmark::DoNotOptimize(model.meshes[0].vertices[0].normal);
    ++frames;
  }
  const long long allocations = allocationCount.load() - before;
  state.SetItemsProcessed(frames * animated.triangles);
  state.counters["triangles"] = animated.triangles;
  state.counters["allocationsPerFrame"] =
      frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_AnimateAndUpdate)
    ->ArgNames({"vertices", "triangle_frames", "threads"})
    ->Args({250000, 0, 1})
    ->Args({250000, 0, 0})
    ->Args({250000, 1, 1})
    ->Args({250000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace dravik
