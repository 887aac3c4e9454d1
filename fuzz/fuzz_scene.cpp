// libFuzzer target for the scene file reader, fed through its in-memory entry point.
//
// Failure lines go to a log held for the one input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::SceneSettings scene;
  int boxes = 0;
  dravik::LogCapture quiet;
  dravik::readSceneText(std::string_view(reinterpret_cast<const char*>(data), size), scene, quiet,
                        [&](const std::string&, const std::string&) { ++boxes; });
  // The record must stay consistent whatever the input.
  return 0;
}
