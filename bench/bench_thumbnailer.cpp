// The thumbnailer as a file manager runs it, timed as a whole process against dravik-info on the
// same file (which reads the model and prints it, without GL): what a thumbnail costs beyond
// reading the model. Wall-clock time per run; the counters give the processes' peak resident
// memory (largest over the runs) and their processor time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kBob = std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/Bob.md5mesh";

// A folder of its own for the runs (dravik-info writes its log into the working folder), removed
// when the benchmarks end.
struct RunFolder {
  fs::path path =
      fs::temp_directory_path() / ("dravik_bench_thumbnailer_" + std::to_string(getpid()));
  RunFolder() { fs::create_directories(path); }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& runFolder() {
  static const RunFolder folder;
  return folder.path;
}

struct Run {
  int status = -1;
  rusage usage{};
};

// Runs the program with these arguments in the run folder, output to /dev/null.
Run runProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, runFolder().c_str());
  Run run;
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    wait4(child, &run.status, 0, &run.usage);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void timeProcess(benchmark::State& state, const std::vector<std::string>& args) {
  if (!fs::exists(kBob)) {
    state.SkipWithError("no shared test models");
    return;
  }
  long peakKb = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const Run run = runProcess(args);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
      state.SkipWithError("the process failed");
      return;
    }
    peakKb = std::max(peakKb, run.usage.ru_maxrss);
    cpuSeconds += run.usage.ru_utime.tv_sec + run.usage.ru_utime.tv_usec * 1e-6 +
                  run.usage.ru_stime.tv_sec + run.usage.ru_stime.tv_usec * 1e-6;
  }
  state.counters["peak_MB"] = double(peakKb) / 1024.0;
  state.counters["cpu_ms"] =
      benchmark::Counter(cpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}

void BM_ThumbnailerBob256(benchmark::State& state) {
  const std::string out = (runFolder() / "bob.png").string();
  timeProcess(state, {DRAVIK_THUMBNAILER_EXE, "-s", "256", "--uri", "file://" + kBob, kBob, out});
}
BENCHMARK(BM_ThumbnailerBob256)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_InfoBob(benchmark::State& state) { timeProcess(state, {DRAVIK_INFO_EXE, kBob}); }
BENCHMARK(BM_InfoBob)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
