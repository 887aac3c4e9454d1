// libFuzzer target: MD5 mesh text through the whole load (both reader passes, mesh preparation,
// face frames, edges), from memory, so no files pile up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "model/loader.h"
#include "model/math.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    dravik::initInverseSqrtTable();
    return true;
  }();
  (void)ready;
  dravik::LogCapture log;  // the lines are written (their text is made), then dropped
  dravik::ModelEnvironment env(log);
  dravik::Model model(env);
  dravik::loadMd5Text(model, std::string_view(reinterpret_cast<const char*>(data), size),
                      "fuzz.md5mesh");
  model.unload();
  return 0;
}
