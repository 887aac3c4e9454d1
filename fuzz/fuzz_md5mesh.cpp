// libFuzzer target: MD5 mesh text through the whole load (both reader passes, mesh preparation,
// face frames, edges), from memory, so no files pile up. The log is emptied at every input.
#include <unistd.h>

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

// The loader logs into the working directory and the texture loader looks for files there:
// give it an empty folder of its own.
bool enterScratchDirectory() {
  auto dir = std::filesystem::temp_directory_path() /
             ("dravik_fuzz_md5mesh_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  dravik::initInverseSqrtTable();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = enterScratchDirectory();
  (void)ready;
  dravik::openLog();
  dravik::Model model;
  dravik::loadMd5Text(model, std::string_view(reinterpret_cast<const char*>(data), size),
                      "fuzz.md5mesh", nullptr);
  model.unload();
  return 0;
}
