#include "anim/camera.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "anim/animation_reader.h"
#include "anim/channel_keys.h"
#include "anim/pose.h"
#include "model/animation_data.h"
#include "model/model.h"

namespace dravik {

namespace {

constexpr float kDefaultFov = 45.0f;

// The local time of the selection and field-of-view channels: the time since the clock started,
// looped over the whole animation's length. An animation without length holds its start.
double localTime(const ChannelAnimation& anim, const CameraPlayback& clock, double time) {
  const double start = anim.startTime;
  const double length = static_cast<double>(anim.endTime) - start;
  if (!(length > 0) || !std::isfinite(length)) return start;
  const double cycles = (time - clock.startTime) / length;
  if (!std::isfinite(cycles)) return start;
  // The fractional part counts up from 0 also when time runs backwards past the clock's start.
  const double u = cycles - std::floor(cycles);
  return start + u * length;
}

// The key of a channel at the local time, as a frame position from the channel's start.
double channelFrame(const AnimChannel& channel, double local) {
  return (local - channel.startTime) * static_cast<double>(channel.frameRate);
}

// A selector key truncated to a camera number; false when it is no number an int holds.
bool cameraNumber(float key, int& number) {
  const double whole = std::trunc(static_cast<double>(key));
  if (!(whole >= INT_MIN && whole <= INT_MAX)) return false;
  number = static_cast<int>(whole);
  return true;
}

void selectCamera(const Model& camera, CameraPlayback& playback, const AnimChannel& channel,
                  double local) {
  if (channel.keys.empty()) return;
  const ChannelKeys keys = channelKeysAt(channel, channelFrame(channel, local));
  int number = 0;
  if (!cameraNumber(keys.a, number)) return;
  playback.cameraIndex = number;
  // A key that names no string of the selector (negative, too large) is no cut: the camera in
  // use stays.
  if (number < 0 || number >= static_cast<int>(channel.strings.size())) return;
  playback.cameraJoint = camera.findJoint(channel.strings[number].c_str());
}

}  // namespace

Result<> loadCameraAnimation(Model& camera, const char* path) {
  const Result<> loaded = loadAnimation(camera, path);
  if (!camera.animation6 && loaded.ok())  // a version-10 file: read, but it moves no camera
    return Result<>::failed(Status::badFormat, loaded.path, "not a version-6 animation");
  if (!camera.animation6) return loaded;

  for (const AnimChannel& channel : camera.animation6->channels) {
    if (channel.jointName.find("bounds") != std::string::npos) continue;
    if (camera.findJoint(channel.jointName.c_str()) >= 0) continue;
    Joint joint;
    joint.name = channel.jointName;
    joint.parent = 0;
    joint.depth = 0;
    camera.joints.push_back(std::move(joint));
  }
  // Now that the cameras exist, their position and angle channels drive them; the selector and
  // the field-of-view channels stay unbound and are read by sampleCamera.
  bindChannels(camera);
  return loaded.ok() ? loaded : Result<>::made({}, path ? path : "");
}

void sampleCamera(const Model& camera, CameraPlayback& playback, double time) {
  if (!camera.animation6) return;
  const ChannelAnimation& anim = *camera.animation6;
  if (!playback.started) {
    playback.started = true;
    playback.startTime = time;
  }
  const double local = localTime(anim, playback, time);

  // Cameras of another camera animation (or another camera model) start without a field of
  // view.
  if (playback.pose.modelSerial != camera.serial() ||
      playback.pose.joints.size() != camera.joints.size())
    playback.jointFov.assign(camera.joints.size(), 0.0f);
  // The poses run on the animation clock itself, each channel looping over its own length.
  animateModel(camera, playback.pose, time);

  for (const AnimChannel& channel : anim.channels)
    if (strcasecmp(channel.jointName.c_str(), "refcam") == 0)
      selectCamera(camera, playback, channel, local);
  if (playback.cameraJoint < 0 || playback.cameraJoint >= camera.jointCount())
    playback.cameraJoint = 0;

  const int fovCount = static_cast<int>(playback.jointFov.size());
  for (const AnimChannel& channel : anim.channels) {
    if (strcasecmp(channel.attribute.c_str(), "fov") != 0 || channel.keys.empty()) continue;
    const int j = camera.findJoint(channel.jointName.c_str());
    if (j < 0 || j >= fovCount) continue;
    const ChannelKeys keys = channelKeysAt(channel, channelFrame(channel, local));
    playback.jointFov[j] = keys.a + (keys.b - keys.a) * keys.fraction;
  }
}

std::optional<CameraPose> cameraMatrix(const Model& camera, const CameraPlayback& playback,
                                       int joint) {
  const int count = static_cast<int>(std::min(camera.joints.size(), playback.pose.joints.size()));
  if (!camera.animation6 || count == 0) return std::nullopt;
  int j = (joint >= 0 && joint < count) ? joint : playback.cameraJoint;
  if (j < 0 || j >= count) j = 0;

  CameraPose result;
  result.matrix = multiply(camera.placement, playback.pose.joints[j].matrix);
  result.fov = j < static_cast<int>(playback.jointFov.size()) ? playback.jointFov[j] : 0.0f;
  return result;
}

float projectionFov(float cameraFov) {
  return cameraFov > 0 && cameraFov < 180 ? cameraFov : kDefaultFov;
}

}  // namespace dravik
