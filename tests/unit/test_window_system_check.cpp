// The checks before the window system is used: which environments have no display to open, and
// which GL contexts cannot draw the frames.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/window_system_check.h"

namespace dravik {
namespace {

// Runs the two start-up checks over tables of cases and looks for a piece of the expected text in
// the message they return, an empty message meaning nothing is wrong. missingDisplay gets its
// environment and its display probe as callables, so each row can play any session, while
// glContextShortcoming judges a plain format value.
struct DisplayCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool serverAnswers;
  const char* expected;  // a piece of the message; null: no message
};

TEST(WindowSystemCheck, MissingDisplayByEnvironment) {
  // Some rows settle which rule wins. An empty DISPLAY is reported even though the server would
  // answer, and a named xcb platform outweighs a Wayland session.
  const DisplayCase cases[] = {
      {"nothing set", {}, false, "DISPLAY variable is empty"},
      {"empty DISPLAY", {{"DISPLAY", ""}}, true, "DISPLAY variable is empty"},
      {"server answers", {{"DISPLAY", ":0"}}, true, nullptr},
      {"no server there", {{"DISPLAY", ":97"}}, false, "cannot open the display \":97\""},
      {"X platform named, no DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, false, "DISPLAY"},
      {"X platform with options", {{"QT_QPA_PLATFORM", "xcb:foo=1"}}, false, "DISPLAY"},
      {"offscreen platform", {{"QT_QPA_PLATFORM", "offscreen"}}, false, nullptr},
      {"Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, nullptr},
      {"Wayland session but X named",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}}, false, "DISPLAY"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string probed;
    const std::string message = missingDisplay(
        [&](const char* name) -> const char* {
          // An unset variable gives null and an empty one gives "", as getenv does. The pointer
          // refers into c.env, which outlives the call.
          auto it = c.env.find(name);
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        [&](const std::string& display) {
          probed = display;
          return c.serverAnswers;
        });
    if (c.expected) {
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, "");
    }
    auto display = c.env.find("DISPLAY");
    // Checked for the rows with DISPLAY ":0" and ":97". probed stays empty unless the probe is
    // called, so this also proves that it was.
    if (display != c.env.end() && !display->second.empty() && !c.env.count("QT_QPA_PLATFORM"))
      EXPECT_EQ(probed, display->second) << "the named display is the one tried";
  }
}

TEST(WindowSystemCheck, ContextShortcomings) {
  struct Case {
    GlContextFormat format;
    const char* expected;  // a piece of the message; null: the context is fit
  } cases[] = {
      {{1, 1, false, 8}, nullptr},
      {{4, 5, false, 8}, nullptr},
      {{2, 1, false, 16}, nullptr},
      {{1, 0, false, 8}, "OpenGL 1.1 or later; this display offers OpenGL 1.0"},
      {{0, 0, false, 8}, "OpenGL 1.1 or later"},
      {{3, 3, true, 8}, "only the core profile of OpenGL 3.3"},
      {{4, 6, false, 0}, "stencil buffer of at least 8 bits"},
      {{4, 6, false, 4}, "offers 4."},
  };
  // 1.1 with 8 stencil bits is the lowest format accepted. A high version does not make up for a
  // core profile or too few stencil bits: 4.6 with 4 bits is still refused.
  for (const Case& c : cases) {
    const std::string message = glContextShortcoming(c.format);
    SCOPED_TRACE(std::to_string(c.format.majorVersion) + "." +
                 std::to_string(c.format.minorVersion));
    if (c.expected) {
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, "");
    }
  }
}

}  // namespace
}  // namespace dravik
