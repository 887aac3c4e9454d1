// Models made to break the passes, read through the real readers: degenerate and collinear
// triangles, coincident vertices, a vertex exactly where a light stands, tangent frames of zero
// length, coordinates of 1e30 and the NaN and infinities a file can spell. Every lighting path,
// every stencil method and shadow mode, the debug views, and 0, 1, 2 and 2000 lights: the frame
// draws, the GL reports no error, no array the passes hand over holds a NaN or an infinity, and
// the sound floor beside the hostile models keeps its colour.
//
// The camera looks straight down from (0, 0, 100) onto the floor at z = 0 (as in the light
// tests); the hostile models stay left of x = 0 and below y = 0, and their shadows fall away
// from the point the checks read, (30, 30).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "gl/render_test_util.h"
#include "gl/top_down_frame.h"
#include "model/loader.h"
#include "model/model.h"
#include "render/finite_check.h"
#include "render/frame.h"
#include "render/lookup_textures.h"
#include "render/shadow_volumes.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

using test::pixelOf;

// One joint at the origin; each vertex hangs on one weight at its own position.
const char* kHostileMd5 = R"(MD5Version 10
commandline ""
numJoints 1
numMeshes 1
joints {
	"origin"	-1 ( 0 0 0 ) ( 0 0 0 )
}
mesh {
	shader "hostile"
	numverts 10
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 1 0 ) 1 1
	vert 2 ( 0 1 ) 2 1
	vert 3 ( 0 1 ) 2 1
	vert 4 ( 0.5 0.5 ) 3 1
	vert 5 ( 0.5 0.5 ) 4 1
	vert 6 ( 0.5 0.5 ) 5 1
	vert 7 ( 0 0 ) 6 1
	vert 8 ( 1 1 ) 7 1
	vert 9 ( 1 0 ) 8 2
	numtris 8
	tri 0 0 1 2
	tri 1 0 0 1
	tri 2 2 3 1
	tri 3 4 5 6
	tri 4 0 1 7
	tri 5 1 9 8
	tri 6 3 2 3
	tri 7 0 2 7
	numweights 10
	weight 0 0 1 ( -20 -20 5 )
	weight 1 0 1 ( -10 -20 5 )
	weight 2 0 1 ( -20 -10 5 )
	weight 3 0 1 ( -15 -15 5 )
	weight 4 0 1 ( -14 -14 5 )
	weight 5 0 1 ( -13 -13 5 )
	weight 6 0 1 ( -1e30 -1e30 5 )
	weight 7 0 1 ( -12 -30 1e30 )
	weight 8 0 1 ( 3e38 -25 5 )
	weight 9 0 1 ( 3e38 -25 5 )
}
)";

// z-up after reading: OBJ (x, y, z) becomes (x, -z, y).
const char* kHostileObj = R"(v -30 2 10
v -20 2 10
v -30 2 20
v nan 2 15
v -25 inf 15
v -25 2 -inf
v -30 2 10
v -1e30 2 1e30
vt 0 0
vt 1 0
vt 0 1
f 1/1 2/2 3/3
f 1/1 7/1 2/2
f 1/1 4/2 3/3
f 5/1 6/2 1/3
f 1/1 2/2 8/3
f 2/2 2/2 2/2
)";

class HostileFrames : public test::TopDownFrame {
 public:
  void SetUp() override {
    TopDownFrame::SetUp();
    if (HasFatalFailure()) return;
    scene.displayLights = 1;
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;

    // The sound floor.
    auto floor = std::make_unique<Model>();
    test::addQuadMesh(*floor, -40, -40, 40, 40, 0);
    giveMaps(*floor, 0);
    addModelSlot(scene).model = std::move(floor);

    // The hostile MD5 model, skinned like any other, with every map so the bump paths run.
    auto md5 = std::make_unique<Model>();
    ASSERT_TRUE(loadMd5Text(*md5, kHostileMd5, "hostile.md5mesh").ok());
    ASSERT_EQ(md5->meshCount(), 1);
    md5->specularEnabled = 1;
    giveMaps(*md5, 0);
    addModelSlot(scene).model = std::move(md5);

    // The hostile OBJ, read from a file as a user would open it.
    auto obj = std::make_unique<Model>();
    const std::string objFile = files.write("hostile.obj", kHostileObj);
    ASSERT_TRUE(obj->readFile(objFile.c_str()).ok());
    ASSERT_GE(obj->meshCount(), 1);
    obj->specularEnabled = 1;
    for (int m = 0; m < static_cast<int>(obj->meshes.size()); ++m) giveMaps(*obj, m);
    addModelSlot(scene).model = std::move(obj);

    // A hand-made quad whose frames are all zero and whose corners collapse onto one point.
    auto flat = std::make_unique<Model>();
    test::addQuadMesh(*flat, -35, -5, -25, -3, 2);
    Mesh& mesh = flat->meshes[0];
    for (Vertex& v : mesh.vertices) v.normal = v.tangent = v.binormal = {};
    mesh.vertices[2].position = mesh.vertices[3].position = mesh.vertices[0].position;
    for (Triangle& t : mesh.triangles) t.tangent = t.binormal = {};
    for (FacePlane& f : mesh.facePlanes) f.normal = {};
    giveMaps(*flat, 0);
    addModelSlot(scene).model = std::move(flat);
  }

  void giveMaps(Model& model, int m) {
    Mesh& mesh = model.meshes[m];
    mesh.hasDiffuse = mesh.hasLocalNormals = mesh.hasSpecular = 1;
    resources.useMeshTextures(model, m, {diffuseTexel, normalTexel, specularTexel});
  }

