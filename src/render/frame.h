// One frame of the scene as drawn after the update (anim/frame_update.h): fixed state,
// projection and view, light markers, the overlay, the ambient pass, the per-light loop, the
// second stereo view, the glow and the buffer swap.
//
// Lighting is additive: the ambient pass lays down depth and the ambient colour; each light then
// adds its part with the depth function GL_EQUAL. The far plane sits at infinity so that shadow
// volumes can be closed there.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "anim/frame_update.h"
#include "model/math.h"
#include "render/cube_light.h"
#include "render/debug_views.h"
#include "render/gl_resources.h"
#include "render/point_light.h"
#include "render/shadow_volumes.h"

namespace dravik {

class Model;
class Platform;
struct CameraMarkerInput;
struct GlCaps;
struct Light;
struct SceneSettings;
struct ViewerState;

// Buffers the passes reuse from frame to frame; they only grow. Meshes are drawn straight from
// their own vertex arrays, so none of these copies a mesh.
struct RenderScratch {
  PointLightScratch pointLight;  // tangentLight, tangentHalfAngle, facing lists
  CubeLightScratch cubeLight;    // its own light vectors, facing lists, colours and directions
  ShadowScratch shadow;          // facing and silhouette flags, the volume of one model
  WireframeScratch wireframe;    // the wireframe overlay's outlines and frame lines
  // In stereo, the volume of every model for every light, built for the first view and drawn
  // again for the second: stereoShadows[light * slots + slot]. A single view uses `shadow`.
  std::vector<ShadowScratch> stereoShadows;
  // Volumes built since the scratch was made (each markSilhouettes call), for the tests.
  long long volumesBuilt = 0;

  // Where the passes say they ran out of memory.
  void setLog(Log& log) {
    pointLight.log = cubeLight.vectors.log = shadow.log = &log;
    for (ShadowScratch& kept : stereoShadows) kept.log = &log;
  }
};

// What renderFrame draws with: the scene, the models and the frame's record are read, never
// written; only GL state, the swap, the passes' own scratch buffers and the table of GL objects
// (the textures of meshes it meets for the first time) change.
struct FrameContext {
  const ViewerState& state;
  const SceneSettings& scene;
  const GlCaps& caps;
  Platform& platform;
  // The textures, the overlay's font (none: the frame has no text) and the shader path's programs
  // (none, or caps.hasShaders clear: the lights take the texture-environment paths).
  GlResources& resources;
  RenderScratch& scratch;
  const FrameRecord& record;
  // The animated camera's cameras for their markers; none while no camera animation is loaded.
  const CameraMarkerInput* cameraMarkers = nullptr;
  // When set, the finished frame's render area is read into it before the swap (RGB, top row
  // first; see readFramePixels).
  std::vector<unsigned char>* capture = nullptr;
  // The frame counter's line, drawn at row 0 first thing in full-screen mode; none headless.
  const std::string* frameRateText = nullptr;
};

// The frame's fixed GL state (main loop step 11).
void setFrameState(const GlCaps& caps);

// Clears the render area to the scene's background colour, sets the fixed state, draws the frame
// and swaps the buffers (main loop steps 11 and 16).
void renderFrame(const FrameContext& frame);

// Vertical field of view and aspect of the (first) view for a render area of W x H.
struct ViewGeometry {
  int width = 0;       // W, the whole render area
  int height = 1;      // H, at least 1
  int viewWidth = 0;   // W, or W / 2 in stereo
  double aspect = 1;   // viewWidth / H
};
ViewGeometry viewGeometry(const ViewerState& state);

// The ambient pass of one model at `pose` (null: as its meshes hold it): depth and
// ambientColor x diffuse texel for every visible mesh, except meshes with a specular map and no
// diffuse map. `textures` holds each mesh's names (see
// GlResources::meshTextures); a mesh past its end has none.
void drawAmbient(const Model& model, const ModelPose* pose, const float colour[4],
                 const GlCaps& caps, std::span<const MeshTextures> textures = {});

// Multiplies the GL's current matrix by the model's placement.
void applyPlacement(const Model& model);

// One round point per light in its diffuse colour: 5 pixels, the selected light selectedSize.
void drawLightMarkers(const SceneSettings& scene, int selectedLight, float selectedSize);

}  // namespace dravik
