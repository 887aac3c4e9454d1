#include "tools/info_anim.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "model/animation_data.h"
#include "model/model.h"

namespace dravik {

namespace {

using Json = nlohmann::ordered_json;

// The float's shortest decimal form, so 0.1f shows as 0.1.
Json number(float f) {
  if (!std::isfinite(f)) return nullptr;
  char text[32];
  auto result = std::to_chars(text, text + sizeof text - 1, f);
  *result.ptr = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace

bool poseWithAnimation(Model& model, const std::string& animFile, double time) {
  model.loadAnimation(animFile.c_str());
  if (!model.animation6 && !model.animation10) {
    std::cerr << "dravik-info: no animation read from " << animFile << "\n";
    return false;
  }
  model.animateModel(time);
  model.updateModel();
  return true;
}

Json animationToJson(const Model& model) {
  if (const ChannelAnimation* anim = model.animation6.get()) {
    return Json{{"version", 6},
                {"numChannels", anim->numChannels},
                {"startTime", number(anim->startTime)},
                {"endTime", number(anim->endTime)},
                {"rangeStart", anim->rangeStart},
                {"rangeEnd", anim->rangeEnd}};
  }
  if (const Animation* anim = model.animation10.get()) {
    return Json{{"version", 10},
                {"numFrames", anim->numFrames},
                {"frameRate", number(anim->frameRate)},
                {"numJoints", anim->numJoints},
                {"numAnimatedComponents", anim->numAnimatedComponents}};
  }
  return nullptr;
}

}  // namespace dravik
