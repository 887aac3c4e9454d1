// dravik-info --camera: samples a camera animation at a list of times, as successive frames of
// the viewer would, and prints each sample's camera, field of view and matrix as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravik {

class Log;

class Model;
struct CameraPlayback;

struct CameraInfoRequest {
  std::string cameraFile;
  std::string baseDir;               // --base DIR; empty: no base path
  std::vector<double> times;         // --time T1,T2,...
  std::optional<std::string> joint;  // --joint NAME: the scene's camera joint
};

// One frame's sampling: sampleCamera at `time`, then cameraMatrix for `joint` (-1: the camera
// the selector chose). {"time", "cameraIndex", "cameraJoint", "cameraJointName", "fov",
// "matrix"}; cameraJoint is the camera the matrix and fov belong to.
nlohmann::ordered_json sampleCameraToJson(const Model& camera, CameraPlayback& playback,
                                          double time, int joint);

// Prints {"joints": [names], "samples": [...]} on standard output. Returns the exit status: 0
// when a camera animation was read, 1 otherwise (said on standard error).
int runCameraInfo(const CameraInfoRequest& request, Log& log);

}  // namespace dravik
