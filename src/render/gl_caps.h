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
};

// True when `extensions` contains `name` followed by one blank. A name that stands last without a
// trailing blank counts as missing. A null string has no extensions.
bool hasExtension(const char* extensions, const char* name);

// What detection needs from the GL besides the extension string.
struct CapabilityQueries {
  std::function<int(GLenum pname)> getInteger;           // glGetIntegerv of one value
  std::function<void*(const char* name)> procAddress;    // entry point lookup
  bool hasSwapControl = false;                           // the platform's swap interval control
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

// Appends the limits and the extension string to the debug log, then clears hasFragmentProgram.
void reportCapabilities(GlCaps& caps);

// True when the hardware warning is due: no dot3 or fewer than two texture units.
bool needsHardwareWarning(const GlCaps& caps);

// Colour-depth check and hardware warning. Returns false when the display is below 32 bits per
// pixel: the box has been shown and the program must end with exit code 0.
bool checkDisplay(const GlCaps& caps, Platform& platform);

// F6: switches between the per-pixel bump paths and the per-vertex fallback.
void toggleDot3(GlCaps& caps);

}  // namespace dravik
