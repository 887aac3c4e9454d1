// The light paths, best first: the shader programs, the register-combiner highlight over the
// texture environment, the texture environment alone, and per-vertex GL lighting. The user's
// choice (ViewerState::lightPath, F6, dravik-render --light-path) narrows the detected
// capabilities for the frame; a path this GL cannot run gives way to the next one down.
#pragma once

#include <string>

#include "render/gl_caps.h"

namespace dravik {

// Whether `path` (a LightPathChoice other than best) runs with these capabilities; the shader
// path also needs its programs.
bool lightPathRuns(const GlCaps& caps, bool programsReady, int path);

// The path drawn when `wanted` is chosen: the first one at or after it that runs (the best
// that runs for LightPathBest).
int effectiveLightPath(const GlCaps& caps, bool programsReady, int wanted);

// F6: the next path after `current` that runs, round from the per-vertex path to the best.
int nextLightPath(const GlCaps& caps, bool programsReady, int current);

// The detected capabilities narrowed to `path`: the better paths' flags cleared.
GlCaps capsForLightPath(const GlCaps& detected, int path);

// "shader", "combiners", "texenv", "vertex" (and "best"); a name back to its path, or -2.
const char* lightPathName(int path);
int lightPathFromName(const std::string& name);

}  // namespace dravik
