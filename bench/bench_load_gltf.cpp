// Loading the synthetic MD5 models written as .glb by the exporter, beside their MD5 form
// (bench_load.cpp): the whole of Model::readFile on the .glb (file read, JSON, accessors,
// weights from the inverse bind matrices, then the same post-load steps). The rows compare
// with BM_ReadMeshFromFile of the same vertex count. Whole-process times of dravik-info on both
// forms are measured outside, with the files dravik-synthetic and dravik-convert write.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/log.h"
#include "export/gltf_export.h"
#include "model/math.h"
#include "model/model.h"
#include "synthetic_md5.h"

namespace dravik {
namespace {

struct GlbSample {
  std::unique_ptr<bench::TempFile> md5;
  std::string glbPath;
  int meshCount = 0;
  ~GlbSample() {
    std::error_code ignored;
    if (!glbPath.empty()) std::filesystem::remove(glbPath, ignored);
  }
};

GlbSample& glbSample(int vertexCount) {
  static std::map<int, GlbSample> samples;
  auto found = samples.find(vertexCount);
  if (found != samples.end()) return found->second;
  GlbSample& s = samples[vertexCount];
  bench::SyntheticMd5Spec shape;
  shape.vertexCount = vertexCount;
  s.md5 = std::make_unique<bench::TempFile>(bench::syntheticMd5Mesh(shape), ".md5mesh");
  Model model;
  model.readFile(s.md5->path().c_str());
  GltfExporter exporter;
  GltfModelInput input;
  input.model = &model;
  input.name = "synthetic";
  std::string error;
  s.glbPath = s.md5->path() + ".glb";
  if (exporter.addModel(input, error) < 0 || !exporter.write(s.glbPath, error)) s.glbPath.clear();
  s.meshCount = model.meshCount();
  return s;
}

void BM_ReadGlbFromFile(benchmark::State& state) {
  initInverseSqrtTable();
  const auto dir = std::filesystem::temp_directory_path() / ("dravik_bench_glb_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  LogFile log(dir.string());  // the loader's log stays out of the caller's folder
  ModelEnvironment env(log);
  GlbSample& s = glbSample(static_cast<int>(state.range(0)));
  if (s.glbPath.empty()) state.SkipWithError("the model could not be exported");
  for (auto _ : state) {
    Model model(env);
    model.readFile(s.glbPath.c_str());
    if (model.meshCount() != s.meshCount) state.SkipWithError("model did not load");
    benchmark::DoNotOptimize(model.meshes.data());
  }
  state.counters["vertices"] = static_cast<double>(state.range(0));
  state.counters["MB"] = std::filesystem::file_size(s.glbPath) / 1e6;
  log.close();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_ReadGlbFromFile)->Arg(10000)->Arg(125000)->Arg(250000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik
