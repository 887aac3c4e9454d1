/*
 * Makes joint-bound lights follow their models by looking each joint up by name on every call and
 * overwriting the light's position and orientation from its world matrix.
 */
#include "anim/bound_lights.h"

#include "anim/pose.h"
#include "model/model.h"
#include "scene/scene.h"

namespace dravik {

void updateBoundLights(SceneSettings& scene, std::span<const ModelPose> poses) {
  static const ModelPose kUnposed;
  for (Light& light : scene.lights) {
    if (!light.boneName) continue;
    int slot = light.boneModel;
    if (!scene.model(slot)) continue;
    const Model& model = *scene.model(slot);
    int joint = model.findJoint(light.boneName->c_str());
    if (joint == -1) return;
    const ModelPose& pose =
        slot >= 0 && static_cast<size_t>(slot) < poses.size() ? poses[slot] : kUnposed;
    Mat4 m = jointWorldMatrix(model, pose, joint);
    const Vec3& o = light.boneOffset;
    // The offset is in the joint's own axes; a zero offset gives m[12..14], the joint's origin.
    for (int r = 0; r < 3; ++r)
      light.position[r] = m[r] * o.x + m[4 + r] * o.y + m[8 + r] * o.z + m[12 + r];
    // Skips 3, 7 and 11, the bottom row of the column-major matrix, so orientation[3] comes from
    // m[4].
    const int columns[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) light.orientation[i] = m[columns[i]];
  }
}

}  // namespace dravik
