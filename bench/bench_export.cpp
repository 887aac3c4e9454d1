// glTF export of the 250 000-vertex synthetic model with a 100-frame animation, against loading
// it alone: load (mesh and animation) and load + export to a .glb file, each run from the files.
// The converter should take at most twice the load's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "anim/animation_reader.h"
#include "export/gltf_export.h"
#include "model/model.h"
#include "synthetic_md5.h"

namespace dravik {
namespace {

struct SyntheticFiles {
  std::unique_ptr<bench::TempFile> mesh, anim;
};

const SyntheticFiles& syntheticFiles() {
  static SyntheticFiles files = [] {
    bench::SyntheticMd5Spec shape;
    shape.vertexCount = 250000;
    SyntheticFiles f;
    f.mesh = std::make_unique<bench::TempFile>(bench::syntheticMd5Mesh(shape), ".md5mesh");
    f.anim = std::make_unique<bench::TempFile>(bench::syntheticMd5Anim(shape, 100), ".md5anim");
    return f;
  }();
  return files;
}

bool load(Model& model) {
  const SyntheticFiles& files = syntheticFiles();
  return loadModel(model, files.mesh->path().c_str(), nullptr).ok() && model.meshCount() > 0;
}

void BM_LoadSynthetic(benchmark::State& state) {
  for (auto _ : state) {
    ModelEnvironment env;
    Model model(env);
    if (!load(model) || !loadAnimation(model, syntheticFiles().anim->path().c_str()).ok()) {
      state.SkipWithError("the synthetic model did not load");
      return;
    }
    benchmark::DoNotOptimize(model.meshes[0].vertices.data());
  }
}

void BM_LoadAndExportGlb(benchmark::State& state) {
  const std::string out = "/tmp/dravik-bench-export-" + std::to_string(getpid()) + ".glb";
  for (auto _ : state) {
    ModelEnvironment env;
    Model model(env);
    if (!load(model)) {
      state.SkipWithError("the synthetic model did not load");
      return;
    }
    GltfExporter exporter;
    GltfModelInput input;
    input.model = &model;
    input.name = "synthetic";
    input.animations = {syntheticFiles().anim->path()};
    std::string error;
    if (exporter.addModel(input, error) < 0 || !exporter.write(out, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::remove(out.c_str());
}

BENCHMARK(BM_LoadSynthetic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndExportGlb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace dravik
