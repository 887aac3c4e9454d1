// libFuzzer target for the version-6 MD5 animation reader, with binding and posing of what it
// read on a small skeleton.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "anim/animation_reader.h"
#include "anim_fuzz_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::Model model;
  dravik::fuzz::addFuzzJoints(model);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  model.animation6 = dravik::parseAnimation6(text).value;
  if (!model.animation6) return 0;
  bindChannels(model);
  dravik::fuzz::poseAtSomeTimes(model);
  return 0;
}
