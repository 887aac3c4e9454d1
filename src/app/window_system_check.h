// Checks made before and just after the window system is asked for anything, so that a machine
// without a display or with an unfit GL gets a plain sentence instead of an abort inside Qt or a
// black window without shadows. Nothing here needs Qt.
#pragma once

#include <functional>
#include <string>

namespace dravik {

// Looks up an environment variable; null when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;
// Whether an X server answers on the given display name.
using XProbe = std::function<bool(const std::string& display)>;

// Why the viewer cannot open its windows on X, in words; empty when it can, or when the
// environment points Qt at another kind of platform (Wayland, offscreen, ...), which Qt checks
// itself without aborting.
std::string missingDisplay(const EnvLookup& env, const XProbe& probe);
// The same with the process environment and a real connection attempt (through libxcb, loaded
// at run time; without it the connection is not tried).
std::string missingDisplay();

// What the created GL context reports about itself.
struct GlContextFormat {
  int majorVersion = 0, minorVersion = 0;
  bool coreProfile = false;  // a core profile has no fixed-function pipeline
  int stencilBits = 0;
};

// Why the context cannot draw this program's frames, in words; empty when it can. The renderer
// needs the fixed-function pipeline of OpenGL 1.1 or later and 8 stencil bits for the shadows.
std::string glContextShortcoming(const GlContextFormat& format);

}  // namespace dravik
