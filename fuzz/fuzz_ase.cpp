// libFuzzer target for the ASE reader, over the input held in memory.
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
  dravik::readAseData(model, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
