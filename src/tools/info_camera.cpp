/*
 * Samples a camera animation at each requested time and prints the results as one JSON document.
 * runCameraInfo loads the file, resolves the optional joint name to an index and calls
 * sampleCameraToJson once per time. One CameraPlayback passes through all the calls, so the times
 * are sampled in the order given.
 */
#include "tools/info_camera.h"

#include <iostream>

#include "anim/camera.h"
#include "model/model.h"
#include "tools/json_values.h"
#include "base/paths.h"

namespace dravik {

Json sampleCameraToJson(const Model& camera, CameraPlayback& playback, double time, int joint) {
  sampleCamera(camera, playback, time);
  const std::optional<CameraPose> pose = cameraMatrix(camera, playback, joint);
  // Repeats the choice of camera for the report: with 3 joints, 1 stays 1, while -1 and 3 fall
  // back to playback.cameraJoint. It must follow sampleCamera, which receives playback first.
  const int used = (joint >= 0 && joint < camera.jointCount()) ? joint : playback.cameraJoint;
  const char* name = camera.jointName(used);
  Json sample{{"time", time},
              {"cameraIndex", playback.cameraIndex},
              {"cameraJoint", used},
              {"cameraJointName", name ? Json(name) : Json(nullptr)}};
  // Without a pose both fov and matrix are null, but the sample stays in the list.
  sample["fov"] = pose ? jsonNumber(pose->fov) : Json(nullptr);
  sample["matrix"] = pose ? jsonFloats(pose->matrix.m, 16) : Json(nullptr);
  return sample;
}

int runCameraInfo(const CameraInfoRequest& request, Log& log) {
  initInverseSqrtTable();
  ModelEnvironment env(log);
  env.basePath = withTrailingSeparator(request.baseDir);
  Model camera(env);
  if (!loadCameraAnimation(camera, request.cameraFile.c_str()).ok()) {
    std::cerr << "dravik-info: no version-6 camera animation read from " << request.cameraFile
              << "\n";
    return 1;
  }
  // An unknown name also leaves a negative index, so the run goes on with the selected camera and
  // still returns 0.
  const int joint = request.joint ? camera.findJoint(request.joint->c_str()) : -1;
  if (request.joint && joint < 0)
    std::cerr << "dravik-info: no camera named " << *request.joint
              << "; the selected camera is used\n";

  Json joints = Json::array();
  for (int j = 0; j < camera.jointCount(); ++j) joints.push_back(camera.jointName(j));
  CameraPlayback playback;
  Json samples = Json::array();
  for (double time : request.times)
    samples.push_back(sampleCameraToJson(camera, playback, time, joint));

  Json doc{{"joints", joints}, {"samples", samples}};
  std::cout << doc.dump(2) << "\n";
  return 0;
}

}  // namespace dravik
