// dravik-info --anim: loads an animation onto a model that is already read, poses the model at a
// time as the viewer does each frame, and describes the animation as JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace dravik {

class Model;
struct ModelPose;

// loadAnimation(file), then animateModel(time) and updateModel() into `pose`. Returns false (and
// says so on standard error) when no animation could be read; the pose then stays as it was.
bool poseWithAnimation(Model& model, ModelPose& pose, const std::string& animFile, double time);

// {"version": 10, "numFrames", "frameRate", "numJoints", "numAnimatedComponents"} or
// {"version": 6, "numChannels", "startTime", "endTime", "rangeStart", "rangeEnd"}; null when the
// model has no animation. A version-6 animation wins, as in posing.
nlohmann::ordered_json animationToJson(const Model& model);

// A glTF model's own animations: [{"name", "duration" (seconds), "channels", "playing"}].
nlohmann::ordered_json nodeAnimationsToJson(const Model& model);

}  // namespace dravik
