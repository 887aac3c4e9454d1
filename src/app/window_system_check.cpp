#include "app/window_system_check.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

namespace dravik {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

// libxcb is what Qt's X platform connects through; loading it here keeps it out of the link
// of every tool and test that shares this code.
bool xServerAnswers(const std::string& display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return true;  // cannot tell: let Qt try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = true;
  if (connect && hasError && disconnect) {
    int screen = 0;
    void* connection = connect(display.c_str(), &screen);
    answers = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);  // also frees a connection that failed
  }
  dlclose(xcb);
  return answers;
}

}  // namespace

std::string missingDisplay(const EnvLookup& env, const XProbe& probe) {
  // QT_QPA_PLATFORM may name a platform with options ("xcb:foo") or a list to try in turn.
  std::string_view platform = set(env("QT_QPA_PLATFORM")) ? env("QT_QPA_PLATFORM") : "";
  platform = platform.substr(0, platform.find_first_of(":;"));
  if (!platform.empty() && platform != "xcb") return {};
  if (platform.empty() && set(env("WAYLAND_DISPLAY"))) return {};

  const char* display = env("DISPLAY");
  if (!set(display))
    return "Dravik needs a graphical display, and none is set (the DISPLAY variable is empty). "
           "Start it from a desktop session, or under a virtual X server: xvfb-run dravik";
  if (!probe(display))
    return std::string("Dravik cannot open the display \"") + display +
           "\": no X server answers there, or it refused the connection.";
  return {};
}

std::string missingDisplay() {
  return missingDisplay([](const char* name) { return std::getenv(name); }, xServerAnswers);
}

std::string glContextShortcoming(const GlContextFormat& format) {
  const std::string version =
      std::to_string(format.majorVersion) + "." + std::to_string(format.minorVersion);
  if (format.majorVersion < 1 || (format.majorVersion == 1 && format.minorVersion < 1))
    return "Dravik needs OpenGL 1.1 or later; this display offers OpenGL " + version + ".";
  if (format.coreProfile)
    return "Dravik needs OpenGL with the fixed-function pipeline (a compatibility profile); "
           "this display offers only the core profile of OpenGL " + version + ".";
  if (format.stencilBits < 8)
    return "Dravik needs a stencil buffer of at least 8 bits for its shadows; this display's "
           "OpenGL offers " + std::to_string(format.stencilBits) + ".";
  return {};
}

}  // namespace dravik
