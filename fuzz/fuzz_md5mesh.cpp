// libFuzzer target: MD5 mesh text through the whole load (both reader passes, mesh preparation,
// face frames, edges), from memory, so no files pile up.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/log.h"
#include "model/loader.h"
#include "model/math.h"
#include "model/model.h"

namespace {

namespace fs = std::filesystem;

// The loader logs into the working directory. The log is opened (and emptied) in a scratch
// folder at every input, and the working directory is put back so libFuzzer's relative corpus
// paths keep working.
void openLogInScratchFolder() {
  static const fs::path scratch = [] {
    // One folder for every run, so repeated fuzzing leaves nothing behind but it.
    fs::path dir = fs::temp_directory_path() / "dravik_fuzz_md5mesh";
    fs::create_directories(dir);
    dravik::initInverseSqrtTable();
    return dir;
  }();
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  dravik::openLog();
  fs::current_path(home);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  openLogInScratchFolder();
  dravik::Model model;
  dravik::loadMd5Text(model, std::string_view(reinterpret_cast<const char*>(data), size),
                      "fuzz.md5mesh");
  model.unload();
  return 0;
}
