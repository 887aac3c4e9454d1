#include "render/frame.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cassert>

#include "model/model.h"
#include "platform/platform.h"
#include "render/debug_views.h"
#include "render/finite_check.h"
#include "render/gl_caps.h"
#include "render/cube_light.h"
#include "render/glow.h"
#include "render/lookup_textures.h"
#include "render/overlay.h"
#include "render/screenshot.h"
#include "render/point_light.h"
#include "render/shadow_volumes.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

constexpr float kMarkerSize = 5.0f;
constexpr float kSelectedMarkerSize = 8.0f;
constexpr float kSelectedMarkerSizeSecondView = 7.0f;

// Units 1..3 that exist: cube maps and 2D textures off, their arrays off.
void resetUpperTextureUnits(const GlCaps& caps, bool clientArrays) {
  if (!caps.hasMultitexture) return;
  for (int unit = 1; unit <= 3; ++unit) {
    if (unit == 2 && caps.maxTextureUnits <= 2) break;
    if (unit == 3 && caps.maxTextureUnits <= 3) break;
    caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    if (clientArrays) {
      caps.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_NORMAL_ARRAY);
    }
  }
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  if (clientArrays) caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// Each slot's model with its slot number.
template <typename Fn>
void forEachModel(const SceneSettings& scene, Fn fn) {
  for (int s = 0; s < scene.modelCount(); ++s)
    if (const Model* model = scene.model(s)) fn(s, *model);
}

// Projection of one view with the far plane at infinity; viewport at x.
void setProjection(const FrameContext& frame, const ViewGeometry& view, int viewportX) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const CameraView& camera = frame.record.camera;
  double fovY = animatedCameraInUse(frame.state, &camera) ? camera.fov : 45.0;
  gluPerspective(fovY, view.aspect, 1.0, 20000.0);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  m[10] = -1;  // row 2, column 2
  m[14] = -2;  // row 2, column 3
  glLoadMatrixf(m);
  glViewport(viewportX, 0, view.viewWidth, view.height);
}

// The camera of one view, as the update computed it.
void setView(const FrameContext& frame, int viewIndex) {
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(frame.record.view[viewIndex].m);
}

