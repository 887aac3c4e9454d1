#include "render/frame.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>

#include "model/model.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/glow.h"
#include "render/lookup_textures.h"
#include "render/overlay.h"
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

template <typename Fn>
void forEachModel(SceneSettings& scene, Fn fn) {
  for (auto& slot : scene.models)
    if (slot) fn(*slot);
}

// Projection of one view with the far plane at infinity; viewport at x.
void setProjection(const FrameContext& frame, const ViewGeometry& view, int viewportX) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  double fovY = animatedCameraInUse(frame.state, frame.camera) ? frame.camera->fov : 45.0;
  gluPerspective(fovY, view.aspect, 1.0, 20000.0);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  m[10] = -1;  // row 2, column 2
  m[14] = -2;  // row 2, column 3
  glLoadMatrixf(m);
  glViewport(viewportX, 0, view.viewWidth, view.height);
}

// Model-view of one eye (offset along x), then every light's eye position.
void setView(FrameContext& frame, float eyeOffset) {
  const ViewerState& state = frame.state;
  SceneSettings& scene = frame.scene;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (eyeOffset != 0) glTranslatef(eyeOffset, 0, 0);
  if (animatedCameraInUse(state, frame.camera)) {
    const Mat4& k = frame.camera->matrix;
    double eye[3] = {k[12], k[13], k[14]};
    gluLookAt(eye[0], eye[1], eye[2], eye[0] + 10.0 * k[0], eye[1] + 10.0 * k[1],
              eye[2] + 10.0 * k[2], k[8], k[9], k[10]);
  } else {
    glTranslatef(-state.cameraPanX, -state.cameraPanY, -state.cameraDistance);
    glRotatef(state.cameraPitch - 90.0f, 1, 0, 0);
    glRotatef(-state.cameraYaw, 0, 0, 1);
    int focus = state.focusModel;
    if (focus >= 0 && focus < scene.modelCount &&
        focus < static_cast<int>(scene.modelPositions.size())) {
      const Vec3& p = scene.modelPositions[focus];
      glTranslatef(-p.x, -p.y, -p.z);
    }
  }
  GLfloat v[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, v);
  for (Light& light : scene.lights) {
    const float* p = light.position;
    for (int r = 0; r < 4; ++r)
      light.eyePosition[r] = v[r] * p[0] + v[4 + r] * p[1] + v[8 + r] * p[2] + v[12 + r] * p[3];
  }
}

// Ambient pass and the per-light loop of one view.
void drawLitPasses(FrameContext& frame) {
  SceneSettings& scene = frame.scene;
  glMatrixMode(GL_MODELVIEW);
  forEachModel(scene, [&](Model& model) {
    glPushMatrix();
    applyPlacement(model);
    drawAmbient(model, scene.ambientColor, frame.caps, frame.scratch);
    glPopMatrix();
  });
  for (const Light& light : scene.lights) {
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    forEachModel(scene, [&](Model& model) {
      glPushMatrix();
      applyPlacement(model);
      lightToModelSpace(model, light);
      glPopMatrix();
    });
  }
}

// The state the debug views start from.
void beginDebugViews() {
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
}

// Markers, passes and debug views of one view (the model update and overlay come between the
// markers and the passes in the first view only).
void drawViewContents(FrameContext& frame, float selectedMarkerSize, bool firstView) {
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  if (frame.scene.displayLights)
    drawLightMarkers(frame.scene, frame.state.selectedLight, selectedMarkerSize);
  if (firstView) {
    bool bump = frame.caps.hasDot3 && frame.caps.hasCubeMap && frame.caps.hasMultitexture;
    forEachModel(frame.scene, [&](Model& model) {
      model.setSpecularEnabled(static_cast<uint8_t>(frame.state.specularOn));
      // Skinning normalises the bump frames only while the bump paths can run (F6 flips them).
      model.environment().allowBumpNormalisation = bump;
      model.updateModel();
    });
    glColor4f(1, 1, 1, 1);
    drawOverlay(frame.state, frame.scene);
  }
  int mode = frame.state.meshRenderMode;
  if (mode == MeshNormal || mode == MeshWireframeOverlay) drawLitPasses(frame);
  beginDebugViews();
}

}  // namespace

