// One frame of the scene: fixed state, projection and view, light markers, the per-model update,
// the overlay, the ambient pass, the per-light loop, the second stereo view, the glow and the
// buffer swap.
//
// Lighting is additive: the ambient pass lays down depth and the ambient colour; each light then
// adds its part with the depth function GL_EQUAL. The far plane sits at infinity so that shadow
// volumes can be closed there.
#pragma once

#include <vector>

#include "model/math.h"

namespace dravik {

class Model;
class Platform;
struct GlCaps;
struct Light;
struct LookupTextures;
struct SceneSettings;
struct ViewerState;

// One vertex as the GL reads it from interleaved client arrays.
struct PackedVertex {
  float u, v;
  float position[3];
  float normal[3];
  float tangent[3];
  float binormal[3];
};

// Buffers the passes reuse from frame to frame; they only grow.
struct RenderScratch {
  std::vector<PackedVertex> vertices;
};

// The animated camera of this frame, when one has been sampled.
struct CameraView {
  bool sampled = false;  // the camera animation has been sampled at least once
  Mat4 matrix;           // column-major; X axis looks along the view, Z is up
  float fov = 0;         // vertical field of view, degrees
};

// What renderFrame draws with.
struct FrameContext {
  ViewerState& state;
  SceneSettings& scene;
  GlCaps& caps;
  Platform& platform;
  const LookupTextures& textures;
  RenderScratch& scratch;
  const CameraView* camera = nullptr;
};

// The frame's fixed GL state (main loop step 11).
void setFrameState(const GlCaps& caps);

// Draws the frame and swaps the buffers (main loop step 16).
void renderFrame(FrameContext& frame);

// Whether the animated camera gives the view: sampled, switched on and usable (a camera that
// failed to load leaves a zero matrix, and the orbit camera is used instead).
bool animatedCameraInUse(const ViewerState& state, const CameraView* camera);

// Vertical field of view and aspect of the (first) view for a render area of W x H.
struct ViewGeometry {
  int width = 0;       // W, the whole render area
  int height = 1;      // H, at least 1
  int viewWidth = 0;   // W, or W / 2 in stereo
  double aspect = 1;   // viewWidth / H
};
ViewGeometry viewGeometry(const ViewerState& state);

// out = R^T (p - t) for the rigid transform M with rotation R and translation t: a point in eye
// space taken back through the model-view matrix.
Vec3 rigidInverseTransform(const float m[16], const float p[3]);

// The ambient pass of one model: depth and ambientColor x diffuse texel for every visible mesh,
// except meshes with a specular map and no diffuse map.
void drawAmbient(const Model& model, const float colour[4], const GlCaps& caps,
                 RenderScratch& scratch);

// Stores the light's eye position, taken back through the current model-view matrix (view x
// placement), in the model's lightInModel.
void lightToModelSpace(Model& model, const Light& light);

// One round point per light in its diffuse colour: 5 pixels, the selected light selectedSize.
void drawLightMarkers(const SceneSettings& scene, int selectedLight, float selectedSize);

// Copies a mesh's vertices into the packed array. False when the mesh's index list does not
// fit its vertices (the mesh is then not drawn).
bool packMesh(const Model& model, int mesh, std::vector<PackedVertex>& out);

}  // namespace dravik
