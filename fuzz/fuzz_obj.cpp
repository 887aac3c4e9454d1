// libFuzzer target for the OBJ reader. The file name lies in a folder that does not exist, so
// the material library and textures the input names are never found on this machine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.h"
#include "model/model.h"
#include "model/static_reader_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::LogCapture log;  // the lines are written (their text is made), then dropped
  dravik::ModelEnvironment env(log);
  dravik::Model model(env);
  dravik::readObjData(model, std::string_view(reinterpret_cast<const char*>(data), size),
                      "/nonexistent-dravik-fuzz/input.obj");
  return 0;
}
