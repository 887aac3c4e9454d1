// Capability detection against given extension strings, without a GL context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gl_caps.h"

namespace dravik {
namespace {

// Every name answers with a distinct dummy address and is recorded.
struct FakeGl {
  // Names in the order they were asked for, so a test can check the order of fetching as well as
  // the result.
  std::vector<std::string> fetched;
  int textureUnits = 4;
  int generalCombiners = 8;

  // The lambdas capture this, so the FakeGl must outlive the returned queries. They read the
  // limits when called, so a test may change textureUnits or generalCombiners beforehand.
  CapabilityQueries queries(bool swapControl = true) {
    CapabilityQueries q;
    q.getInteger = [this](GLenum pname) {
      if (pname == GL_MAX_TEXTURE_UNITS_ARB) return textureUnits;
      if (pname == GL_MAX_GENERAL_COMBINERS_NV) return generalCombiners;
      return -1;
    };
    q.procAddress = [this](const char* name) -> void* {
      fetched.push_back(name);
      // The name is recorded first, so the addresses run 0x1001, 0x1002 and so on. They are
      // non-null, which counts as found, but they point to no code and must not be called.
      return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + fetched.size()));
    };
    // Swap control is a separate yes or no here, because it is not looked up in the extension
    // string.
    q.hasSwapControl = swapControl;
    return q;
  }
};

// The closing blank does two jobs: it makes the last name count as present, and it lets tests
// append further names directly. The cube map extension is left out on purpose, since detection
// succeeds without it.
const char* kRequired =
    "GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_separate_specular_color ";

// A name matches only when a blank follows it. That blank is what tells GL_EXT_bgra from
// GL_EXT_bgra_more, and it means a list must end in one for its last name to be seen.
TEST(GlCapsTest, ExtensionNeedsTrailingBlank) {
  EXPECT_TRUE(hasExtension("GL_A GL_EXT_bgra GL_B ", "GL_EXT_bgra"));
  EXPECT_FALSE(hasExtension("GL_A GL_B GL_EXT_bgra", "GL_EXT_bgra"));
  // A longer name that starts with the wanted one is not a match.
  EXPECT_FALSE(hasExtension("GL_EXT_bgra_more ", "GL_EXT_bgra"));
  // A null list is answered as having no extensions.
  EXPECT_FALSE(hasExtension(nullptr, "GL_EXT_bgra"));
}

TEST(GlCapsTest, MissingRequiredExtensionsPrintInOrderWithOneClosingLine) {
  struct Case {
    const char* extensions;
    bool swapControl;
    const char* expected;
    bool ok;
  } cases[] = {
      {"GL_ARB_texture_cube_map GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine "
       "GL_EXT_separate_specular_color ",
       true, "", true},
      // bgra last without a blank counts as missing.
      {"GL_ARB_texture_cube_map GL_ARB_multitexture GL_EXT_texture_env_combine "
       "GL_EXT_separate_specular_color GL_EXT_bgra",
       true,
       "I require the GL_EXT_bgra OpenGL extension to work.\n"
       "\nExiting because required OpenGL extensions are not supported.\n",
       false},
      {"GL_EXT_bgra ", false,
       "I require the GL_ARB_multitexture OpenGL extension to work.\n"
       "I require the GL_EXT_texture_env_combine OpenGL extension to work.\n"
       "I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n"
       "I require the GL_EXT_separate_specular_color OpenGL extension to work.\n"
       "I require the WGL_EXT_swap_control OpenGL extension to work.\n"
       "\nExiting because required OpenGL extensions are not supported.\n",
       false},
      // A missing cube map only prints its bump-mapping line and does not fail.
      {kRequired, true, "I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n",
       true},
      {"GL_ARB_texture_cube_map GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine "
       "GL_EXT_separate_specular_color ",
       false,
       "I require the WGL_EXT_swap_control OpenGL extension to work.\n"
       "\nExiting because required OpenGL extensions are not supported.\n",
       false},
  };
  // Caps and messages are new for each case, so the text can be compared whole: a repeated closing
  // line or a changed order fails as surely as a missing line.
  for (const Case& c : cases) {
    FakeGl gl;
    GlCaps caps;
    std::string messages;
    bool ok = detectCapabilitiesFrom(c.extensions, gl.queries(c.swapControl), caps, messages);
    EXPECT_EQ(messages, c.expected) << c.extensions;
    EXPECT_EQ(ok, c.ok) << c.extensions;
  }
}

TEST(GlCapsTest, FlagsFollowTheirExtensions) {
  struct Case {
    std::string extra;
    // A pointer to member lets one loop check a different flag for each row. Two names may lead to
    // the same flag, as the EXT and ARB cube maps do.
    int GlCaps::*flag;
  } cases[] = {
      {"GL_EXT_texture_cube_map ", &GlCaps::hasCubeMap},
      {"GL_ARB_texture_cube_map ", &GlCaps::hasCubeMap},
      {"GL_NV_texture_env_combine4 ", &GlCaps::hasCombine4OrCrossbar},
      {"GL_ARB_texture_env_crossbar ", &GlCaps::hasCombine4OrCrossbar},
      {"GL_ARB_texture_env_combine ", &GlCaps::hasTexEnvCombine},
      {"GL_ARB_texture_env_dot3 ", &GlCaps::hasDot3},
      {"GL_NV_register_combiners ", &GlCaps::hasRegisterCombiners},
      {"GL_NV_depth_clamp ", &GlCaps::hasDepthClamp},
      {"GL_ARB_fragment_program ", &GlCaps::hasFragmentProgram},
      {"GL_EXT_stencil_wrap ", &GlCaps::hasStencilWrap},
      {"GL_EXT_stencil_two_side ", &GlCaps::hasStencilTwoSide},
      {"GL_ATI_separate_stencil ", &GlCaps::hasAtiSeparateStencil},
  };
  for (const Case& c : cases) {
    FakeGl gl;
    GlCaps without, with;
    std::string messages;
    // The two runs differ by the one extra extension, so a change in the flag can come from
    // nothing else. The messages are collected but not compared here.
    detectCapabilitiesFrom(kRequired, gl.queries(), without, messages);
    detectCapabilitiesFrom((kRequired + c.extra).c_str(), gl.queries(), with, messages);
    EXPECT_EQ(without.*c.flag, 0) << c.extra;
    EXPECT_EQ(with.*c.flag, 1) << c.extra;
  }
}

