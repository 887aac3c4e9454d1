// GL capabilities: which extensions the driver offers, a few limits, and the extension entry
// points the passes call.
//
// Detection runs once after the context exists; every pass then decides what it draws from
// GlCaps alone. The detection logic works on a given extension string and two query callbacks,
// so it can be exercised without a context; detectCapabilities wires it to the current context.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string>
#include <vector>

namespace dravik {

class Log;

class Platform;

struct GlCaps {
  // Flags are 0 or 1.
  int hasSeparateSpecular = 0;
  int hasCubeMap = 0;
  int hasTexEnvCombine = 0;
  int hasDot3 = 0;  // flipped at run time by F6
  int hasCombine4OrCrossbar = 0;
  int hasRegisterCombiners = 0;
  int maxGeneralCombiners = 0;
  int hasDepthClamp = 0;
  int hasFragmentProgram = 0;  // only for the start-up report; cleared after it
  int hasStencilWrap = 0;
  int hasStencilTwoSide = 0;
  int hasAtiSeparateStencil = 0;
  int hasMultitexture = 0;
  int maxTextureUnits = 0;
  // Shading-language programs: GL 2.0, or GL_ARB_shader_objects with the vertex and fragment
  // shader extensions. The entry points below are fetched under their GL 2.0 names, or the ARB
  // ones (whose signatures are the same where GLhandleARB is an unsigned int).
  int hasShaders = 0;

