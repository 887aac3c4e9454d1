#include "anim/frame_update.h"

#include <cmath>

#include "anim/bound_lights.h"
#include "anim/pose.h"
#include "model/model.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

Vec3 unit(const Vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0 ? v * (1.0f / length) : v;
}

// The view of a camera at `eye` looking at `centre` with `up` above it, as the GL utility
// library's look-at builds it: rows side, up and -forward, then the eye moved to the origin.
Mat4 lookAt(const Vec3& eye, const Vec3& centre, const Vec3& up) {
  const Vec3 forward = unit(centre - eye);
  const Vec3 side = unit(crossProduct(forward, up));
  const Vec3 above = crossProduct(side, forward);
  Mat4 m;
  m[0] = side.x, m[4] = side.y, m[8] = side.z;
  m[1] = above.x, m[5] = above.y, m[9] = above.z;
  m[2] = -forward.x, m[6] = -forward.y, m[10] = -forward.z;
  return multiply(m, translation(-eye.x, -eye.y, -eye.z));
}

Vec3 transformPoint(const Mat4& m, const float p[4], float out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
  return {out[0], out[1], out[2]};
}

}  // namespace

bool animatedCameraInUse(const ViewerState& state, const CameraView* camera) {
  if (!camera || !camera->sampled || !state.camAnimActive) return false;
  // A camera animation that failed to load leaves a zero matrix: no usable view.
  const Mat4& k = camera->matrix;
  bool hasAxis = k[0] != 0 || k[1] != 0 || k[2] != 0;
  bool hasUp = k[8] != 0 || k[9] != 0 || k[10] != 0;
  return hasAxis && hasUp && camera->fov > 0 && camera->fov < 180;
}

Mat4 viewMatrix(const ViewerState& state, const SceneSettings& scene, const CameraView* camera,
                float eyeOffset) {
  Mat4 view = translation(eyeOffset, 0, 0);
  if (animatedCameraInUse(state, camera)) {
    const Mat4& k = camera->matrix;
    const Vec3 eye = {k[12], k[13], k[14]};
    const Vec3 centre = {eye.x + 10.0f * k[0], eye.y + 10.0f * k[1], eye.z + 10.0f * k[2]};
    return multiply(view, lookAt(eye, centre, {k[8], k[9], k[10]}));
  }
  view = multiply(view, translation(-state.cameraPanX, -state.cameraPanY, -state.cameraDistance));
  view = multiply(view, rotation(state.cameraPitch - 90.0f, 1, 0, 0));
  view = multiply(view, rotation(-state.cameraYaw, 0, 0, 1));
  const int focus = state.focusModel;
  if (focus >= 0 && focus < scene.modelCount()) {
    const Vec3& p = scene.modelSlots[focus].position;
    view = multiply(view, translation(-p.x, -p.y, -p.z));
  }
  return view;
}

Vec3 rigidInverseTransform(const float m[16], const float p[3]) {
  float d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
  return {m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[4] * d[0] + m[5] * d[1] + m[6] * d[2],
          m[8] * d[0] + m[9] * d[1] + m[10] * d[2]};
}

void updateFrame(SceneSettings& scene, const ViewerState& state,
                 const FrameUpdateOptions& options, FrameRecord& record) {
  const int slots = scene.modelCount();
  record.poses.resize(static_cast<size_t>(slots));
  for (int s = 0; s < slots; ++s) {
    const Model* model = scene.modelSlots[s].model.get();
    if (!model) continue;
    fitPose(*model, record.poses[s]);
    if (options.animate) animateModel(*model, record.poses[s], state.animTime);
  }
  updateBoundLights(scene, record.poses);
  for (int s = 0; s < slots; ++s) {
    Model* model = scene.modelSlots[s].model.get();
    if (!model) continue;
    model->setSpecularEnabled(static_cast<uint8_t>(state.specularOn));
    updateModel(*model, record.poses[s], record.poseScratch, options.bumpNormalisation,
                options.triangleFrames);
  }

  const float separation = state.stereoSeparation;
  const float firstOffset = state.stereoMode == StereoParallel  ? separation
                            : state.stereoMode == StereoCrossed ? -separation
                                                                : 0.0f;
  record.viewCount = state.stereoMode != StereoOff ? 2 : 1;
  record.eyeOffset[0] = firstOffset;
  record.eyeOffset[1] = -firstOffset;

  const int lightCount = static_cast<int>(scene.lights.size());
  record.lightCount = lightCount;
  for (int v = 0; v < 2; ++v) {
    record.view[v] = viewMatrix(state, scene, &record.camera, record.eyeOffset[v]);
    record.lightEye[v].resize(4 * static_cast<size_t>(lightCount));
    for (int l = 0; l < lightCount; ++l)
      transformPoint(record.view[v], scene.lights[l].position, &record.lightEye[v][4 * l]);
  }

  // The light taken back through the first view and the model's placement: where it stands
  // in the model's own space, which is what the lighting passes compare vertices with.
  const int slotCount = scene.modelCount();
  record.lightInModel.assign(static_cast<size_t>(slotCount) * lightCount, Vec3{});
  for (int s = 0; s < slotCount; ++s) {
    if (!scene.model(s)) continue;
    const Mat4 modelView = multiply(record.view[0], scene.model(s)->placement);
    for (int l = 0; l < lightCount; ++l)
      record.lightInModel[static_cast<size_t>(s) * lightCount + l] =
          rigidInverseTransform(modelView.m, record.eyePosition(0, l));
  }

  // A light's frame seen from a model: its axes turned back through the placement's rotation,
  // so that directions measured against them in the model's space match those in the world.
  record.lightAxesInModel.assign(3 * static_cast<size_t>(slotCount) * lightCount, Vec3{});
  for (int s = 0; s < slotCount; ++s) {
    if (!scene.model(s)) continue;
    const float* p = scene.model(s)->placement.m;
    for (int l = 0; l < lightCount; ++l) {
      const float* o = scene.lights[l].orientation;
      Vec3* axes = &record.lightAxesInModel[3 * (static_cast<size_t>(s) * lightCount + l)];
      for (int k = 0; k < 3; ++k) {
        const float* a = o + 3 * k;
        axes[k] = {p[0] * a[0] + p[1] * a[1] + p[2] * a[2], p[4] * a[0] + p[5] * a[1] + p[6] * a[2],
                   p[8] * a[0] + p[9] * a[1] + p[10] * a[2]};
      }
    }
  }

  // The eye sits at the origin of eye space; the specular half-vectors need it in model space.
  const float eyeOrigin[3] = {0, 0, 0};
  for (int v = 0; v < 2; ++v) {
    record.viewerInModel[v].assign(static_cast<size_t>(slotCount), Vec3{});
    for (int s = 0; s < slotCount; ++s)
      if (scene.model(s))
        record.viewerInModel[v][s] = rigidInverseTransform(
            multiply(record.view[v], scene.model(s)->placement).m, eyeOrigin);
  }
}

}  // namespace dravik