bool animatedCameraInUse(const ViewerState& state, const CameraView* camera) {
  if (!camera || !camera->sampled || !state.camAnimActive) return false;
  // A camera animation that failed to load leaves a zero matrix: no usable view.
  const Mat4& k = camera->matrix;
  bool hasAxis = k[0] != 0 || k[1] != 0 || k[2] != 0;
  bool hasUp = k[8] != 0 || k[9] != 0 || k[10] != 0;
  return hasAxis && hasUp && camera->fov > 0 && camera->fov < 180;
}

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

void renderFrame(FrameContext& frame) {
  const ViewerState& state = frame.state;
  ViewGeometry view = viewGeometry(state);
  float separation = state.stereoSeparation;

  setProjection(frame, view, 0);
  float firstOffset = state.stereoMode == StereoParallel  ? separation
                      : state.stereoMode == StereoCrossed ? -separation
                                                          : 0.0f;
  setView(frame, firstOffset);
  drawViewContents(frame, kSelectedMarkerSize, true);

  if (state.stereoMode != StereoOff) {
    glViewport(view.viewWidth, 0, view.viewWidth, view.height);
    setView(frame, -firstOffset);
    drawViewContents(frame, kSelectedMarkerSizeSecondView, false);
    glViewport(0, 0, view.width, view.height);
  }

  if (frame.caps.hasMultitexture) {
    frame.caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    frame.caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  }

  if (glowApplies(frame.caps, state, frame.textures))
    drawGlow(frame.caps, frame.textures, view.width, view.height);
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

Vec3 rigidInverseTransform(const float m[16], const float p[3]) {
  float d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
  return {m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[4] * d[0] + m[5] * d[1] + m[6] * d[2],
          m[8] * d[0] + m[9] * d[1] + m[10] * d[2]};
}

void lightToModelSpace(Model& model, const Light& light) {
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  Vec3 p = rigidInverseTransform(m, light.eyePosition);
  model.lightInModel[0] = p.x;
  model.lightInModel[1] = p.y;
  model.lightInModel[2] = p.z;
  model.lightInModel[3] = 1;
}

bool packMesh(const Model& model, int meshIndex, std::vector<PackedVertex>& out) {
  const Mesh& mesh = model.meshes[meshIndex];
  size_t vertexCount = mesh.vertices.size();
  size_t indexCount = static_cast<size_t>(std::max(mesh.triangleCount, 0)) * 3;
  if (indexCount > mesh.renderIndices.size()) return false;
  for (size_t i = 0; i < indexCount; ++i) {
    int index = mesh.renderIndices[i];
    if (index < 0 || static_cast<size_t>(index) >= vertexCount) return false;
  }
  if (out.size() < vertexCount) out.resize(vertexCount);
  for (size_t i = 0; i < vertexCount; ++i) {
    const Vertex& v = mesh.vertices[i];
    PackedVertex& p = out[i];
    p.u = v.u;
    p.v = v.v;
    p.position[0] = v.position.x, p.position[1] = v.position.y, p.position[2] = v.position.z;
    p.normal[0] = v.normal.x, p.normal[1] = v.normal.y, p.normal[2] = v.normal.z;
    p.tangent[0] = v.tangent.x, p.tangent[1] = v.tangent.y, p.tangent[2] = v.tangent.z;
    p.binormal[0] = v.binormal.x, p.binormal[1] = v.binormal.y, p.binormal[2] = v.binormal.z;
  }
  return true;
}

void drawAmbient(const Model& model, const float colour[4], const GlCaps& caps,
                 RenderScratch& scratch) {
  if (!model.hasMeshArrays()) return;
  glFrontFace(model.jointCount > 0 ? GL_CW : GL_CCW);
  int meshCount = std::min(model.meshCount, static_cast<int>(model.meshes.size()));
  for (int m = 0; m < meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    if (!mesh.header.visible || !mesh.skinnable) continue;
    // A specular map without a colour map belongs to a highlight-only surface: no depth.
    if (mesh.hasSpecular && !mesh.hasDiffuse) continue;
    if (mesh.triangleCount <= 0 || !packMesh(model, m, scratch.vertices)) continue;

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
      glBindTexture(GL_TEXTURE_2D, mesh.diffuseTexture);
      glEnable(GL_TEXTURE_2D);
    }
    glColor3f(colour[0], colour[1], colour[2]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const PackedVertex* base = scratch.vertices.data();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(PackedVertex), &base->u);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(PackedVertex), base->position);
    glDrawElements(GL_TRIANGLES, 3 * mesh.triangleCount, GL_UNSIGNED_INT,
                   mesh.renderIndices.data());
    // The scratch array may move before the next draw: leave no pointer into it enabled.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace dravik
