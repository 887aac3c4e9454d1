// The two calls into the viewer's posing that the exporter makes, kept in one place.
#pragma once

#include "anim/pose.h"
#include "model/model.h"

namespace dravik {

// Poses the joints at `time` seconds of the model's animation, as the viewer does each frame;
// the pose's joints then hold each joint's transform in model space.
inline void poseJointsAt(const Model& model, ModelPose& pose, double time) {
  animateModel(model, pose, time);
}

// Brings the meshes to the bind pose in `bind` (the model must hold no animation): skinned
// positions and the per-vertex frames as the viewer draws them, tangents and binormals
// normalised.
inline void skinToBindPose(Model& model, ModelPose& bind) { updateModel(model, bind, true, false); }

}  // namespace dravik
