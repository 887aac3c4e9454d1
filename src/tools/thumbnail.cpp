#include "tools/thumbnail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>

#include "anim/animation_reader.h"
#include "anim/frame_update.h"
#include "app/start_path.h"
#include "base/log.h"
#include "model/math.h"
#include "model/model.h"
#include "platform/headless_platform.h"
#include "render/frame.h"
#include "render/lookup_textures.h"
#include "render/renderer.h"
#include "render/screenshot.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

constexpr float kTanHalfFov = 0.41421356f;  // the orbit camera's 45-degree vertical view
constexpr float kNearPlane = 1.0f;          // where the frame's projection starts
// The share of the picture's side the model may fill, and the ambient light it gets: a little
// more than the viewer's 0.2, as a small picture has no room for dark detail.
constexpr float kThumbnailFill = 0.9f;
constexpr float kThumbnailAmbient = 0.3f;

Vec3 turn(const Mat4& m, const Vec3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
          m[2] * p.x + m[6] * p.y + m[10] * p.z};
}

// The inverse of a rotation's turn.
Vec3 turnBack(const Mat4& m, const Vec3& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[4] * p.x + m[5] * p.y + m[6] * p.z,
          m[8] * p.x + m[9] * p.y + m[10] * p.z};
}

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool frameModelAt(ViewerState& state, SceneSettings& scene, const Model& model,
                  const ModelPose& pose, float yaw, float pitch, float fill) {
  // The orbit camera's turn (anim/frame_update.cpp, viewMatrix): afterwards x is right, y up and
  // z towards the camera, which stands at (panX, panY, distance).
  const Mat4 camera = multiply(rotation(pitch - 90.0f, 1, 0, 0), rotation(-yaw, 0, 0, 1));
  std::vector<Vec3> turned;
  Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
  for (int m = 0; m < model.meshCount(); ++m) {
    const PosedMesh posed = posedMesh(model, &pose, m);
    const Mesh& mesh = posed.mesh;
    if (!mesh.header.visible) continue;
    const int count =
        std::clamp(mesh.renderVertexCount, 0, static_cast<int>(posed.vertices.size()));
    for (int v = 0; v < count; ++v) {
      const Vec3 q = turn(camera, posed.vertices[v].position);
      turned.push_back(q);
      low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
      high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
  }
  if (turned.empty()) return false;

  const float aspect = state.renderWidth > 0 && state.renderHeight > 0
                           ? float(state.renderWidth) / float(state.renderHeight)
                           : 1.0f;
  const float tanY = fill * kTanHalfFov, tanX = tanY * aspect;
  float panX = (low.x + high.x) / 2, panY = (low.y + high.y) / 2;
  // The nearest distance at which every point is inside the view, and never so near that the
  // projection's near plane cuts the model.
  auto fitDistance = [&] {
    float distance = high.z + 1.05f * kNearPlane;
    for (const Vec3& q : turned)
      distance = std::max(distance, q.z + std::max(std::fabs(q.x - panX) / tanX,
                                                   std::fabs(q.y - panY) / tanY));
    return distance;
  };
  float distance = fitDistance();
  // In perspective the near side looks larger: centre the picture, not the box, and fit again.
  for (int round = 0; round < 3; ++round) {
    float left = 1e30f, right = -1e30f, bottom = 1e30f, top = -1e30f;
    for (const Vec3& q : turned) {
      const float depth = distance - q.z;
      left = std::min(left, (q.x - panX) / depth);
      right = std::max(right, (q.x - panX) / depth);
      bottom = std::min(bottom, (q.y - panY) / depth);
      top = std::max(top, (q.y - panY) / depth);
    }
    const float middleDepth = distance - (low.z + high.z) / 2;
    panX += (left + right) / 2 * middleDepth;
    panY += (bottom + top) / 2 * middleDepth;
    distance = fitDistance();
  }
  state.cameraYaw = yaw;
  state.cameraPitch = pitch;
  state.cameraPanX = panX;
  state.cameraPanY = panY;
  state.cameraDistance = distance;

  const Vec3 size = high - low;
  const float radius = std::max(0.5f * std::sqrt(dot(size, size)), 1e-3f);
  state.moveStep = std::max(0.9f * radius / 75, 1e-3f);
  if (!scene.lights.empty()) {
    // Up and to the left of the line of sight, between the camera and the model: the side
    // towards the camera is lit, and the highlights fall where the camera sees them.
    const Vec3 light = turnBack(camera, {panX - radius, panY + 1.5f * radius,
                                         (low.z + high.z) / 2 + 2 * radius});
    Light& record = scene.lights[0];
    record.position[0] = light.x;
    record.position[1] = light.y;
    record.position[2] = light.z;
    record.position[3] = 1;
    record.nearRadius = 4 * radius;
    record.farRadius = 8 * radius;
  }
  return true;
}

ThumbnailImage renderThumbnail(const std::string& input, int size) {
  ThumbnailImage image;
  auto fail = [&image](std::string why) {
    image = {};
    image.error = std::move(why);
    return image;
  };
  StartPlan plan = planStart({input, "", ""});
  if (plan.kind == StartPlan::Error) return fail(plan.error);
  if (plan.kind != StartPlan::SingleModel) return fail(input + " is no model file.");
  // A mesh is shown as modelled; an animation on its mesh as it starts.
  const bool posed = lowerExtension(input) == ".md5anim";
  if (!posed) plan.animation.clear();


  HeadlessPlatform platform;
  platform.setRenderSize(size, size);
  platform.setRealSleep(false);
  if (!platform.createContext(size, size))
    return fail("no OpenGL context could be made: " + platform.contextError());
  Renderer renderer;
  if (!startupCapabilities(renderer, platform))
    return fail("the GL context has fewer than 32 bits per pixel");
  // Nobody is asked anything: no missing-texture question, no texture chooser. What loading
  // logs is of no use to a file manager: the environment and the renderer have no log, and
  // drop it. The environment outlives the scene's models, which point at it.
  ModelEnvironment environment;
  SceneSettings scene;
  // Every GL object (the normalisation cube map, the model's textures) goes while the context
  // is current, before the platform takes it.
  struct ReleaseOnReturn {
    Renderer& renderer;
    ~ReleaseOnReturn() { releaseGlObjects(renderer); }
  } release{renderer};
  renderer.resources.lookup.normalisationCubeMap = makeNormalisationCubeMap(renderer.caps);
  initInverseSqrtTable();

  buildModelScene(scene, plan, environment.log());
  environment.basePath = scene.basePath;
  scene.displayLights = 0;
  for (float& c : scene.backgroundColor) c = 0;
  scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = kThumbnailAmbient;
  ModelSlot& slot = scene.modelSlots.at(0);
  slot.model = std::make_unique<Model>(environment);
  Model& model = *slot.model;
  const Result<> loaded =
      loadModel(model, plan.model.c_str(), posed ? plan.animation.c_str() : nullptr);
  if (!loaded.ok()) return fail(plan.model + ": " + loaded.message);
  if (model.meshCount() == 0) return fail("no mesh could be read from " + plan.model);
  int repaired = 0;
  for (const Mesh& mesh : model.meshes) repaired += mesh.repairedRecords;
  if (repaired > 0)
    return fail(plan.model + " is damaged: " + std::to_string(repaired) +
                " of its records point outside its own lists");

  ViewerState state;
  state.renderWidth = state.renderHeight = size;
  state.animTime = 0;
  FrameRecord record;
  FrameUpdateOptions update;
  update.bumpNormalisation = bumpPathsAvailable(renderer.caps);
  update.triangleFrames = false;
  update.animate = posed;
  // The pose first, as the framing measures the posed vertices; then the view of the framing.
  updateFrame(scene, state, update, record);
  if (!frameModelAt(state, scene, model, record.poseOf(0), kThumbnailYaw, kThumbnailPitch,
                    kThumbnailFill))
    return fail("nothing of " + plan.model + " can be drawn");
  update.animate = false;
  updateFrame(scene, state, update, record);

  renderFrame({state, scene, renderer.caps, platform, renderer.resources, renderer.scratch, record});

  // The lighting passes use destination alpha as scratch: the depth buffer says which pixels
  // the model covers, and gives the alpha channel.
  const size_t pixels = static_cast<size_t>(size) * size;
  const std::vector<unsigned char> drawn = readFramePixels(size, size, 4);
  const std::vector<float> depth = readFrameDepth(size, size);

  image.size = size;
  image.rgba.assign(pixels * 4, 0);
  size_t covered = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (!(depth[i] < 1.0f)) continue;
    std::copy_n(&drawn[i * 4], 3, &image.rgba[i * 4]);
    image.rgba[i * 4 + 3] = 255;
    ++covered;
  }
  if (covered == 0) return fail("nothing of " + plan.model + " is in the picture");
  return image;
}

}  // namespace dravik
