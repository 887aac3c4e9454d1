// Lights carried by joints: each frame such a light takes its position and orientation from the
// joint's posed transform in the scene.
#pragma once

#include <span>

namespace dravik {

struct SceneSettings;
struct ModelPose;

// For each light in order: a light without a joint name, or whose model slot holds no model, is
// skipped; a joint name its model lacks ends the update for this light and every later one (this
// frame). Otherwise position.xyz = M (offset, 1) and orientation = the rotation columns of M,
// where M is the model's placement times the joint's pose (poses[slot]; a slot past the poses
// counts as unposed: M is the placement).
void updateBoundLights(SceneSettings& scene, std::span<const ModelPose> poses);

}  // namespace dravik