// One light on every visible mesh of a model, inside the stencil mask when shadows are on.
void drawLitModel(const FrameContext& frame, int slot, const Model& model, int light,
                  int viewIndex, bool shadows) {
  if (!model.hasMeshArrays()) return;
  glFrontFace(model.jointCount() > 0 ? GL_CW : GL_CCW);
  if (shadows) {
    glStencilFunc(GL_EQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    glDepthFunc(GL_EQUAL);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  const Light& record = frame.scene.lights[light];
  const Vec3& position = frame.record.lightInSlot(slot, light);
  const Vec3& viewer = frame.record.viewerInSlot(viewIndex, slot);
  const int meshCount = model.meshCount();
  const GlResources& resources = frame.resources;
  const std::vector<MeshTextures>& textures = frame.resources.meshTextures(model);
  const ModelPose* pose = &frame.record.poseOf(slot);
  for (int m = 0; m < meshCount; ++m) {
    if (!model.meshes[m].header.visible) continue;
    if (record.cubeMap)
      drawCubeMapLight(model, pose, m, textures[m], resources.lightCubes, shadows, &record,
                       &position, frame.record.lightAxesInSlot(slot, light), 1, viewer, frame.caps,
                       resources.lookup.normalisationCubeMap, frame.scratch.cubeLight,
                       &resources.programs);
    else
      drawPointLight(model, pose, m, textures[m], shadows, &record, &position, 1, viewer,
                     frame.caps, resources.lookup.normalisationCubeMap, frame.scratch.pointLight,
                     &resources.programs);
  }
  glDisable(GL_STENCIL_TEST);
}

// Ambient pass and the per-light loop of one view.
void drawLitPasses(const FrameContext& frame, int viewIndex) {
  const SceneSettings& scene = frame.scene;
  glMatrixMode(GL_MODELVIEW);
  forEachModel(scene, [&](int slot, const Model& model) {
    glPushMatrix();
    applyPlacement(model);
    drawAmbient(model, &frame.record.poseOf(slot), scene.ambientColor, frame.caps,
                frame.resources.meshTextures(model));
    glPopMatrix();
  });
  const bool shadows = frame.state.shadowMode != ShadowOff;
  const bool debug = frame.state.shadowMode == ShadowDebug;
  // The frame's first clear takes the stencil buffer with the depth buffer, so the first view
  // finds it empty. Clearing it alone costs a pass over the whole depth buffer (they share
  // their words), so it is cleared only once a light's volumes have been drawn in it.
  bool stencilEmpty = viewIndex == 0;
  for (int l = 0; l < static_cast<int>(scene.lights.size()); ++l) {
    if (shadows) {
      if (!stencilEmpty) glClear(GL_STENCIL_BUFFER_BIT);  // to the frame's clear value, 0
      stencilEmpty = false;
    }
    // Every model's volume is in the stencil buffer before any model is lit, so models shadow
    // each other whatever their order.
    if (shadows)
      forEachModel(scene, [&](int slot, const Model& model) {
        glPushMatrix();
        applyPlacement(model);
        // A volume lies in the model's own space and depends on the light alone: in stereo
        // the first view builds it and the second draws it again.
        ShadowScratch* volume = &frame.scratch.shadow;
        if (frame.record.viewCount > 1) {
          const size_t slots = static_cast<size_t>(scene.modelCount());
          const size_t index = static_cast<size_t>(l) * slots + slot;
          std::vector<ShadowScratch>& kept = frame.scratch.stereoShadows;
          if (kept.size() <= index) {
            kept.resize(scene.lights.size() * slots);
            for (ShadowScratch& made : kept) made.log = frame.scratch.shadow.log;
          }
          volume = &kept[index];
        }
        if (viewIndex == 0 || volume == &frame.scratch.shadow) {
          markSilhouettes(model, &frame.record.poseOf(slot), frame.record.lightInSlot(slot, l),
                          *volume);
          ++frame.scratch.volumesBuilt;
        }
        drawShadowVolumes(model, debug, frame.caps, *volume);
        if (debug) drawSilhouetteEdges(*volume);
        glPopMatrix();
      });
    forEachModel(scene, [&](int slot, const Model& model) {
      glPushMatrix();
      applyPlacement(model);
      drawLitModel(frame, slot, model, l, viewIndex, shadows);
      glPopMatrix();
    });
  }
}

// The debug views of one view, each model under its placement; then the animated camera's
// skeleton (first view only) and its markers.
void drawDebugViews(const FrameContext& frame, bool firstView) {
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  const ViewerState& state = frame.state;
  glMatrixMode(GL_MODELVIEW);
  forEachModel(frame.scene, [&](int slot, const Model& model) {
    glPushMatrix();
    applyPlacement(model);
    const ModelPose* pose = &frame.record.poseOf(slot);
    if (state.meshRenderMode == MeshAnalyzer)
      drawMeshAnalyzer(model, pose, frame.caps, frame.resources.meshTextures(model));
    if (state.meshRenderMode == MeshWireframeOverlay)
      drawWireframeOverlay(model, pose, frame.caps, frame.scratch.wireframe);
    if (state.showSkeleton) drawSkeleton(model, frame.record.poseOf(slot), frame.caps);
    glPopMatrix();
  });
  const CameraMarkerInput* cameras = frame.cameraMarkers;
  if (state.showSkeleton && cameras && cameras->model && cameras->pose) {
    glPushMatrix();
    applyPlacement(*cameras->model);
    if (firstView) drawSkeleton(*cameras->model, *cameras->pose, frame.caps);
    drawCameraMarkers(cameras->pose->joints, cameras->current, frame.caps);
    glPopMatrix();
  }
}

// Markers, passes and debug views of one view (the overlay comes between the markers and the
// passes in the first view only).
void drawViewContents(const FrameContext& frame, int viewIndex, float selectedMarkerSize) {
  const bool firstView = viewIndex == 0;
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  if (frame.scene.displayLights)
    drawLightMarkers(frame.scene, frame.state.selectedLight, selectedMarkerSize);
  if (firstView) {
    glColor4f(1, 1, 1, 1);
    drawOverlay(frame.resources.font.get(), frame.state, frame.scene);
  }
  int mode = frame.state.meshRenderMode;
  if (mode == MeshNormal || mode == MeshWireframeOverlay) drawLitPasses(frame, viewIndex);
  drawDebugViews(frame, firstView);
}

}  // namespace

ViewGeometry viewGeometry(const ViewerState& state) {
  ViewGeometry view;
  view.width = state.renderWidth;
  view.height = state.renderHeight > 0 ? state.renderHeight : 1;
  view.viewWidth = state.stereoMode != StereoOff ? view.width / 2 : view.width;
  view.aspect = static_cast<double>(view.viewWidth) / view.height;
  return view;
}

void setFrameState(const GlCaps& caps) {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);

  const GLfloat ambient[4] = {1.0f, 1.0f, 1.0f, 1.3f};
  const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.3f};
  const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const GLfloat modelAmbient[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 30.0f);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  if (caps.hasSeparateSpecular)
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}

