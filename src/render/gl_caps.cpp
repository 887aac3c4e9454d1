/*
 * Works out what the current OpenGL driver can do and records it in a GlCaps as flags, limits and
 * function pointers. detectCapabilities wraps the live GL and platform in a CapabilityQueries, and
 * detectCapabilitiesFrom decides from that and the extension string alone, so it can be fed
 * made-up answers. Flags come first, because they choose which entry points are fetched; a flag is
 * then cleared again if pointers it depends on came back null. Detection needs a current GL
 * context and has to run before reportCapabilities, checkDisplay and toggleDot3, which work on the
 * filled GlCaps.
 */
#include "render/gl_caps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "platform/platform.h"

namespace dravik {

namespace {

constexpr const char* kClosingLine =
    "\nExiting because required OpenGL extensions are not supported.\n";

constexpr const char* kHardwareWarning =
    "This application was designed for graphics hardware with certain capabilities, the "
    "detected capabilities on this machine are lower than that. The application will continue, "
    "but the rendered image will not look as good as it was intended to.";

std::string requireMessage(const char* name) {
  return std::string("I require the ") + name + " OpenGL extension to work.\n";
}

// Without a procAddress callback the target becomes null rather than keeping an old value, so the
// checks at the end of fetchEntryPoints treat it like a function the driver lacks.
template <typename Fn>
void fetch(const CapabilityQueries& queries, Fn& target, const char* name) {
  target = reinterpret_cast<Fn>(queries.procAddress ? queries.procAddress(name) : nullptr);
}

// GL 2.0 names when the version offers them, else the ARB ones of the extensions.
void fetchShaderEntryPoints(const CapabilityQueries& q, GlCaps& c) {
  const bool core = versionAtLeast2(q.version);
  // Each pointer is chosen by itself. With version "1.5" only the ARB name is asked for; with
  // "2.1" the core name is tried first and the ARB name only if that gave null.
  auto pick = [&](auto& target, const char* coreName, const char* arbName) {
    fetch(q, target, core ? coreName : arbName);
    if (!target && core) fetch(q, target, arbName);
  };
  pick(c.glCreateShader, "glCreateShader", "glCreateShaderObjectARB");
  pick(c.glShaderSource, "glShaderSource", "glShaderSourceARB");
  pick(c.glCompileShader, "glCompileShader", "glCompileShaderARB");
  // The ARB extension has one object type for shaders and programs, so its parameter, info log and
  // delete functions each appear twice in this list, once for each core counterpart.
  pick(c.glGetShaderiv, "glGetShaderiv", "glGetObjectParameterivARB");
  pick(c.glGetShaderInfoLog, "glGetShaderInfoLog", "glGetInfoLogARB");
  pick(c.glDeleteShader, "glDeleteShader", "glDeleteObjectARB");
  pick(c.glCreateProgram, "glCreateProgram", "glCreateProgramObjectARB");
  pick(c.glAttachShader, "glAttachShader", "glAttachObjectARB");
  pick(c.glLinkProgram, "glLinkProgram", "glLinkProgramARB");
  pick(c.glGetProgramiv, "glGetProgramiv", "glGetObjectParameterivARB");
  pick(c.glGetProgramInfoLog, "glGetProgramInfoLog", "glGetInfoLogARB");
  pick(c.glDeleteProgram, "glDeleteProgram", "glDeleteObjectARB");
  pick(c.glUseProgram, "glUseProgram", "glUseProgramObjectARB");
  pick(c.glGetUniformLocation, "glGetUniformLocation", "glGetUniformLocationARB");
  pick(c.glUniform1i, "glUniform1i", "glUniform1iARB");
  pick(c.glUniform1f, "glUniform1f", "glUniform1fARB");
  pick(c.glUniform4f, "glUniform4f", "glUniform4fARB");
}

// Reads the flags that detectCapabilitiesFrom has just set, so it must run after them. Pointers of
// a feature whose flag is clear are not written at all.
void fetchEntryPoints(const CapabilityQueries& q, GlCaps& c) {
  fetch(q, c.glMultiTexCoord2iARB, "glMultiTexCoord2iARB");
  fetch(q, c.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
  fetch(q, c.glMultiTexCoord3fARB, "glMultiTexCoord3fARB");
  fetch(q, c.glMultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
  fetch(q, c.glActiveTextureARB, "glActiveTextureARB");
  fetch(q, c.glClientActiveTextureARB, "glClientActiveTextureARB");

  if (c.hasRegisterCombiners) {
    // Asked only when the extension is present, since the enum is unknown to other drivers and
    // would raise a GL error there.
    c.maxGeneralCombiners = q.getInteger ? q.getInteger(GL_MAX_GENERAL_COMBINERS_NV) : 0;
    fetch(q, c.glCombinerParameterfvNV, "glCombinerParameterfvNV");
    fetch(q, c.glCombinerParameterivNV, "glCombinerParameterivNV");
    fetch(q, c.glCombinerParameterfNV, "glCombinerParameterfNV");
    fetch(q, c.glCombinerParameteriNV, "glCombinerParameteriNV");
    fetch(q, c.glCombinerInputNV, "glCombinerInputNV");
    fetch(q, c.glCombinerOutputNV, "glCombinerOutputNV");
    fetch(q, c.glFinalCombinerInputNV, "glFinalCombinerInputNV");
    fetch(q, c.glGetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV");
    fetch(q, c.glGetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV");
    fetch(q, c.glGetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV");
    fetch(q, c.glGetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV");
    fetch(q, c.glGetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV");
    fetch(q, c.glGetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV");
  }

  if (c.hasFragmentProgram) {
    fetch(q, c.glProgramStringARB, "glProgramStringARB");
    fetch(q, c.glBindProgramARB, "glBindProgramARB");
    fetch(q, c.glDeleteProgramsARB, "glDeleteProgramsARB");
    fetch(q, c.glGenProgramsARB, "glGenProgramsARB");
    fetch(q, c.glProgramEnvParameter4dARB, "glProgramEnvParameter4dARB");
    fetch(q, c.glProgramEnvParameter4dvARB, "glProgramEnvParameter4dvARB");
    fetch(q, c.glProgramEnvParameter4fARB, "glProgramEnvParameter4fARB");
    fetch(q, c.glProgramEnvParameter4fvARB, "glProgramEnvParameter4fvARB");
    fetch(q, c.glProgramLocalParameter4dARB, "glProgramLocalParameter4dARB");
    fetch(q, c.glProgramLocalParameter4dvARB, "glProgramLocalParameter4dvARB");
    fetch(q, c.glProgramLocalParameter4fARB, "glProgramLocalParameter4fARB");
    fetch(q, c.glProgramLocalParameter4fvARB, "glProgramLocalParameter4fvARB");
    fetch(q, c.glGetProgramEnvParameterdvARB, "glGetProgramEnvParameterdvARB");
    fetch(q, c.glGetProgramEnvParameterfvARB, "glGetProgramEnvParameterfvARB");
    fetch(q, c.glGetProgramLocalParameterdvARB, "glGetProgramLocalParameterdvARB");
    fetch(q, c.glGetProgramLocalParameterfvARB, "glGetProgramLocalParameterfvARB");
    fetch(q, c.glGetProgramivARB, "glGetProgramivARB");
    fetch(q, c.glGetProgramStringARB, "glGetProgramStringARB");
    fetch(q, c.glIsProgramARB, "glIsProgramARB");
  }

  if (c.hasStencilTwoSide) fetch(q, c.glActiveStencilFaceEXT, "glActiveStencilFaceEXT");
  if (c.hasAtiSeparateStencil) {
    fetch(q, c.glStencilOpSeparateATI, "glStencilOpSeparateATI");
    fetch(q, c.glStencilFuncSeparateATI, "glStencilFuncSeparateATI");
  }

  if (c.hasShaders) fetchShaderEntryPoints(q, c);

  // Without the entry points the features cannot be used, whatever the string says.
  if (!c.glActiveTextureARB || !c.glClientActiveTextureARB) {
    // The unit count goes to 0 along with the flag, which also makes needsHardwareWarning return
    // true.
    c.hasMultitexture = 0;
    c.maxTextureUnits = 0;
  }
  if (c.hasStencilTwoSide && !c.glActiveStencilFaceEXT) c.hasStencilTwoSide = 0;
  if (c.hasAtiSeparateStencil && (!c.glStencilOpSeparateATI || !c.glStencilFuncSeparateATI))
    c.hasAtiSeparateStencil = 0;
  // The flag vouches for these five pointers only. The other combiner functions, such as the glGet
  // ones, may still be null while it is set.
  if (c.hasRegisterCombiners &&
      (!c.glCombinerParameterfvNV || !c.glCombinerParameteriNV || !c.glCombinerInputNV ||
       !c.glCombinerOutputNV || !c.glFinalCombinerInputNV)) {
    c.hasRegisterCombiners = 0;
    c.maxGeneralCombiners = 0;
  }
  // glGetProgramivARB is the one fragment program function called in this file, by
  // reportCapabilities; the other pointers are not covered by the flag.
  if (c.hasFragmentProgram && !c.glGetProgramivARB) c.hasFragmentProgram = 0;
  // All the pointers fetched by fetchShaderEntryPoints must be there. A function added to that
  // list needs a test here too, or hasShaders could be set while it is null.
  if (c.hasShaders &&
      (!c.glCreateShader || !c.glShaderSource || !c.glCompileShader || !c.glGetShaderiv ||
       !c.glGetShaderInfoLog || !c.glDeleteShader || !c.glCreateProgram || !c.glAttachShader ||
       !c.glLinkProgram || !c.glGetProgramiv || !c.glGetProgramInfoLog || !c.glDeleteProgram ||
       !c.glUseProgram || !c.glGetUniformLocation || !c.glUniform1i || !c.glUniform1f ||
       !c.glUniform4f))
    c.hasShaders = 0;
}

}  // namespace

// Skips to the first digit, reads the major number and requires a dot after it. "2.1.0" gives
// major 2 and true, "1.5" gives 1 and false, and a text without digits, or "3" with no dot, gives
// false.
bool versionAtLeast2(const char* version) {
  if (!version) return false;
  const char* p = version;
  while (*p && !(*p >= '0' && *p <= '9')) ++p;
  int major = 0;
  // At most four digits are read, so major cannot overflow. For "12345.0" the loop stops in front
  // of the 5, which is not a dot, and the result is false.
  int digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 4) major = major * 10 + (*p++ - '0'), ++digits;
  return digits > 0 && *p == '.' && major >= 2;
}

bool hasExtension(const char* extensions, const char* name) {
  if (!extensions || !name) return false;
  // The added space keeps a name from matching the start of a longer one: "GL_EXT_bgra " is not
  // found in "GL_EXT_bgra_more ". A match therefore depends on the separator that
  // withoutExtensions keeps after each name.
  std::string wanted = std::string(name) + " ";
  return std::strstr(extensions, wanted.c_str()) != nullptr;
}

// Copies the list name by name, leaving out those that equal a disabled entry in full. With B
// disabled, "A B C " becomes "A C ". A null list gives an empty string.
std::string withoutExtensions(const char* extensions, const std::vector<std::string>& disabled) {
  std::string kept;
  if (!extensions) return kept;
  const char* p = extensions;
  while (*p) {
    const char* end = std::strchr(p, ' ');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const std::string_view name(p, length);
    const bool drop = std::any_of(disabled.begin(), disabled.end(),
                                  [&](const std::string& d) { return d == name; });
    // The separator is kept or dropped together with its name, so the names that remain are still
    // delimited the way hasExtension expects.
    if (!drop) kept.append(p, length + (end ? 1 : 0));
    p += length + (end ? 1 : 0);
  }
  return kept;
}

// Returns false if a required feature is missing, yet still goes through all the checks, so one
// run reports everything that is lacking. Text is appended to messages, which is not cleared
// first.
bool detectCapabilitiesFrom(const char* extensionString, const CapabilityQueries& queries,
                            GlCaps& caps, std::string& messages, const CapabilityLimits& limits) {
  const std::string filtered = withoutExtensions(extensionString, limits.disabledExtensions);
  // Points into filtered, which must therefore live as long as the has lambda is used.
  const char* extensions = extensionString ? filtered.c_str() : nullptr;
  auto has = [&](const char* name) { return hasExtension(extensions, name) ? 1 : 0; };

  caps.hasSeparateSpecular = has("GL_EXT_separate_specular_color");
  caps.hasCubeMap = has("GL_ARB_texture_cube_map");
  caps.hasTexEnvCombine = has("GL_ARB_texture_env_combine");
  caps.hasDot3 = has("GL_ARB_texture_env_dot3");
  caps.hasCombine4OrCrossbar =
      (has("GL_NV_texture_env_combine4") || has("GL_ARB_texture_env_crossbar")) ? 1 : 0;
  caps.hasRegisterCombiners = has("GL_NV_register_combiners");
  caps.hasDepthClamp = has("GL_NV_depth_clamp");
  caps.hasFragmentProgram = has("GL_ARB_fragment_program");
  caps.hasStencilWrap = has("GL_EXT_stencil_wrap");
  caps.hasStencilTwoSide = has("GL_EXT_stencil_two_side");
  caps.hasAtiSeparateStencil = has("GL_ATI_separate_stencil");
  // Shaders count as present through the extensions or through a GL version of 2 or more.
  // Disabling a name only removes it from the string, so a "2.1" driver would still qualify by
  // version; shaderExtensionDisabled closes that route and hasShaders becomes 0.
  bool shaderExtensions = true, shaderExtensionDisabled = false;
  for (const char* name : kShaderExtensions) {
    shaderExtensions = shaderExtensions && has(name);
    shaderExtensionDisabled =
        shaderExtensionDisabled || std::find(limits.disabledExtensions.begin(),
                                             limits.disabledExtensions.end(),
                                             name) != limits.disabledExtensions.end();
  }
  caps.hasShaders =
      (shaderExtensions || (versionAtLeast2(queries.version) && !shaderExtensionDisabled)) ? 1
                                                                                          : 0;

  bool ok = true;
  if (!has("GL_EXT_bgra")) {
    messages += requireMessage("GL_EXT_bgra");
    ok = false;
  }
  if (has("GL_ARB_multitexture")) {
    caps.hasMultitexture = 1;
    caps.maxTextureUnits = queries.getInteger ? queries.getInteger(GL_MAX_TEXTURE_UNITS_ARB) : 0;
    // A negative limit means no limit, and a limit can only lower the count: with 8 units, a limit
    // of 2 gives 2, while 16 or -1 leaves 8.
    if (limits.maxTextureUnits >= 0)
      caps.maxTextureUnits = std::min(caps.maxTextureUnits, limits.maxTextureUnits);
  } else {
    messages += requireMessage("GL_ARB_multitexture");
    ok = false;
  }
  if (!has("GL_EXT_texture_env_combine")) {
    messages += requireMessage("GL_EXT_texture_env_combine");
    ok = false;
  }

  // The EXT name is accepted as well, widening the ARB-only result above. Lacking both adds a
  // message but leaves ok alone, because only bump mapping is lost.
  if (has("GL_EXT_texture_cube_map") || has("GL_ARB_texture_cube_map"))
    caps.hasCubeMap = 1;
  else
    messages += "I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n";

  if (!has("GL_EXT_separate_specular_color")) {
    messages += requireMessage("GL_EXT_separate_specular_color");
    ok = false;
  }

  // Swap control is reported by the platform, not looked up in the GL string. The two branches
  // make sure the closing line is added once, after the last requirement, and not when the cube
  // map message stands alone.
  if (!queries.hasSwapControl) {
    messages += requireMessage("WGL_EXT_swap_control");
    messages += kClosingLine;
    ok = false;
  } else if (!ok) {
    messages += kClosingLine;
  }

  // Comes last because it needs the final flags. The result is already settled: a missing entry
  // point can clear a flag here but does not change ok.
  fetchEntryPoints(queries, caps);
  return ok;
}

bool detectCapabilities(GlCaps& caps, Platform& platform, const CapabilityLimits& limits) {
  CapabilityQueries queries;
  queries.getInteger = [](GLenum pname) {
    // A failed glGetIntegerv writes nothing, so the start value makes the answer 0 instead of
    // garbage.
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return static_cast<int>(value);
  };
  queries.procAddress = [&platform](const char* name) { return platform.glProcAddress(name); };
  queries.hasSwapControl = platform.hasSwapControl();
  queries.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));

  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  std::string messages;
  bool ok = detectCapabilitiesFrom(reinterpret_cast<const char*>(extensions), queries, caps,
                                   messages, limits);
  if (!messages.empty()) {
    std::fputs(messages.c_str(), stdout);
    std::fflush(stdout);
  }
  return ok;
}

// Logs the limits and the driver's own extension list, which still includes names disabled through
// CapabilityLimits.
void reportCapabilities(GlCaps& caps, Log& log) {
  log.text("\nMax. Texture Units: " + std::to_string(caps.maxTextureUnits) + "\n");
  if (caps.hasRegisterCombiners)
    log.text("Max. General Combiners (NV): " + std::to_string(caps.maxGeneralCombiners) + "\n\n");
  if (caps.hasFragmentProgram && caps.glGetProgramivARB) {
    auto line = [&log](const char* label, GLint value) {
      log.text(label + std::to_string(value) + "\n");
    };
    GLint value = 0;
    glGetIntegerv(GL_MAX_PROGRAM_MATRICES_ARB, &value);
    line("MAX_PROGRAM_MATRICES_ARB: ", value);
    // Reset before each query, so that a failing one logs 0 and not the previous limit.
    value = 0;
    caps.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, &value);
    line("MAX_PROGRAM_ALU_INSTRUCTIONS_ARB: ", value);
    value = 0;
    caps.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, &value);
    line("MAX_PROGRAM_TEX_INSTRUCTIONS_ARB: ", value);
    value = 0;
    caps.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, &value);
    line("MAX_PROGRAM_TEX_INDIRECTIONS_ARB: ", value);
    log.text("\n");
  }
  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  log.text(std::string(extensions ? reinterpret_cast<const char*>(extensions) : "") + "\n");
  // This is why caps is not const. After the report the fragment program flag is off though its
  // pointers stay set, and a second call would leave those limits out.
  caps.hasFragmentProgram = 0;
}

// Two units are the minimum: a driver with dot3 and 2 units passes, one with a single unit or
// without dot3 gets the warning.
bool needsHardwareWarning(const GlCaps& caps) {
  return caps.hasDot3 == 0 || caps.maxTextureUnits < 2;
}

// Too low a colour depth is the only ground for refusal, and it returns before the hardware
// warning can appear. The warning itself still lets the program go on.
bool checkDisplay(const GlCaps& caps, Platform& platform) {
  if (platform.colorDepth() < 32) {
    platform.messageBox("Please switch your display to 32-bit color mode.", "Color Depth Error");
    return false;
  }
  if (needsHardwareWarning(caps)) platform.messageBox(kHardwareWarning, "Hardware Capabilities");
  return true;
}

// Flips only the flag, without asking the driver again. needsHardwareWarning reads the same flag,
// so its answer can change after a toggle.
void toggleDot3(GlCaps& caps) { caps.hasDot3 = caps.hasDot3 ? 0 : 1; }

}  // namespace dravik