  // The lights: one over the checked point, one exactly on the MD5 model's vertex 0, which is
  // also a cube-map light, then faint ones spread over the scene.
  void setLights(int count) {
    scene.lights.clear();
    for (int i = 0; i < count; ++i) {
      Light light;
      setLightDefaults(light);
      const float faint = i < 2 ? 1.0f : 0.002f;
      const float spread = static_cast<float>(i % 50) - 25;
      const std::array<float, 3> at = i == 0   ? std::array<float, 3>{30, 30, 20}
                                      : i == 1 ? std::array<float, 3>{-20, -20, 5}
                                               : std::array<float, 3>{spread, -spread, 30};
      for (int k = 0; k < 3; ++k) light.position[k] = at[k];
      light.position[3] = 1;
      for (int k = 0; k < 3; ++k) light.diffuse[k] = light.specular[k] = faint;
      if (i == 1) {
        light.cubeMap = 1;
        resources.lightCubes = {resources.lookup.normalisationCubeMap,
                                resources.lookup.normalisationCubeMap};
      }
      scene.lights.push_back(light);
    }
  }

  // Draws a frame and checks what every frame must hold; returns the floor's pixel at (30, 30).
  std::array<int, 3> render(const std::string& what) {
    SCOPED_TRACE(what);
    drawFrame();
    // What the passes hand to the GL as positions and texture coordinates.
    for (const ModelSlot& slot : scene.modelSlots)
      for (const Mesh& mesh : slot.model->meshes) {
        const Vertex* base = mesh.vertices.data();
        EXPECT_TRUE(finiteFloats(&base->position.x, 3, mesh.renderVertexCount, sizeof(Vertex)));
        EXPECT_TRUE(finiteFloats(&base->u, 2, mesh.renderVertexCount, sizeof(Vertex)));
      }
    const uint8_t* p = shot.at(pixelOf(30), pixelOf(30));
    return {p[0], p[1], p[2]};
  }

  void expectLit(const std::array<int, 3>& p, const std::string& what) {
    EXPECT_GT(p[0], 200 * 0.25 + 40) << what << ": the floor under the light lost its light";
  }

  test::ScratchDir files;
  GLuint diffuseTexel = test::solidTexture(200, 160, 120);
  GLuint normalTexel = test::solidTexture(128, 128, 255);
  GLuint specularTexel = test::solidTexture(180, 200, 220);
};

TEST_F(HostileFrames, ReadersHandOverOnlyFiniteData) {
  // NaN and infinities spelled in the OBJ file are read as 0, like the other readers do.
  for (const ModelSlot& slot : scene.modelSlots)
    for (const Mesh& mesh : slot.model->meshes)
      for (int v = 0; v < mesh.renderVertexCount; ++v) {
        const Vertex& vertex = mesh.vertices[v];
        for (float f : {vertex.position.x, vertex.position.y, vertex.position.z, vertex.u,
                        vertex.v, vertex.normal.x, vertex.normal.y, vertex.normal.z})
          EXPECT_TRUE(std::isfinite(f));
      }
}

TEST_F(HostileFrames, EveryPathAndShadowMethodDraws) {
  struct Path {
    const char* name;
    int units, dot3;
  } paths[] = {{"three units", 0, 1}, {"two units", 2, 1}, {"per vertex", 0, 0}};
  struct Shadow {
    const char* name;
    int mode, twoSide, ati, wrap;
  } shadows[] = {
      {"no shadows", ShadowOff, 1, 1, 1},
      {"two-sided stencil", ShadowNormal, 1, 1, 1},
      {"separate stencil", ShadowNormal, 0, 1, 1},
      {"two passes, wrapping", ShadowNormal, 0, 0, 1},
      {"two passes, clamping", ShadowNormal, 0, 0, 0},
      {"shadow debug view", ShadowDebug, 1, 1, 1},
  };
  setLights(2);
  for (const Path& path : paths)
    for (const Shadow& shadow : shadows) {
      caps = detected;
      if (path.units) caps.maxTextureUnits = path.units;
      caps.hasDot3 = path.dot3;
      caps.hasStencilTwoSide = shadow.twoSide;
      caps.hasAtiSeparateStencil = shadow.ati && detected.hasAtiSeparateStencil;
      caps.hasStencilWrap = shadow.wrap;
      state.shadowMode = shadow.mode;
      const std::string what = std::string(path.name) + ", " + shadow.name;
      expectLit(render(what), what);
    }
}

TEST_F(HostileFrames, DebugViewsDraw) {
  struct View {
    const char* name;
    int meshMode;
    bool skeleton, glow;
  } views[] = {
      {"wireframe overlay", MeshWireframeOverlay, false, false},
      {"mesh analyzer", MeshAnalyzer, false, false},
      {"skeleton", MeshNormal, true, false},
      {"glow", MeshNormal, false, true},
      {"all at once", MeshAnalyzer, true, true},
  };
  setLights(2);
  state.shadowMode = ShadowDebug;
  for (const View& view : views) {
    state.meshRenderMode = view.meshMode;
    state.showSkeleton = view.skeleton;
    state.glowOn = view.glow;
    const std::array<int, 3> p = render(view.name);
    EXPECT_GT(p[0] + p[1] + p[2], 0) << view.name << ": the floor went black";
  }
}

TEST_F(HostileFrames, NoneOneAndTwoThousandLights) {
  state.shadowMode = ShadowNormal;
  setLights(0);
  const std::array<int, 3> ambient = render("no lights");
  EXPECT_NEAR(ambient[0], 200 * 0.25, 2);
  EXPECT_NEAR(ambient[1], 160 * 0.25, 2);
  EXPECT_NEAR(ambient[2], 120 * 0.25, 2);
  setLights(1);
  expectLit(render("one light"), "one light");
  setLights(2000);
  expectLit(render("2000 lights"), "2000 lights");
}

}  // namespace
}  // namespace dravik