void renderFrame(const FrameContext& frame) {
  const ViewerState& state = frame.state;
  ViewGeometry view = viewGeometry(state);
  // Meshes met for the first time (or with new images) get their textures before anything is
  // drawn, so no pass finds an upload's binding in its units.
  forEachModel(frame.scene, [&](int, const Model& model) { frame.resources.meshTextures(model); });

  const float* background = frame.scene.backgroundColor;
  glClearColor(background[0], background[1], background[2], background[3]);
  glClearStencil(0);
  // Depth and stencil together: one plain fill of their shared words.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (frame.scene.fullscreen && frame.frameRateText)
    drawText(frame.resources.font.get(), frame.frameRateText->c_str(), 0, 0);
  setFrameState(frame.caps);

  setProjection(frame, view, 0);
  setView(frame, 0);
  drawViewContents(frame, 0, kSelectedMarkerSize);

  if (frame.record.viewCount > 1) {
    glViewport(view.viewWidth, 0, view.viewWidth, view.height);
    setView(frame, 1);
    drawViewContents(frame, 1, kSelectedMarkerSizeSecondView);
    glViewport(0, 0, view.width, view.height);
  }

  if (frame.caps.hasMultitexture) {
    frame.caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    frame.caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  }

  if (glowApplies(frame.caps, state, frame.resources.lookup))
    drawGlow(frame.caps, frame.resources.lookup, view.width, view.height);
  if (frame.capture) *frame.capture = readFramePixels(view.width, view.height);
  frame.platform.swapBuffers();
}

void drawLightMarkers(const SceneSettings& scene, int selectedLight, float selectedSize) {
  for (int i = 0; i < static_cast<int>(scene.lights.size()); ++i) {
    const Light& light = scene.lights[i];
    glPointSize(i == selectedLight ? selectedSize : kMarkerSize);
    glColor3f(light.diffuse[0], light.diffuse[1], light.diffuse[2]);
    glBegin(GL_POINTS);
    glVertex3f(light.position[0], light.position[1], light.position[2]);
    glEnd();
  }
}

void applyPlacement(const Model& model) { glMultMatrixf(model.placement.m); }

void drawAmbient(const Model& model, const ModelPose* pose, const float colour[4],
                 const GlCaps& caps, std::span<const MeshTextures> textures) {
  if (!model.hasMeshArrays()) return;
  glFrontFace(model.jointCount() > 0 ? GL_CW : GL_CCW);
  const int meshCount = model.meshCount();
  for (int m = 0; m < meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    if (!mesh.header.visible || !mesh.skinnable) continue;
    // A specular map without a colour map belongs to a highlight-only surface: no depth.
    if (mesh.hasSpecular && !mesh.hasDiffuse) continue;
    if (mesh.triangleCount() <= 0) continue;

    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glAlphaFunc(GL_GREATER, 0.5f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    resetUpperTextureUnits(caps, true);

    if (mesh.hasDiffuse) {
      glBindTexture(GL_TEXTURE_2D,
                    static_cast<size_t>(m) < textures.size() ? textures[m].diffuse : 0);
      glEnable(GL_TEXTURE_2D);
    }
    glColor3f(colour[0], colour[1], colour[2]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const Vertex* base = posedMesh(model, pose, m).vertices.data();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &base->u);
    glEnableClientState(GL_VERTEX_ARRAY);
    assert(finiteFloats(&base->position.x, 3, mesh.renderVertexCount, sizeof(Vertex)));
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &base->position);
    glDrawElements(GL_TRIANGLES, 3 * mesh.triangleCount(), GL_UNSIGNED_INT,
                   mesh.renderIndices.data());
    // The mesh's array may move before the next draw (a reload): leave no pointer into it.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace dravik
