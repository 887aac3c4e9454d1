// Opening a game data folder: 20 archives of 5 000 entries each, holding 200 material files of
// 20 materials, indexed and parsed as the viewer does at start-up (openGameFolder). The folder is
// written once per run into a temporary folder. Wall time is what start-up waits for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tests/pk4_writer.h"
#include "base/log.h"
#include "model/game_folder.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kArchives = 20;
constexpr int kEntriesPerArchive = 5000;
constexpr int kMaterialFilesPerArchive = 10;
constexpr int kMaterialsPerFile = 20;

std::string materialFile(int archive, int file) {
  std::string text = "// materials of pack " + std::to_string(archive) + "\n";
  for (int m = 0; m < kMaterialsPerFile; ++m) {
    const std::string name =
        "models/pack" + std::to_string(archive) + "/f" + std::to_string(file) + "/m" + std::to_string(m);
    text += name + "\n{\n\tqer_editorimage " + name + "_d.tga\n\tdiffusemap " + name +
            "_d.tga\n\tbumpmap addnormals(" + name + "_local.tga, heightmap(" + name +
            "_h.tga, 4))\n\tspecularmap " + name + "_s.tga\n\t{\n\t\tblend add\n\t\tmap " + name +
            "_glow.tga\n\t\trgb 0.5\n\t}\n}\n\n";
  }
  return text;
}

// The folder, written at first use and removed when the process ends.
struct BaseFolder {
  fs::path path = fs::temp_directory_path() / ("dravik_bench_base_" + std::to_string(::getpid()));
  bool ok = true;
  BaseFolder() {
    fs::create_directories(path);
    for (int a = 0; a < kArchives && ok; ++a) {
      std::vector<test::ArchiveFile> files;
      for (int f = 0; f < kMaterialFilesPerArchive; ++f)
        files.push_back({"materials/pack" + std::to_string(a) + "_" + std::to_string(f) + ".mtr",
                         materialFile(a, f)});
      for (int e = int(files.size()); e < kEntriesPerArchive; ++e)
        files.push_back({"models/pack" + std::to_string(a) + "/part" + std::to_string(e) + ".tga",
                         std::string(64, char('a' + e % 26))});
      char name[32];
      std::snprintf(name, sizeof name, "pak%03d.pk4", a);
      ok = test::writePk4((path / name).string(), files);
    }
  }
  ~BaseFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void BM_OpenGameFolder(benchmark::State& state) {
  static BaseFolder folder;
  if (!folder.ok) {
    state.SkipWithError("could not write the archives");
    return;
  }
  // The log goes inside the folder, not the caller's working directory.
  LogFile quiet(folder.path.string());
  size_t materials = 0, entries = 0;
  for (auto _ : state) {
    auto opened = openGameFolder(folder.path.string() + "/", quiet);
    materials = opened->materials.size();
    entries = opened->archives.entryCount();
    benchmark::DoNotOptimize(opened);
    // Closing happens at exit, not at start-up: it is not timed.
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
  quiet.close();
  state.counters["archivedFiles"] = double(entries);
  state.counters["materials"] = double(materials);
  if (materials != size_t(kArchives * kMaterialFilesPerArchive * kMaterialsPerFile) ||
      entries != size_t(kArchives * kEntriesPerArchive))
    state.SkipWithError("the folder did not open whole");
}
BENCHMARK(BM_OpenGameFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dravik
