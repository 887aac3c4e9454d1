// The two calls into the viewer's posing that the exporter makes, kept in one place.
#pragma once

#include "anim/pose.h"
#include "model/model.h"

namespace dravik {

// Poses the joints at `time` seconds of the model's animation, as the viewer does each frame;
// the joints' poseMatrix then holds each joint's transform in model space.
inline void poseJointsAt(Model& model, double time) { animateModel(model, time); }

// Brings the meshes to the bind pose (the model must hold no animation): skinned positions and
// the per-vertex frames as the viewer draws them, tangents and binormals normalised.
inline void skinToBindPose(Model& model) { updateModel(model, true, false); }

}  // namespace dravik
