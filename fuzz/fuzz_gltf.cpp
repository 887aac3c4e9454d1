// libFuzzer target for the glTF reader over JSON (.gltf) text. Files the input names are
// looked for in a folder that does not exist, so only embedded data is ever read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "model/gltf_reader.h"
#include "model/loader.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::LogCapture log;  // the lines are written (their text is made), then dropped
  dravik::ModelEnvironment env(log);
  dravik::Model model(env);
  const dravik::Result<> result = dravik::readGltfData(
      model, std::string_view(reinterpret_cast<const char*>(data), size),
      "/nonexistent-dravik-fuzz/input.gltf", [](const std::string&, std::string&) { return false; });
  // What was read goes through the same preparation as a loaded file.
  if (result.ok()) dravik::runPostLoadSteps(model);
  return 0;
}
