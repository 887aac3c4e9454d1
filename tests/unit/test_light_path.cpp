// Shading-language detection and the choice of light path, without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/gl_caps.h"
#include "render/light_path.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

// Feeds capability detection with made-up extension strings, version strings and entry points,
// then checks which light path would be drawn. Fetched supplies the driver's answers and records
// the entry points asked for, so a test can also see what detection did not fetch. The tests of
// path choice, stepping and narrowing skip detection: capable() fills a GlCaps by hand, so they
// fail only for faults in the choice itself.
const char* kBase =
    "GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_separate_specular_color "
    "GL_ARB_texture_cube_map GL_ARB_texture_env_dot3 ";
// Appended straight to kBase, so both strings end in a space; without it the last name of one
// would run into the first of the other.
const char* kShaderExtensions =
    "GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader ";

// The lambda that queries() returns keeps a pointer to this object, so a Fetched must outlive the
// queries made from it and must not be moved meanwhile.
struct Fetched {
  std::vector<std::string> names;
  CapabilityQueries queries(const char* version) {
    CapabilityQueries q;
    q.getInteger = [](GLenum) { return 8; };
    q.procAddress = [this](const char* name) -> void* {
      names.push_back(name);
      // Gives a non-null address that differs for each request: the first name gets 0x1001, the
      // second 0x1002. There is no function behind it, so the pointers may be tested against null
      // but not called.
      return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + names.size()));
    };
    q.hasSwapControl = true;
    q.version = version;
    return q;
  }
  // Compares whole names, so a fetched glCompileShaderARB does not count as glCompileShader.
  bool has(const char* name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

// "10.1" fails if versions are compared as text or by their first digit, and "OpenGL ES 3.2" has
// words before its number.
TEST(LightPathTest, VersionStrings) {
  struct Case {
    const char* version;
    bool atLeast2;
  } cases[] = {{"2.0", true},
               {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
               {"1.5 Mesa", false},
               {"1.4", false},
               {"10.1", true},
               {"OpenGL ES 3.2", true},
               {"", false},
               {"2", false},  // no minor version: not a version string
               {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(versionAtLeast2(c.version), c.atLeast2) << (c.version ? c.version : "null");
}

// Shaders come either from version 2.0 on or from the three extensions together. A disabled
// extension vetoes them even where the version alone would be enough, as in the 3.0 and 4.5 rows.
TEST(LightPathTest, ShadersFromTheVersionOrTheExtensions) {
  struct Case {
    const char* name;
    std::string extensions;
    const char* version;
    std::vector<std::string> disabled;
    int hasShaders;
    const char* fetchedName;  // the entry point the compile call comes from
  } cases[] = {
      {"GL 2.0 alone", kBase, "2.1 Mesa", {}, 1, "glCompileShader"},
      {"extensions on GL 1.5", std::string(kBase) + kShaderExtensions, "1.5", {}, 1,
       "glCompileShaderARB"},
      {"neither", kBase, "1.5", {}, 0, nullptr},
      {"extensions without the fragment shader", std::string(kBase) +
       "GL_ARB_shader_objects GL_ARB_vertex_shader ", "1.4", {}, 0, nullptr},
      {"GL 2.0 with the shader objects disabled",
       std::string(kBase) + kShaderExtensions, "3.0", {"GL_ARB_shader_objects"}, 0, nullptr},
      {"GL 2.0 with the fragment shader disabled", kBase, "4.5", {"GL_ARB_fragment_shader"}, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fetched gl;
    GlCaps caps;
    std::string messages;
    CapabilityLimits limits;
    limits.disabledExtensions = c.disabled;
    detectCapabilitiesFrom(c.extensions.c_str(), gl.queries(c.version), caps, messages, limits);
    EXPECT_EQ(caps.hasShaders, c.hasShaders);
    // Both spellings end in the same GlCaps pointers: the row that fetches glCompileShaderARB
    // still expects glCompileShader to be filled. Where shaders are off, neither spelling may even
    // be asked for.
    if (c.fetchedName) {
      EXPECT_TRUE(gl.has(c.fetchedName));
      EXPECT_NE(caps.glCompileShader, nullptr);
      EXPECT_NE(caps.glUniform4f, nullptr);
    } else {
      EXPECT_FALSE(gl.has("glCompileShader") || gl.has("glCompileShaderARB"));
    }
  }
}

TEST(LightPathTest, MissingEntryPointClearsShaders) {
  Fetched gl;
  CapabilityQueries q = gl.queries("2.0");
  // The original function is copied out first, because the replacement is stored in the same
  // member and would otherwise call itself.
  auto full = q.procAddress;
  q.procAddress = [full](const char* name) -> void* {
    // Both spellings are refused, so a second try under the other name cannot bring the link call
    // back. One missing call is enough to clear hasShaders.
    if (std::string(name) == "glLinkProgram" || std::string(name) == "glLinkProgramARB")
      return nullptr;
    return full(name);
  };
  GlCaps caps;
  std::string messages;
  detectCapabilitiesFrom(kBase, q, caps, messages);
  EXPECT_EQ(caps.hasShaders, 0);
}

// Builds capabilities in which only the three arguments vary; cube maps, multitexture and eight
// texture units are there in any case. The count of general combiners follows the combiner flag,
// so the two cannot contradict each other.
GlCaps capable(bool shaders, bool combiners, bool dot3 = true) {
  GlCaps caps;
  caps.hasShaders = shaders;
  caps.hasRegisterCombiners = combiners;
  caps.maxGeneralCombiners = combiners ? 8 : 0;
  caps.hasDot3 = dot3;
  caps.hasCubeMap = caps.hasMultitexture = 1;
  caps.maxTextureUnits = 8;
  return caps;
}

// A path that cannot run gives way to a simpler one, not to a better one: combiners asked for but
// absent give LightPathTexEnv although shaders would run. Without dot3 even the shader path drops
// to per-vertex lighting. The programs flag is separate from hasShaders, since a driver may offer
// shaders whose programs were not made.
TEST(LightPathTest, ChosenPathGivesWayToTheNextThatRuns) {
  struct Case {
    const char* name;
    GlCaps caps;
    bool programs;
    int wanted, drawn;
  } cases[] = {
      {"best with everything", capable(true, true), true, LightPathBest, LightPathShader},
      {"best without programs made", capable(true, true), false, LightPathBest,
       LightPathCombiners},
      {"best without combiners", capable(true, false), true, LightPathBest, LightPathShader},
      {"combiners asked, none there", capable(true, false), true, LightPathCombiners,
       LightPathTexEnv},
      {"texenv asked", capable(true, true), true, LightPathTexEnv, LightPathTexEnv},
      {"shader asked without dot3", capable(true, true, false), true, LightPathShader,
       LightPathVertex},
      {"vertex asked", capable(true, true), true, LightPathVertex, LightPathVertex},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effectiveLightPath(c.caps, c.programs, c.wanted), c.drawn) << c.name;

  GlCaps twoUnits = capable(true, false);
  twoUnits.maxTextureUnits = 2;
  EXPECT_EQ(effectiveLightPath(twoUnits, true, LightPathBest), LightPathTexEnv)
      << "a limit on the texture units narrows the shader path too";
}

// Starting from LightPathBest, the first step goes to the path after the one best stands for:
// shaders are being drawn, so combiners come next. Five steps over four paths show the wrap back
// to combiners; without combiners the cycle has three paths and four steps show it.
TEST(LightPathTest, F6StepsThroughThePathsThatRun) {
  const GlCaps all = capable(true, true), noCombiners = capable(true, false);
  std::vector<int> seen;
  int path = LightPathBest;
  for (int i = 0; i < 5; ++i) seen.push_back(path = nextLightPath(all, true, path));
  EXPECT_EQ(seen, (std::vector<int>{LightPathCombiners, LightPathTexEnv, LightPathVertex,
                                    LightPathShader, LightPathCombiners}));
  seen.clear();
  path = LightPathBest;
  for (int i = 0; i < 4; ++i) seen.push_back(path = nextLightPath(noCombiners, true, path));
  EXPECT_EQ(seen, (std::vector<int>{LightPathTexEnv, LightPathVertex, LightPathShader,
                                    LightPathTexEnv}));
  // Only per-vertex lighting runs: F6 stays there.
  EXPECT_EQ(nextLightPath(capable(false, false, false), false, LightPathVertex), LightPathVertex);
}

// Each path hides what the better ones need, and the per-vertex path hides dot3 as well. The unit
// count passes through unchanged, so narrowing for a path does not act as a limit on texture
// units.
TEST(LightPathTest, NarrowedCapabilitiesKeepTheDetectedOnes) {
  const GlCaps detected = capable(true, true);
  struct Case {
    int path;
    int shaders, combiners, dot3;
  } cases[] = {{LightPathShader, 1, 1, 1},
               {LightPathCombiners, 0, 1, 1},
               {LightPathTexEnv, 0, 0, 1},
               {LightPathVertex, 0, 0, 0}};
  for (const Case& c : cases) {
    const GlCaps narrowed = capsForLightPath(detected, c.path);
    EXPECT_EQ(narrowed.hasShaders, c.shaders) << lightPathName(c.path);
    EXPECT_EQ(narrowed.hasRegisterCombiners, c.combiners) << lightPathName(c.path);
    EXPECT_EQ(narrowed.hasDot3, c.dot3) << lightPathName(c.path);
    EXPECT_EQ(narrowed.maxTextureUnits, detected.maxTextureUnits);
  }
}

TEST(LightPathTest, NamesRoundTrip) {
  // Walks the paths as consecutive integers, so a path added outside this range would go
  // unchecked.
  for (int path = LightPathBest; path <= LightPathVertex; ++path)
    EXPECT_EQ(lightPathFromName(lightPathName(path)), path);
  EXPECT_EQ(lightPathFromName("glsl"), -2);
}

}  // namespace
}  // namespace dravik
