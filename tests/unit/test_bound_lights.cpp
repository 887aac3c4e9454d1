// Lights carried by joints.
#include <gtest/gtest.h>

#include "model/model.h"
#include "anim/bound_lights.h"
#include "anim/pose.h"
#include "scene/scene.h"

namespace dravik {
namespace {

// A model with one joint "hand", placed at (10, 0, 0).
std::unique_ptr<Model> handModel() {
  auto model = std::make_unique<Model>();
  model->joints.resize(1);
  model->joints[0].name = "hand";
  const float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  std::copy(placement, placement + 16, model->placement.m);
  return model;
}

Light boundLight(const char* joint, int slot, Vec3 offset) {
  Light light;
  setLightDefaults(light);
  light.boneName = joint;
  light.boneModel = slot;
  light.boneOffset = offset;
  light.position[0] = light.position[1] = light.position[2] = -7;
  light.position[3] = 1;
  return light;
}

// The poses of the scene's slots: the hand in slot 0 turned 90 degrees about z and moved to
// (1, 2, 3).
std::vector<ModelPose> handPoses() {
  Mat4 turned;
  const float pose[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  std::copy(pose, pose + 16, turned.m);
  std::vector<ModelPose> poses(2);
  poses[0].joints = {jointPoseFrom(turned)};
  return poses;
}

SceneSettings sceneWithModel() {
  SceneSettings scene;
  resetModelSlots(scene, 2);
  scene.modelSlots[0].model = handModel();
  return scene;
}

TEST(BoundLightsTest, LightFollowsTheJointInTheScene) {
  SceneSettings scene = sceneWithModel();
  scene.lights = {boundLight("hand", 0, {1, 0, 0})};
  updateBoundLights(scene, handPoses());
  const Light& light = scene.lights[0];
  // Offset (1,0,0) turned to (0,1,0), plus (1,2,3), plus the placement (10,0,0).
  EXPECT_FLOAT_EQ(light.position[0], 11);
  EXPECT_FLOAT_EQ(light.position[1], 3);
  EXPECT_FLOAT_EQ(light.position[2], 3);
  EXPECT_FLOAT_EQ(light.position[3], 1);
  const float orientation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(light.orientation[i], orientation[i]) << i;
}

TEST(BoundLightsTest, MissingJointStopsTheLightsAfterIt) {
  SceneSettings scene = sceneWithModel();
  Light free;
  setLightDefaults(free);
  scene.lights = {boundLight("hand", 1, {0, 0, 0}),   // empty slot: skipped
                  free,                               // not bound: skipped
                  boundLight("hand", 0, {0, 0, 0}),   // updated
                  boundLight("foot", 0, {0, 0, 0}),   // missing joint: stops here
                  boundLight("hand", 0, {0, 0, 0}),   // not reached
                  boundLight("hand", 5, {0, 0, 0})};  // slot out of range
  updateBoundLights(scene, handPoses());
  EXPECT_FLOAT_EQ(scene.lights[0].position[0], -7);
  EXPECT_FLOAT_EQ(scene.lights[2].position[0], 11);
  EXPECT_FLOAT_EQ(scene.lights[3].position[0], -7);
  EXPECT_FLOAT_EQ(scene.lights[4].position[0], -7);
  EXPECT_FLOAT_EQ(scene.lights[5].position[0], -7);
}

}  // namespace
}  // namespace dravik
