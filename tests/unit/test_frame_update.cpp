// The per-light records the frame update fills for the lighting passes.
#include <gtest/gtest.h>

#include <memory>

#include "anim/frame_update.h"
#include "model/model.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

// A projecting light's frame, seen from a turned and moved model, measures every direction as
// it does in the world: d_model . axis_model == d_world . axis_world.
TEST(FrameUpdate, LightAxesFollowTheModelsPlacement) {
  SceneSettings scene;
  resetModelSlots(scene, 2);
  scene.modelSlots[1].model = std::make_unique<Model>();
  scene.modelSlots[1].model->placement = multiply(translation(5, -3, 2), rotation(90, 0, 0, 1));
  Light light;
  setLightDefaults(light);
  const float orientation[9] = {0.6f, 0.8f, 0, -0.8f, 0.6f, 0, 0, 0, 1};
  std::copy(orientation, orientation + 9, light.orientation);
  light.position[0] = 1, light.position[1] = 2, light.position[2] = 3, light.position[3] = 1;
  scene.lights = {light};
  ViewerState state;
  FrameUpdateOptions options;
  options.animate = false;
  FrameRecord record;
  updateFrame(scene, state, options, record);

  ASSERT_EQ(record.lightAxesInModel.size(), 6u);
  // The empty slot holds zeros.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dot(record.lightAxesInSlot(0, 0)[k], Vec3{1, 1, 1}), 0);

  const Mat4& placement = scene.modelSlots[1].model->placement;
  const Vec3 modelPoint = {7, -4, 9};
  const Vec3 lightInModel = record.lightInSlot(1, 0);
  Vec3 world;
  const float* m = placement.m;
  world.x = m[0] * modelPoint.x + m[4] * modelPoint.y + m[8] * modelPoint.z + m[12];
  world.y = m[1] * modelPoint.x + m[5] * modelPoint.y + m[9] * modelPoint.z + m[13];
  world.z = m[2] * modelPoint.x + m[6] * modelPoint.y + m[10] * modelPoint.z + m[14];
  const Vec3 dWorld = world - Vec3{1, 2, 3};
  const Vec3 dModel = modelPoint - lightInModel;
  for (int k = 0; k < 3; ++k) {
    const Vec3 axis = {orientation[3 * k], orientation[3 * k + 1], orientation[3 * k + 2]};
    EXPECT_NEAR(dot(dModel, record.lightAxesInSlot(1, 0)[k]), dot(dWorld, axis), 1e-3) << k;
  }
  // Turned a quarter about z: the light's x axis (0.6, 0.8, 0) is (0.8, -0.6, 0) in the model.
  EXPECT_NEAR(record.lightAxesInSlot(1, 0)[0].x, 0.8f, 1e-6);
  EXPECT_NEAR(record.lightAxesInSlot(1, 0)[0].y, -0.6f, 1e-6);
}

// Each slot has a pose of its own: a model without an animation stands in its bind pose, so a
// light carried by one of its joints sits at that joint; a model put into the slot in place of
// another starts from its own bind pose, not from the pose the other left.
TEST(FrameUpdate, EachSlotHasThePoseOfItsOwnModel) {
  auto jointAt = [](Vec3 bind) {
    auto model = std::make_unique<Model>();
    model->joints.resize(1);
    model->joints[0].name = "hand";
    model->joints[0].bindPosition = bind;
    model->placement = translation(10, 0, 0);
    return model;
  };
  SceneSettings scene;
  resetModelSlots(scene, 1);
  scene.modelSlots[0].model = jointAt({1, 2, 3});
  Light light;
  setLightDefaults(light);
  light.boneName = "hand";
  light.boneModel = 0;
  light.boneOffset = {0, 0, 0};
  scene.lights = {light};
  ViewerState state;
  FrameUpdateOptions options;
  FrameRecord record;
  updateFrame(scene, state, options, record);
  ASSERT_EQ(record.poseOf(0).joints.size(), 1u);
  EXPECT_FLOAT_EQ(scene.lights[0].position[0], 11);
  EXPECT_FLOAT_EQ(scene.lights[0].position[1], 2);
  EXPECT_FLOAT_EQ(scene.lights[0].position[2], 3);

  scene.modelSlots[0].model = jointAt({4, 5, 6});
  updateFrame(scene, state, options, record);
  EXPECT_FLOAT_EQ(record.poseOf(0).joints[0].position.x, 4);
  EXPECT_FLOAT_EQ(scene.lights[0].position[0], 14);
  EXPECT_FLOAT_EQ(scene.lights[0].position[2], 6);
  EXPECT_TRUE(record.poseOf(5).joints.empty()) << "a slot past the scene has no pose";
}

}  // namespace
}  // namespace dravik