TEST(GlCapsTest, LimitsAndEntryPointsAreFetchedOnlyWithTheirExtensions) {
  FakeGl gl;
  // 3 and 2 differ from the fake's defaults of 4 and 8, so a match further down shows that the
  // values set here were passed through.
  gl.textureUnits = 3;
  gl.generalCombiners = 2;
  GlCaps caps;
  std::string messages;
  detectCapabilitiesFrom("GL_EXT_bgra GL_EXT_texture_env_combine ", gl.queries(), caps, messages);
  // The fake would answer 3 units and 2 combiners, but neither extension is listed, so both limits
  // must stay 0.
  EXPECT_EQ(caps.hasMultitexture, 0);
  EXPECT_EQ(caps.maxTextureUnits, 0);
  EXPECT_EQ(caps.maxGeneralCombiners, 0);
  EXPECT_EQ(caps.glStencilOpSeparateATI, nullptr);

  FakeGl full;
  full.textureUnits = 3;
  full.generalCombiners = 2;
  GlCaps all;
  // The joined string is a temporary that lasts until the end of this statement. Its characters
  // are valid during the call, and nothing may rely on the pointer afterwards.
  detectCapabilitiesFrom((std::string(kRequired) +
                          "GL_NV_register_combiners GL_EXT_stencil_two_side "
                          "GL_ATI_separate_stencil GL_ARB_fragment_program ")
                             .c_str(),
                         full.queries(), all, messages);
  EXPECT_EQ(all.hasMultitexture, 1);
  EXPECT_EQ(all.maxTextureUnits, 3);
  EXPECT_EQ(all.maxGeneralCombiners, 2);
  // One pointer is sampled from each extension's group: multitexture, register combiners,
  // two-sided stencil, ATI separate stencil and fragment programs.
  EXPECT_NE(all.glActiveTextureARB, nullptr);
  EXPECT_NE(all.glCombinerOutputNV, nullptr);
  EXPECT_NE(all.glActiveStencilFaceEXT, nullptr);
  EXPECT_NE(all.glStencilFuncSeparateATI, nullptr);
  EXPECT_NE(all.glGetProgramivARB, nullptr);
  // The multitexture group comes first, in its fixed order.
  ASSERT_GE(full.fetched.size(), 6u);
  // Positions 0, 4 and 5 are pinned, so adding, dropping or moving a fetch ahead of them breaks
  // this test.
  EXPECT_EQ(full.fetched[0], "glMultiTexCoord2iARB");
  EXPECT_EQ(full.fetched[4], "glActiveTextureARB");
  EXPECT_EQ(full.fetched[5], "glClientActiveTextureARB");
}

TEST(GlCapsTest, MissingEntryPointClearsItsFeature) {
  GlCaps caps;
  std::string messages;
  CapabilityQueries q;
  // Reports 4 for whatever is asked, so a low limit cannot be the reason for the cleared flags
  // below.
  q.getInteger = [](GLenum) { return 4; };
  // Stands for a driver that lists an extension but cannot supply its functions. The flag must
  // then end at 0, or callers would go through null pointers.
  q.procAddress = [](const char*) -> void* { return nullptr; };
  q.hasSwapControl = true;
  detectCapabilitiesFrom((std::string(kRequired) + "GL_EXT_stencil_two_side ").c_str(), q, caps,
                         messages);
  EXPECT_EQ(caps.hasMultitexture, 0);
  EXPECT_EQ(caps.hasStencilTwoSide, 0);
}

TEST(GlCapsTest, HardwareWarningConditions) {
  struct Case {
    // The warning is due when dot3 is missing or there are fewer than two texture units. One unit
    // with dot3 warns, as do two units without it; dot3 with two units is the smallest set that
    // does not.
    int dot3, units;
    bool warn;
  } cases[] = {{1, 1, true}, {0, 2, true}, {1, 2, false}, {1, 4, false}, {0, 0, true}};
  for (const Case& c : cases) {
    GlCaps caps;
    caps.hasDot3 = c.dot3;
    caps.maxTextureUnits = c.units;
    EXPECT_EQ(needsHardwareWarning(caps), c.warn) << c.dot3 << " " << c.units;
  }
}

TEST(GlCapsTest, F6TwiceRestoresDot3) {
  for (int start : {0, 1}) {
    GlCaps caps;
    // The toggle flips the flag from either state without looking at extensions: from 0 it goes to
    // 1 and back to 0, from 1 to 0 and back to 1.
    caps.hasDot3 = start;
    toggleDot3(caps);
    EXPECT_EQ(caps.hasDot3, 1 - start);
    toggleDot3(caps);
    EXPECT_EQ(caps.hasDot3, start);
  }
}

}  // namespace
}  // namespace dravik
