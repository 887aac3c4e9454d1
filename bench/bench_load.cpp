// Loading synthetic MD5 models of 10 000 to 250 000 vertices, without GL: the whole of
// Model::readFile (file read, both reader passes, vertex-triangle lists, skinning, face frames,
// clones, edges), and the reader passes alone on text in memory. Reports bytes of file text per
// second of CPU time (the machine may be shared); compare the 125 000 and 250 000 rows for the
// cost of doubling the vertex count.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "base/log.h"
#include "model/math.h"
#include "model/md5_mesh_reader.h"
#include "model/model.h"
#include "synthetic_md5.h"

namespace dravik {
namespace {

struct Sample {
  std::string text;
  bench::SyntheticMd5Info info;
  std::unique_ptr<bench::TempFile> file;
};

// Models are made once per size and kept for the whole run.
Sample& sample(int vertexCount) {
  static std::map<int, Sample> samples;
  auto found = samples.find(vertexCount);
  if (found != samples.end()) return found->second;
  Sample& s = samples[vertexCount];
  bench::SyntheticMd5Spec shape;
  shape.vertexCount = vertexCount;
  s.text = bench::syntheticMd5Mesh(shape, &s.info);
  s.file = std::make_unique<bench::TempFile>(s.text, ".md5mesh");
  return s;
}

// The loader writes its log as the viewer's does, into a debuglog.txt of a folder of its own.
struct LogInTempDir {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dravik_bench_load_" + std::to_string(::getpid()));
  bool made = std::filesystem::create_directories(dir);
  LogFile log{dir.string()};
  ModelEnvironment env{log};
  ~LogInTempDir() {
    log.close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void report(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.info.bytes));
  state.counters["vertices"] = s.info.vertexCount;
  state.counters["triangles"] = s.info.triangleCount;
  state.counters["MB"] = s.info.bytes / 1e6;
}

void BM_ReadMeshFromFile(benchmark::State& state) {
  Sample& s = sample(static_cast<int>(state.range(0)));
  initInverseSqrtTable();
  LogInTempDir logDir;
  for (auto _ : state) {
    Model model(logDir.env);
    model.readFile(s.file->path().c_str());
    if (model.meshCount() != s.info.meshCount) state.SkipWithError("model did not load");
    benchmark::DoNotOptimize(model.meshes.data());
  }
  report(state, s);
}

// The same load into fresh memory each time, as a new process meets it: the model's memory goes
// back to the system between iterations, so every page is faulted in again.
void BM_ReadMeshFromFileCold(benchmark::State& state) {
  Sample& s = sample(static_cast<int>(state.range(0)));
  initInverseSqrtTable();
  LogInTempDir logDir;
  for (auto _ : state) {
    {
      Model model(logDir.env);
      model.readFile(s.file->path().c_str());
      if (model.meshCount() != s.info.meshCount) state.SkipWithError("model did not load");
      benchmark::DoNotOptimize(model.meshes.data());
      state.PauseTiming();
    }
    ::malloc_trim(0);
    state.ResumeTiming();
  }
  report(state, s);
}

void BM_Md5ReaderPasses(benchmark::State& state) {
  Sample& s = sample(static_cast<int>(state.range(0)));
  initInverseSqrtTable();
  LogInTempDir logDir;
  for (auto _ : state) {
    Model model(logDir.env);
    const Md5Input input = Md5Input::inMemory(s.text);  // both passes share it, as in the loader
    readMd5Header(model, input);
    readMd5Meshes(model, input);
    benchmark::DoNotOptimize(model.meshes.data());
  }
  report(state, s);
}

BENCHMARK(BM_ReadMeshFromFile)
    ->Arg(10000)->Arg(31250)->Arg(62500)->Arg(125000)->Arg(250000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMeshFromFileCold)
    ->Arg(250000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5ReaderPasses)
    ->Arg(10000)->Arg(125000)->Arg(250000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik
