// A current headless GL context for GL tests.
//
//   dravik::test::GlTestContext ctx(64, 64);
//   ASSERT_TRUE(ctx.ok()) << ctx.error();
//
// The context (compatibility profile, RGBA8, depth 24, stencil 8) stays current until the object
// goes away. platform() gives the headless platform for tests that need its hooks.
#pragma once

#include <string>

#include "platform/headless_platform.h"

namespace dravik::test {

class GlTestContext {
 public:
  GlTestContext(int width, int height) {
    platform_.setRealSleep(false);
    ok_ = platform_.createContext(width, height);
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return platform_.contextError(); }
  int width() { return platform_.renderWidth(); }
  int height() { return platform_.renderHeight(); }
  HeadlessPlatform& platform() { return platform_; }

 private:
  HeadlessPlatform platform_;
  bool ok_ = false;
};

}  // namespace dravik::test
