/*
 * Builds the GLSL programs of the shader light path and looks up what a pass needs to drive them.
 * makeLightPrograms calls makeProgram once per kind of light; that has buildProgram compile and
 * link the text parts, then stores the uniform locations and ties the samplers to their texture
 * units. A failure travels up as a program name of 0, and one missing program empties the pair.
 * The GL is reached through the function pointers in GlCaps, so the context must be current.
 */
#include "render/light_programs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "render/gl_caps.h"
#include "shaders/cube_light_frag.h"
#include "shaders/light_common_glsl.h"
#include "shaders/light_vert.h"
#include "shaders/point_light_frag.h"

namespace dravik {

namespace {

// GLSL accepts nothing but comments and white space ahead of #version, so this stands first in
// both part lists of makeProgram.
constexpr const char* kVersionLine = "#version 110\n";

// The info log of a shader or program, through the matching query.
template <typename GetIv, typename GetLog>
std::string infoLog(GLuint object, GetIv getIv, GetLog getLog) {
  GLint length = 0;
  getIv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return {};
  // A driver's word on one shader, capped so a broken one cannot ask for much.
  const GLint capped = length < 65536 ? length : 65536;
  // The GL counts the terminator in the reported length but not in `written`. A length of 70000
  // gives capped 65536 and a buffer of 65537 bytes, and the clamps below keep the string inside
  // it.
  std::vector<char> text(static_cast<size_t>(capped) + 1, '\0');
  GLsizei written = 0;
  getLog(object, capped, &written, text.data());
  if (written < 0) written = 0;
  if (written > capped) written = capped;
  return std::string(text.data(), static_cast<size_t>(written));
}

GLuint compile(const GlCaps& caps, GLenum type, const char* const* parts, int count,
               const char* name, Log& log) {
  const GLuint shader = caps.glCreateShader(type);
  if (shader == 0) {
    log.text(std::string("light program ") + name + ": the GL made no shader object\n");
    return 0;
  }
  // With null lengths the GL reads each part up to its terminating zero and joins them in order as
  // one source.
  caps.glShaderSource(shader, count, parts, nullptr);
  caps.glCompileShader(shader);
  GLint compiled = 0;
  caps.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  // The log belongs to the shader object, so it has to be read before the delete.
  const std::string said = infoLog(shader, caps.glGetShaderiv, caps.glGetShaderInfoLog);
  log.text(std::string("light program ") + name +
           (type == GL_VERTEX_SHADER ? ": the vertex shader does not compile:\n"
                                     : ": the fragment shader does not compile:\n") +
           said + "\n");
  caps.glDeleteShader(shader);
  return 0;
}

int uniform(const GlCaps& caps, GLuint program, const char* name) {
  return caps.glGetUniformLocation(program, name);
}

// glUniform1i writes to the program in use, so `program` must be current here. A sampler the
// linker dropped has location -1 and is passed over.
void setSampler(const GlCaps& caps, GLuint program, const char* name, int unit) {
  const int location = uniform(caps, program, name);
  if (location >= 0) caps.glUniform1i(location, unit);
}

LightProgram makeProgram(const GlCaps& caps, const char* fragmentBody, const char* name,
                         Log& log) {
  const char* vertexParts[] = {kVersionLine, kShader_light_vert};
  // The shared text goes before the body because GLSL wants names declared ahead of their use.
  const char* fragmentParts[] = {kVersionLine, kShader_light_common_glsl, fragmentBody};
  LightProgram made;
  made.program = buildProgram(caps, vertexParts, 2, fragmentParts, 3, name, log);
  if (made.program == 0) return made;
  const GLuint p = made.program;
  made.specularColour = uniform(caps, p, "specularColour");
  made.specularPart = uniform(caps, p, "specularPart");
  made.sharpenTwice = uniform(caps, p, "sharpenTwice");
  made.diffusePart = uniform(caps, p, "diffusePart");
  made.sharpPart = uniform(caps, p, "sharpPart");
  made.blurredPart = uniform(caps, p, "blurredPart");
  // Sampler values are kept in the program object, so setting them once here lasts until it is
  // deleted. Going back to program 0 afterwards leaves the fixed-function pipeline in charge.
  caps.glUseProgram(p);
  setSampler(caps, p, "normalMap", kNormalMapUnit);
  setSampler(caps, p, "normalisation", kNormalisationUnit);
  setSampler(caps, p, "diffuseMap", kDiffuseMapUnit);
  setSampler(caps, p, "specularMap", kSpecularMapUnit);
  setSampler(caps, p, "sharpPicture", kSharpPictureUnit);
  setSampler(caps, p, "blurredPicture", kBlurredPictureUnit);
  caps.glUseProgram(0);
  return made;
}

}  // namespace

// The caller owns the returned program. The shader objects are deleted on each way out, whether or
// not the link succeeds.
unsigned buildProgram(const GlCaps& caps, const char* const* vertexParts, int vertexCount,
                      const char* const* fragmentParts, int fragmentCount, const char* name,
                      Log& log) {
  if (!caps.hasShaders) return 0;
  const GLuint vertex = compile(caps, GL_VERTEX_SHADER, vertexParts, vertexCount, name, log);
  if (vertex == 0) return 0;
  const GLuint fragment = compile(caps, GL_FRAGMENT_SHADER, fragmentParts, fragmentCount, name, log);
  if (fragment == 0) {
    caps.glDeleteShader(vertex);
    return 0;
  }
  GLuint program = caps.glCreateProgram();
  if (program != 0) {
    caps.glAttachShader(program, vertex);
    caps.glAttachShader(program, fragment);
    caps.glLinkProgram(program);
    GLint linked = 0;
    caps.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      const std::string said = infoLog(program, caps.glGetProgramiv, caps.glGetProgramInfoLog);
      log.text(std::string("light program ") + name + ": the program does not link:\n" + said +
               "\n");
      caps.glDeleteProgram(program);
      program = 0;
    }
  }
  // Attached shaders go with their program; the names are not needed any more.
  caps.glDeleteShader(vertex);
  caps.glDeleteShader(fragment);
  return program;
}

bool makeLightPrograms(const GlCaps& caps, LightPrograms& programs, Log& log) {
  releaseLightPrograms(caps, programs);
  if (!caps.hasShaders) return false;
  // Both are built even when the first fails, so one run logs the errors of both.
  programs.point = makeProgram(caps, kShader_point_light_frag, "point light", log);
  programs.cube = makeProgram(caps, kShader_cube_light_frag, "cube-map light", log);
  if (programs.ready()) return true;
  // Half a shader path is no path: both go.
  releaseLightPrograms(caps, programs);
  return false;
}

void releaseLightPrograms(const GlCaps& caps, LightPrograms& programs) {
  for (LightProgram* p : {&programs.point, &programs.cube}) {
    // The pointer is tested because makeLightPrograms releases before it looks at hasShaders.
    // Resetting the entry makes a second release do nothing.
    if (p->program != 0 && caps.glDeleteProgram) caps.glDeleteProgram(p->program);
    *p = LightProgram{};
  }
}

const char* lightVertexShaderText() { return kShader_light_vert; }
const char* pointLightFragmentText() { return kShader_point_light_frag; }
const char* cubeLightFragmentText() { return kShader_cube_light_frag; }
const char* lightCommonText() { return kShader_light_common_glsl; }

}  // namespace dravik
