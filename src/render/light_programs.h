// The shading-language programs of the shader light path: one per kind of light (point light,
// cube-map light), each drawing a light's whole contribution to a mesh in one additive pass. Their
// arithmetic is the three-unit texture-environment path's, stage by stage (shaders/*.frag).
//
// Made once per context after capability detection, when the GL offers shading-language
// programs; deleted at shutdown while the context is still current. A shader that does not
// compile or a program that does not link is logged with the GL's info log and left out: the
// passes then take the texture-environment path.
#pragma once

namespace dravik {

class Log;
struct GlCaps;

// Where each program reads its uniforms (-1 where the GL dropped one that was not used).
struct LightProgram {
  unsigned program = 0;
  int specularColour = -1;
  int specularPart = -1;
  int sharpenTwice = -1;
  int diffusePart = -1;
  int sharpPart = -1;      // cube-map light only
  int blurredPart = -1;    // cube-map light only
};

struct LightPrograms {
  LightProgram point;
  LightProgram cube;
  bool ready() const { return point.program != 0 && cube.program != 0; }
};

// Texture units the programs sample.
inline constexpr int kNormalMapUnit = 0;
inline constexpr int kNormalisationUnit = 1;
inline constexpr int kDiffuseMapUnit = 2;
inline constexpr int kSpecularMapUnit = 3;
inline constexpr int kSharpPictureUnit = 4;
inline constexpr int kBlurredPictureUnit = 5;

// Compiles and links both programs when caps.hasShaders is set. Returns whether both are ready;
// on a failure `log` holds the GL's info log and no program is kept.
bool makeLightPrograms(const GlCaps& caps, LightPrograms& programs, Log& log);

// Deletes the programs (the context must be current) and forgets their names.
void releaseLightPrograms(const GlCaps& caps, LightPrograms& programs);

// The texts the programs are built from, for a driver to compile on its own (tests).
const char* lightVertexShaderText();
const char* pointLightFragmentText();  // without the shared part and the version line
const char* cubeLightFragmentText();
const char* lightCommonText();

// Compiles one program from a vertex and a fragment text (each given as the version line, then
// the parts in order); returns 0, after saying in `log` what the GL said, when either fails.
unsigned buildProgram(const GlCaps& caps, const char* const* vertexParts, int vertexCount,
                      const char* const* fragmentParts, int fragmentCount, const char* name,
                      Log& log);

}  // namespace dravik
