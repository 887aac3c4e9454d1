// Fuzzes the camera animation: reading it onto a camera model, sampling it at odd times (the
// selector cuts between cameras, the fov channels) and the transform handed to the frame. A
// non-finite camera matrix or field of view traps: the projection would be garbage.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "anim/camera.h"
#include "memory_file.h"
#include "model/model.h"

namespace {

void expectFinite(const std::optional<dravik::CameraPose>& pose) {
  if (!pose) return;
  for (float v : pose->matrix.m)
    if (!std::isfinite(v)) std::abort();
  const float fov = dravik::projectionFov(pose->fov);
  if (!(fov > 0 && fov < 180)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dravik::fuzz::MemoryFile file("camera.md5anim");
  dravik::Model camera;
  if (!dravik::loadCameraAnimation(camera, file.hold(data, size).c_str()).ok()) return 0;
  dravik::CameraPlayback playback;
  for (double t : {0.0, 0.04, 0.5, 1.0, 7.3, -3.0, 1e6}) {
    dravik::sampleCamera(camera, playback, t);
    // With cameras, the one in use is one of them; without any (every channel a bounds channel,
    // say) no matrix is made from it.
    const int cameras = camera.jointCount();
    if (cameras > 0 && (playback.cameraJoint < 0 || playback.cameraJoint >= cameras)) std::abort();
    if (cameras == 0 && dravik::cameraMatrix(camera, playback, -1)) std::abort();
    expectFinite(dravik::cameraMatrix(camera, playback, -1));
    for (int j = -1; j <= cameras; ++j) expectFinite(dravik::cameraMatrix(camera, playback, j));
  }
  return 0;
}
