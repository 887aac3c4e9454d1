/*
 * Decides which lighting path can run and trims the capabilities to match. Paths are ordered from
 * shader down to vertex, and the vertex path needs no capability, which is what ends the searches
 * here.
 */
#include "render/light_path.h"

#include "scene/viewer_state.h"

namespace dravik {

namespace {

bool bump(const GlCaps& caps) { return caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture; }

}  // namespace

bool lightPathRuns(const GlCaps& caps, bool programsReady, int path) {
  switch (path) {
    // A limit set on the texture units (--max-texture-units) narrows it as it does the texture
    // environment.
    case LightPathShader:
      return caps.hasShaders && programsReady && bump(caps) && caps.maxTextureUnits >= 4;
    case LightPathCombiners: return caps.hasRegisterCombiners && bump(caps);
    case LightPathTexEnv: return bump(caps);
    case LightPathVertex: return true;
    default: return false;
  }
}

int effectiveLightPath(const GlCaps& caps, bool programsReady, int wanted) {
  // A value outside the range is clamped first; the search then only moves towards the vertex
  // path.
  int path = wanted < LightPathShader ? LightPathShader : wanted;
  if (path > LightPathVertex) path = LightPathVertex;
  while (path < LightPathVertex && !lightPathRuns(caps, programsReady, path)) ++path;
  return path;
}

int nextLightPath(const GlCaps& caps, bool programsReady, int current) {
  int path = effectiveLightPath(caps, programsReady, current);
  // With only texenv and vertex available, vertex wraps round past shader and combiners to texenv.
  // If vertex alone runs, it returns itself.
  do {
    path = path >= LightPathVertex ? LightPathShader : path + 1;
  } while (!lightPathRuns(caps, programsReady, path));
  return path;
}

GlCaps capsForLightPath(const GlCaps& detected, int path) {
  // Flags are only cleared, on a copy: texenv loses shaders and combiners but keeps dot3, while
  // vertex loses all three.
  GlCaps caps = detected;
  if (path > LightPathShader) caps.hasShaders = 0;
  if (path > LightPathCombiners) {
    caps.hasRegisterCombiners = 0;
    caps.maxGeneralCombiners = 0;
  }
  if (path > LightPathTexEnv) caps.hasDot3 = 0;
  return caps;
}

const char* lightPathName(int path) {
  switch (path) {
    case LightPathShader: return "shader";
    case LightPathCombiners: return "combiners";
    case LightPathTexEnv: return "texenv";
    case LightPathVertex: return "vertex";
    default: return "best";
  }
}

int lightPathFromName(const std::string& name) {
  for (int path = LightPathBest; path <= LightPathVertex; ++path)
    if (name == lightPathName(path)) return path;
  return -2;
}

}  // namespace dravik