  // Entry points, meaningful only while the flag guarding their group is set.
  // Multitexture.
  PFNGLMULTITEXCOORD2IARBPROC glMultiTexCoord2iARB = nullptr;
  PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB = nullptr;
  PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB = nullptr;
  PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB = nullptr;
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
  // NV register combiners.
  PFNGLCOMBINERPARAMETERFVNVPROC glCombinerParameterfvNV = nullptr;
  PFNGLCOMBINERPARAMETERIVNVPROC glCombinerParameterivNV = nullptr;
  PFNGLCOMBINERPARAMETERFNVPROC glCombinerParameterfNV = nullptr;
  PFNGLCOMBINERPARAMETERINVPROC glCombinerParameteriNV = nullptr;
  PFNGLCOMBINERINPUTNVPROC glCombinerInputNV = nullptr;
  PFNGLCOMBINEROUTPUTNVPROC glCombinerOutputNV = nullptr;
  PFNGLFINALCOMBINERINPUTNVPROC glFinalCombinerInputNV = nullptr;
  PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC glGetCombinerInputParameterfvNV = nullptr;
  PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC glGetCombinerInputParameterivNV = nullptr;
  PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC glGetCombinerOutputParameterfvNV = nullptr;
  PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC glGetCombinerOutputParameterivNV = nullptr;
  PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC glGetFinalCombinerInputParameterfvNV = nullptr;
  PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC glGetFinalCombinerInputParameterivNV = nullptr;
  // ARB fragment program (only glGetProgramivARB is called, for the report).
  PFNGLPROGRAMSTRINGARBPROC glProgramStringARB = nullptr;
  PFNGLBINDPROGRAMARBPROC glBindProgramARB = nullptr;
  PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB = nullptr;
  PFNGLGENPROGRAMSARBPROC glGenProgramsARB = nullptr;
  PFNGLPROGRAMENVPARAMETER4DARBPROC glProgramEnvParameter4dARB = nullptr;
  PFNGLPROGRAMENVPARAMETER4DVARBPROC glProgramEnvParameter4dvARB = nullptr;
  PFNGLPROGRAMENVPARAMETER4FARBPROC glProgramEnvParameter4fARB = nullptr;
  PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4DARBPROC glProgramLocalParameter4dARB = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4DVARBPROC glProgramLocalParameter4dvARB = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4FARBPROC glProgramLocalParameter4fARB = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4FVARBPROC glProgramLocalParameter4fvARB = nullptr;
  PFNGLGETPROGRAMENVPARAMETERDVARBPROC glGetProgramEnvParameterdvARB = nullptr;
  PFNGLGETPROGRAMENVPARAMETERFVARBPROC glGetProgramEnvParameterfvARB = nullptr;
  PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC glGetProgramLocalParameterdvARB = nullptr;
  PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC glGetProgramLocalParameterfvARB = nullptr;
  PFNGLGETPROGRAMIVARBPROC glGetProgramivARB = nullptr;
  PFNGLGETPROGRAMSTRINGARBPROC glGetProgramStringARB = nullptr;
  PFNGLISPROGRAMARBPROC glIsProgramARB = nullptr;
  // Two-sided stencil (EXT) and separate stencil (ATI).
  PFNGLACTIVESTENCILFACEEXTPROC glActiveStencilFaceEXT = nullptr;
  PFNGLSTENCILOPSEPARATEATIPROC glStencilOpSeparateATI = nullptr;
  PFNGLSTENCILFUNCSEPARATEATIPROC glStencilFuncSeparateATI = nullptr;
  // Shading-language programs.
  PFNGLCREATESHADERPROC glCreateShader = nullptr;
  PFNGLSHADERSOURCEPROC glShaderSource = nullptr;
  PFNGLCOMPILESHADERPROC glCompileShader = nullptr;
  PFNGLGETSHADERIVPROC glGetShaderiv = nullptr;
  PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog = nullptr;
  PFNGLDELETESHADERPROC glDeleteShader = nullptr;
  PFNGLCREATEPROGRAMPROC glCreateProgram = nullptr;
  PFNGLATTACHSHADERPROC glAttachShader = nullptr;
  PFNGLLINKPROGRAMPROC glLinkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC glGetProgramiv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog = nullptr;
  PFNGLDELETEPROGRAMPROC glDeleteProgram = nullptr;
  PFNGLUSEPROGRAMPROC glUseProgram = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation = nullptr;
  PFNGLUNIFORM1IPROC glUniform1i = nullptr;
  PFNGLUNIFORM1FPROC glUniform1f = nullptr;
  PFNGLUNIFORM4FPROC glUniform4f = nullptr;
};

// True when `extensions` contains `name` followed by one blank. A name that stands last without a
// trailing blank counts as missing. A null string has no extensions.
bool hasExtension(const char* extensions, const char* name);

// What detection needs from the GL besides the extension string.
struct CapabilityQueries {
  std::function<int(GLenum pname)> getInteger;           // glGetIntegerv of one value
  std::function<void*(const char* name)> procAddress;    // entry point lookup
  bool hasSwapControl = false;                           // the platform's swap interval control
  const char* version = nullptr;                         // GL_VERSION; none: below 2.0
};

// Makes detection see less than the driver offers, to look at the weaker lighting and shadow
// paths on a capable driver.
struct CapabilityLimits {
  int maxTextureUnits = -1;                     // caps the detected count when 0 or more
  std::vector<std::string> disabledExtensions;  // detected as if the extension string lacked them
};

// The extension string without the names in `disabled` (whole names only).
std::string withoutExtensions(const char* extensions, const std::vector<std::string>& disabled);

// Fills `caps` from the extension string, appends the missing-extension lines to `messages` in
// the order the checks run, and fetches the entry points. Returns false when a required
// extension is missing (start-up goes on regardless; every pass is guarded by the flags).
bool detectCapabilitiesFrom(const char* extensions, const CapabilityQueries& queries,
                            GlCaps& caps, std::string& messages,
                            const CapabilityLimits& limits = {});

// Detection on the current context: the messages go to standard output.
bool detectCapabilities(GlCaps& caps, Platform& platform, const CapabilityLimits& limits = {});

// Appends the limits and the extension string to `log`, then clears hasFragmentProgram.
void reportCapabilities(GlCaps& caps, Log& log);

// True when the hardware warning is due: no dot3 or fewer than two texture units.
bool needsHardwareWarning(const GlCaps& caps);

// Colour-depth check and hardware warning. Returns false when the display is below 32 bits per
// pixel: the box has been shown and the program must end with exit code 0.
bool checkDisplay(const GlCaps& caps, Platform& platform);

// F6: switches between the per-pixel bump paths and the per-vertex fallback.
void toggleDot3(GlCaps& caps);

// The extensions that make up shading-language programs; naming one of them among the disabled
// extensions turns the programs off, also where the GL version alone would offer them.
inline constexpr const char* kShaderExtensions[] = {
    "GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader"};

// True when a GL_VERSION string ("major.minor...", possibly after a prefix such as
// "OpenGL ES ") says 2.0 or later.
bool versionAtLeast2(const char* version);

}  // namespace dravik
