/*
 * Gives the log glGetError as a callback that ignores its argument.
 */
#include "render/gl_errors.h"

#include <GL/gl.h>

#include "base/log.h"

namespace dravik {

void reportGlErrors(Log& log) {
  log.glErrors([](void*) -> unsigned { return glGetError(); }, nullptr);
}

}  // namespace dravik
