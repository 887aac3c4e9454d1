/*
 * Loads an animation file onto a model, poses the model with it, and describes the model's
 * animations as JSON. poseWithAnimation changes both the model and the pose, while the two report
 * functions only read the model. They show whatever animation it holds at that moment, so loading
 * or choosing one has to come first.
 */
#include "tools/info_anim.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "model/animation_data.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "tools/json_values.h"

namespace dravik {

bool poseWithAnimation(Model& model, ModelPose& pose, const std::string& animFile, double time) {
  loadAnimation(model, animFile.c_str());
  // Success is judged by what the model holds after the load: either kind of animation will do.
  if (!model.animation6 && !model.animation10) {
    std::cerr << "dravik-info: no animation read from " << animFile << "\n";
    return false;
  }
  animateModel(model, pose, time);
  updateModel(model, pose);
  return true;
}

Json animationToJson(const Model& model) {
  if (const ChannelAnimation* anim = model.animation6.get()) {
    return Json{{"version", 6},
                {"numChannels", anim->numChannels},
                {"startTime", jsonNumber(anim->startTime)},
                {"endTime", jsonNumber(anim->endTime)},
                {"rangeStart", anim->rangeStart},
                {"rangeEnd", anim->rangeEnd}};
  }
  if (const Animation* anim = model.animation10.get()) {
    return Json{{"version", 10},
                {"numFrames", anim->numFrames},
                {"frameRate", jsonNumber(anim->frameRate)},
                {"numJoints", anim->numJoints},
                {"numAnimatedComponents", anim->numAnimatedComponents}};
  }
  // Becomes a JSON null, so a caller can store the result under its key without a check.
  return nullptr;
}

Json nodeAnimationsToJson(const Model& model) {
  Json list = Json::array();
  // No node tree gives an empty array, not null.
  if (!model.nodeTree) return list;
  const NodeTree& tree = *model.nodeTree;
  for (size_t a = 0; a < tree.animations.size(); ++a) {
    const NodeAnimation& anim = tree.animations[a];
    // activeAnimation indexes this same list, so at most one entry is playing; -1 would match
    // none.
    list.push_back(Json{{"name", anim.name},
                        {"duration", jsonNumber(anim.duration)},
                        {"channels", anim.channels.size()},
                        {"playing", static_cast<int>(a) == tree.activeAnimation}});
  }
  return list;
}

}  // namespace dravik
