// The update half of a frame: everything the passes need, computed before anything is drawn.
//
// Each frame runs input -> updateFrame -> render -> panel refresh. updateFrame poses and skins
// every model, moves the lights carried by joints, and fills a FrameRecord with each view's
// camera matrix and each light's eye-space and model-space positions. The render functions then
// read the scene, the models and that record as const. No GL here: the view matrices are built
// with the same operations the GL's matrix stack would apply.
#pragma once

#include <cstddef>
#include <vector>

#include "anim/pose.h"
#include "model/math.h"

namespace dravik {

struct SceneSettings;
struct ViewerState;

// The animated camera of this frame, when one has been sampled.
struct CameraView {
  bool sampled = false;  // the camera animation has been sampled at least once
  Mat4 matrix;           // column-major; X axis looks along the view, Z is up
  float fov = 0;         // vertical field of view, degrees
};

// Whether the animated camera gives the view: sampled, switched on and usable (a camera that
// failed to load leaves a zero matrix, and the orbit camera is used instead).
bool animatedCameraInUse(const ViewerState& state, const CameraView* camera);

// The model-view matrix of one eye, moved sideways by eyeOffset (stereo), without any model's
// placement: the animated camera when it is in use, else the orbit camera around the model in
// focus.
Mat4 viewMatrix(const ViewerState& state, const SceneSettings& scene, const CameraView* camera,
                float eyeOffset);

// What one frame's passes read besides the scene and the models.
struct FrameRecord {
  // The animated camera as sampled for this frame (before the update, which takes its view
  // from it when it is in use).
  CameraView camera;
  int viewCount = 1;            // 2 in stereo
  float eyeOffset[2] = {0, 0};  // sideways shift of each view's eye
  Mat4 view[2];                 // each view's camera (model-view before a model's placement)
  // Per view, the eye-space position (x, y, z, w) of every light, lightCount entries.
  std::vector<float> lightEye[2];
  // The position of light l in the own space of the model in slot s (its placement undone):
  // lightInModel[s * lightCount + l]. Slots without a model hold zeros.
  std::vector<Vec3> lightInModel;
  // Per view, where that view's eye stands in the own space of the model in slot s:
  // viewerInModel[view][s]. Slots without a model hold zeros.
  std::vector<Vec3> viewerInModel[2];
  // The frame of light l (the three columns of its orientation) turned into the own space of
  // the model in slot s: lightAxesInModel[3 (s * lightCount + l) + k] for axis k. Slots without
  // a model hold zeros.
  std::vector<Vec3> lightAxesInModel;
  int lightCount = 0;
  // The pose of the model in each slot (poses[s]); a slot without a model keeps an empty one.
  std::vector<ModelPose> poses;
  // The update's working memory for posing; the passes do not read it.
  PoseScratch poseScratch;

  const float* eyePosition(int viewIndex, int light) const {
    return &lightEye[viewIndex][4 * static_cast<size_t>(light)];
  }
  const Vec3& lightInSlot(int slot, int light) const {
    return lightInModel[static_cast<size_t>(slot) * lightCount + light];
  }
  const Vec3* lightAxesInSlot(int slot, int light) const {
    return &lightAxesInModel[3 * (static_cast<size_t>(slot) * lightCount + light)];
  }
  const Vec3& viewerInSlot(int viewIndex, int slot) const {
    return viewerInModel[viewIndex][static_cast<size_t>(slot)];
  }
  // The pose of slot `slot`'s model; an empty pose (no joints) for a slot the update has not met.
  const ModelPose& poseOf(int slot) const {
    static const ModelPose kNone;
    return slot >= 0 && static_cast<size_t>(slot) < poses.size() ? poses[slot] : kNone;
  }
};

// What the update needs besides the scene and the viewer state.
struct FrameUpdateOptions {
  // The per-pixel bump paths can run, so bump-mapped meshes get normalised tangent frames.
  bool bumpNormalisation = true;
  bool animate = true;  // pose the models at state.animTime first
  // Store each triangle's own tangent and binormal (only the wireframe overlay draws them).
  bool triangleFrames = true;
};

// Poses (when asked) and skins every model, moves bound lights, and fills `record`. Grows the
// record's arrays only when the scene grew, so a steady scene allocates nothing per frame.
void updateFrame(SceneSettings& scene, const ViewerState& state,
                 const FrameUpdateOptions& options, FrameRecord& record);

// out = R^T (p - t) for the rigid transform M with rotation R and translation t: a point taken
// back through M.
Vec3 rigidInverseTransform(const float m[16], const float p[3]);

}  // namespace dravik
