// The animated camera: a version-6 animation whose "joints" are cameras, a "refcam" selector
// channel that cuts between them, and "fov" channels with each camera's field of view.
//
// The camera animation lives on a model of its own (the camera model) that never has meshes:
// loading gives it one joint per camera, sampling poses those joints and picks the active camera
// (into a CameraPlayback, the sampling's own record), and cameraMatrix hands the chosen camera's
// transform and field of view to the frame. A camera looks along its joint's x axis with its z
// axis up.
#pragma once

#include <optional>
#include <vector>

#include "anim/pose.h"
#include "base/result.h"
#include "model/math.h"

namespace dravik {

class Model;

// What sampling a camera animation keeps from one frame to the next.
struct CameraPlayback {
  // The clock of the camera selection and the field of view: it starts at the time of the first
  // sampling and is never reset, also not by loading another camera animation.
  bool started = false;
  double startTime = 0;
  ModelPose pose;        // the cameras (the camera model's joints) at the last sampling
  int cameraIndex = 0;   // the selector's last key, a number into its strings
  int cameraJoint = 0;   // the camera that key names (the one in use without a scene's choice)
  std::vector<float> jointFov;  // each camera's field of view, degrees; 0 where no channel sets it
};

// Reads the camera animation at `path` onto `camera` (normally empty) and creates a joint for
// every camera its channels name. Fails when no version-6 animation was read: a missing or
// unreadable file (as loadAnimation says), or a version-10 file (badFormat), gives no animated
// camera.
Result<> loadCameraAnimation(Model& camera, const char* path);

// Poses the cameras at `time` (the animation clock, seconds) and updates the playback's
// cameraIndex, cameraJoint and jointFov. Nothing happens without a camera animation.
void sampleCamera(const Model& camera, CameraPlayback& playback, double time);

struct CameraPose {
  Mat4 matrix;   // placement · the camera joint's pose, column-major
  float fov = 0; // the camera's vertical field of view in degrees; 0 when no channel sets it
};

// The camera `joint` (the scene's camera joint), or the camera the selector chose when `joint`
// is -1 or no joint of the camera model, as last sampled. Nothing without a camera animation or
// cameras.
std::optional<CameraPose> cameraMatrix(const Model& camera, const CameraPlayback& playback,
                                       int joint);

// The field of view the projection uses for a camera: its own, or the orbit camera's 45 degrees
// when it has no usable one (no fov channel, or a value no projection can have).
float projectionFov(float cameraFov);

}  // namespace dravik
