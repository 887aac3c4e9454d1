// Headless platform: EGL on Mesa's surfaceless platform, scripted input, recorded boxes.
#include "platform/headless_platform.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/bitmap_font.h"

namespace dravik {

namespace {

// The display of the surfaceless platform. It is shared by every instance in the process and
// never terminated: terminating it would pull the contexts from under other live instances.
EGLDisplay surfacelessDisplay(std::string& error) {
  // The statics make this a single attempt per process: later callers get the same display, or the
  // first attempt's error again, without another try.
  static EGLDisplay display = EGL_NO_DISPLAY;
  static bool tried = false;
  static std::string firstError;
  if (tried) {
    error = firstError;
    return display;
  }
  tried = true;
  // This is an extension function, so its address is asked for at run time rather than linked.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    firstError = "eglGetPlatformDisplayEXT is not available";
  } else {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY) {
      firstError = "no surfaceless EGL display";
    } else if (!eglInitialize(d, &major, &minor)) {
      firstError = "eglInitialize failed";
    } else {
      // Stored only once initialised, so a caller never receives a display that eglInitialize
      // refused.
      display = d;
    }
  }
  error = firstError;
  return display;
}

// The sizes are minimums, so the chosen config may have more bits than asked for. A surfaceType of
// 0 puts no demand on the surface kinds a config supports.
bool chooseConfig(EGLDisplay display, EGLint surfaceType, EGLConfig& config) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaceType,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                               EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                               EGL_NONE};
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
  return eglChooseConfig(display, attributes, &config, 1, &count) && count > 0;
}

}  // namespace

HeadlessPlatform::HeadlessPlatform() = default;

HeadlessPlatform::~HeadlessPlatform() { destroyContext(); }

// Takes effect at the next createWindows, and only when both sizes are positive; an existing
// surface is not resized.
void HeadlessPlatform::setRenderSize(int width, int height) {
  fixedWidth_ = width;
  fixedHeight_ = height;
}

// --- GL context ------------------------------------------------------------------------------

bool HeadlessPlatform::createContext(int width, int height) {
  // With a context already there only its drawing surface changes, so textures and display lists
  // made in it survive.
  if (context_) return resizeSurface(width, height);
  EGLDisplay display = surfacelessDisplay(contextError_);
  if (display == EGL_NO_DISPLAY) return false;
  // EGL's current API starts out as OpenGL ES, so desktop GL has to be bound before
  // eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    contextError_ = "desktop OpenGL is not available through EGL";
    return false;
  }
  EGLConfig config = nullptr;
  bool pbuffer = !forceFbo_ && chooseConfig(display, EGL_PBUFFER_BIT, config);
  // Some drivers offer no pbuffer configs on the surfaceless platform. Then the context is made
  // current without a surface and draws into a framebuffer object of the same format.
  if (!pbuffer && !chooseConfig(display, 0, config)) {
    contextError_ = "no EGL config with RGBA8, depth 24 and stencil 8";
    return false;
  }
  // The compatibility profile keeps display lists and glBitmap, which the overlay fonts are drawn
  // with.
  const EGLint contextAttributes[] = {
      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    contextError_ = "eglCreateContext failed";
    return false;
  }
  // Stored before anything is made current, because resizeSurface reads these members and
  // destroyContext does nothing while context_ is null. The failure paths below depend on that to
  // release the new context.
  display_ = display;
  config_ = config;
  context_ = context;
  // The 8s stand in when a query fails; with 8 bits per channel the sum is 32.
  EGLint r = 8, g = 8, b = 8, a = 8;
  eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
  eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
  eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
  eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
  contextColorBits_ = r + g + b + a;
  if (!pbuffer) {
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      contextError_ = "eglMakeCurrent without a surface failed";
      destroyContext();
      return false;
    }
    // Called directly rather than through resizeSurface, which tells the two kinds of surface
    // apart by fbo_, and that is still 0 here. The context has to be current already for the GL
    // calls inside.
    if (!makeFramebuffer(width, height)) {
      contextError_ = "framebuffer object could not be made";
      destroyContext();
      return false;
    }
    width_ = width;
    height_ = height;
    return true;
  }
  // resizeSurface has already set contextError_ for the pbuffer path when it fails.
  if (!resizeSurface(width, height)) {
    destroyContext();
    return false;
  }
  return true;
}

bool HeadlessPlatform::resizeSurface(int width, int height) {
  // A pbuffer cannot grow: a new one replaces it and the context moves over.
  int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  // A nonzero fbo_ marks a context that draws without a surface; its buffers get new storage in
  // place.
  if (fbo_ != 0) {
    if (!makeFramebuffer(w, h)) return false;
  } else {
    const EGLint attributes[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display_, config_, attributes);
    if (surface == EGL_NO_SURFACE) {
      contextError_ = "eglCreatePbufferSurface failed";
      return false;
    }
    // The new surface becomes current before the old one is destroyed. If the switch fails, the
    // new one is dropped and surface_ stays as it was.
    if (!eglMakeCurrent(display_, surface, surface, context_)) {
      eglDestroySurface(display_, surface);
      contextError_ = "eglMakeCurrent failed";
      return false;
    }
    if (surface_) eglDestroySurface(display_, surface_);
    surface_ = surface;
  }
  // The requested size is recorded, not the one raised to at least 1: a 0 x 0 request makes a 1 x
  // 1 surface but leaves width_ and height_ at 0.
  width_ = width;
  height_ = height;
  return true;
}

bool HeadlessPlatform::makeFramebuffer(int width, int height) {
  auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glProcAddress("glGenFramebuffers"));
  auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glProcAddress("glBindFramebuffer"));
  auto genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(glProcAddress("glGenRenderbuffers"));
  auto bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(glProcAddress("glBindRenderbuffer"));
  auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(glProcAddress("glRenderbufferStorage"));
  auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(
      glProcAddress("glFramebufferRenderbuffer"));
  auto status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(
      glProcAddress("glCheckFramebufferStatus"));
  // Checked before any object is generated, so a missing function leaves fbo_ at 0.
  if (!genFramebuffers || !bindFramebuffer || !genRenderbuffers || !bindRenderbuffer || !storage ||
      !attach || !status)
    return false;
  int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  // The names are generated once; later calls give the same renderbuffers new storage, so a resize
  // discards the old contents.
  if (fbo_ == 0) {
    genFramebuffers(1, &fbo_);
    genRenderbuffers(1, &colorBuffer_);
    genRenderbuffers(1, &depthStencilBuffer_);
  }
  bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  bindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
  storage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  bindRenderbuffer(GL_RENDERBUFFER, depthStencilBuffer_);
  storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
  // One packed renderbuffer serves as both depth and stencil buffer.
  attach(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilBuffer_);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // The framebuffer stays bound afterwards, so drawing that names no other target lands in it.
  return status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// May be called repeatedly: after the first time context_ is null and it returns at once. The
// destructor, destroyWindows and createContext's failure paths all come through here.
void HeadlessPlatform::destroyContext() {
  if (!context_) return;
  EGLDisplay display = display_;
  // EGL puts off destroying a context while it is current, so it is released first. The test keeps
  // another instance's current context in place.
  if (eglGetCurrentContext() == context_)
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display, surface_);
  eglDestroyContext(display, context_);
  surface_ = nullptr;
  context_ = nullptr;
  fbo_ = colorBuffer_ = depthStencilBuffer_ = 0;  // went with the context
}

// --- Windows ---------------------------------------------------------------------------------

bool HeadlessPlatform::createWindows(const WindowRequest& request) {
  // Recorded before the failure switch is looked at, so a refused request can still be inspected.
  windowRequests_.push_back(request);
  if (failWindows_) return false;
  // A windowed request ignores the fullscreen sizes and gets 640 x 480 less the panel's width; a
  // size from setRenderSize replaces either choice.
  int w = request.fullscreen ? request.fullscreenWidth : 640 - kPanelWidth;
  int h = request.fullscreen ? request.fullscreenHeight : 480;
  if (fixedWidth_ > 0 && fixedHeight_ > 0) {
    w = fixedWidth_;
    h = fixedHeight_;
  }
  windowsCreated_ = true;
  // As with a real window the GL context may fail while the window exists; the caller finds
  // out from the missing context.
  if (!createContext(w, h)) {
    std::fprintf(stderr, "headless GL context: %s\n", contextError_.c_str());
    width_ = w;
    height_ = h;
  }
  // The receiver is called before createWindows returns, and also when no context could be made,
  // so its handler must cope with both.
  if (PlatformEvents* events = eventReceiver()) events->renderAreaResized(width_, height_);
  return true;
}

void HeadlessPlatform::destroyWindows() {
  destroyContext();
  windowsCreated_ = false;
  windowsShown_ = false;
}

// --- Messages --------------------------------------------------------------------------------

void HeadlessPlatform::queueKeyDown(int virtualKey) {
  // Queuing changes no state: the key counts as down only when pumpMessages delivers the message.
  queue_.push_back({MessageKind::KeyDown, virtualKey});
}
void HeadlessPlatform::queueKeyUp(int virtualKey) {
  queue_.push_back({MessageKind::KeyUp, virtualKey});
}
void HeadlessPlatform::queueMouseMove(int x, int y) {
  queue_.push_back({MessageKind::MouseMove, x, y});
}
void HeadlessPlatform::queueMouseButton(int virtualKey, bool down, int x, int y) {
  // The four values are key, down flag, x and y, in the order deliver reads them as a, b, c and d.
  queue_.push_back({MessageKind::MouseButton, virtualKey, down ? 1 : 0, x, y});
}
void HeadlessPlatform::queueMouseWheel(int delta) {
  queue_.push_back({MessageKind::Wheel, delta});
}
void HeadlessPlatform::queueResize(int width, int height) {
  queue_.push_back({MessageKind::Resize, width, height});
}
void HeadlessPlatform::queueClose() { queue_.push_back({MessageKind::Close}); }
// Kept outside the queue as a single value, so a second call before the next pump replaces the
// first code.
void HeadlessPlatform::postQuitMessage(int code) { pendingQuit_ = code; }
void HeadlessPlatform::postCancelCommand() { queue_.push_back({MessageKind::Cancel}); }

// Acts at once and sends no event, unlike queueKeyDown and queueKeyUp.
void HeadlessPlatform::setKeyPhysicallyDown(int virtualKey, bool down) {
  if (down)
    physicalKeys_.insert(virtualKey);
  else
    physicalKeys_.erase(virtualKey);
}

// Each pump first moves a manual clock, then runs the onPump hook, then drains the queue. What the
// hook queues is therefore delivered in the same pump, as are messages that handlers add while the
// loop runs.
PumpResult HeadlessPlatform::pumpMessages(bool stopAtQuit) {
  ++pumpCount_;
  if (manualCounter_) counterValue_ += autoAdvance_;
  if (onPump) onPump(*this);
  while (!queue_.empty()) {
    // Copied and removed before delivery, so a handler that pumps again does not receive the same
    // message twice.
    Message m = queue_.front();
    queue_.pop_front();
    if (m.kind == MessageKind::Cancel) {
      // Returns with the rest of the queue untouched; those messages wait for the next pump, and
      // so does a pending quit.
      if (stopAtQuit) return PumpResult::Cancel;
      continue;  // dispatched like any other message: nothing handles it
    }
    deliver(m);
  }
  // As with the desktop's message queue, the quit message comes after every other message.
  if (pendingQuit_) {
    quitCode_ = *pendingQuit_;
    // Cleared so that one posted quit is reported at most once.
    pendingQuit_.reset();
    // During start-up's drain a quit message only ends the draining and is lost.
    return stopAtQuit ? PumpResult::Quit : PumpResult::Drained;
  }
  return PumpResult::Drained;
}

void HeadlessPlatform::deliver(const Message& m) {
  PlatformEvents* events = eventReceiver();
  switch (m.kind) {
    case MessageKind::KeyDown:
      // The physical state is updated before the event, so a handler that asks for it sees the new
      // state. It is updated without a receiver too.
      physicalKeys_.insert(m.a);
      if (events) events->keyDown(m.a);
      break;
    case MessageKind::KeyUp:
      physicalKeys_.erase(m.a);
      if (events) events->keyUp(m.a);
      break;
    case MessageKind::MouseMove:
      if (events) events->mouseMove(m.a, m.b);
      break;
    case MessageKind::MouseButton:
      setKeyPhysicallyDown(m.a, m.b != 0);
      if (events) events->mouseButton(m.a, m.b != 0, m.c, m.d);
      break;
    case MessageKind::Wheel:
      if (events) events->mouseWheel(m.a);
      break;
    case MessageKind::Resize:
      // The surface is resized before the event, so a handler that draws already has the new size.
      // The sizes below are taken over even without a context or when the resize fails.
      if (context_) resizeSurface(m.a, m.b);
      width_ = m.a;
      height_ = m.b;
      if (events) events->renderAreaResized(m.a, m.b);
      break;
    case MessageKind::Close:
      if (events) events->closeRequested();
      break;
    case MessageKind::Cancel:
      break;
  }
}

// --- Boxes and choosers ----------------------------------------------------------------------

void HeadlessPlatform::messageBox(const std::string& text, const std::string& title) {
  // Nothing waits for a user: the box is recorded and the call returns at once.
  noteModalShown();
  boxes_.push_back({text, title, false, false});
  if (echoBoxes_) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

bool HeadlessPlatform::yesNoBox(const std::string& text, const std::string& title) {
  noteModalShown();
  bool answer = false;
  // Scripted answers are used in order, and No is given once they run out: with a single Yes
  // queued, two boxes answer Yes and then No.
  if (!yesNoAnswers_.empty()) {
    answer = yesNoAnswers_.front();
    yesNoAnswers_.pop_front();
  }
  boxes_.push_back({text, title, true, answer});
  if (echoBoxes_)
    std::fprintf(stderr, "%s: %s [%s]\n", title.c_str(), text.c_str(), answer ? "Yes" : "No");
  return answer;
}

std::vector<HeadlessPlatform::Box> HeadlessPlatform::messageBoxes() const {
  std::vector<Box> result;
  for (const Box& b : boxes_)
    if (!b.yesNo) result.push_back(b);
  return result;
}

std::optional<std::string> HeadlessPlatform::chooseFile(const FileChooserRequest& request) {
  noteModalShown();
  // The request is recorded even when no answer is queued and the caller gets no file.
  fileRequests_.push_back(request);
  if (fileAnswers_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return answer;
}

// Both arguments are ignored, so the caller's 16 colours stay unchanged whatever is answered.
std::optional<uint32_t> HeadlessPlatform::chooseColor(uint32_t, uint32_t (&)[16]) {
  noteModalShown();
  ++colorRequests_;
  if (colorAnswers_.empty()) return std::nullopt;
  std::optional<uint32_t> answer = colorAnswers_.front();
  colorAnswers_.pop_front();
  return answer;
}

bool HeadlessPlatform::changeDisplayMode(int width, int height, int refresh) {
  // No mode is switched; the request is noted and the preset answer returned.
  displayModes_.push_back({width, height, refresh});
  return displayModeAnswer_;
}

// --- Clock, frame, misc ----------------------------------------------------------------------

void HeadlessPlatform::setCounter(int64_t value) {
  // From here on counter() stands still except for explicit advances and the step per pump.
  manualCounter_ = true;
  counterValue_ = value;
}

void HeadlessPlatform::advanceCounter(int64_t ticks) {
  // Freezes the real clock's value first, so time goes on from there instead of jumping: at
  // 5000000, advancing by 100 gives 5000100.
  if (!manualCounter_) setCounter(counter());
  counterValue_ += ticks;
}

void HeadlessPlatform::setCounterAutoAdvance(int64_t ticksPerPump) {
  if (!manualCounter_) setCounter(counter());
  // Added once at the start of each pumpMessages: with 16000000 ticks, three pumps move the
  // counter by 48000000.
  autoAdvance_ = ticksPerPump;
}

int64_t HeadlessPlatform::counter() {
  if (manualCounter_) return counterValue_;
  // The real clock counts nanoseconds from the steady clock's own epoch, so only differences
  // between readings mean anything.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void HeadlessPlatform::sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  // Adds up the time asked for, whether or not the thread really sleeps. A manual counter is not
  // moved by it, so a loop that waits on the counter needs its own advance.
  sleptMs_ += milliseconds;
  if (realSleep_) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int HeadlessPlatform::colorDepth() {
  if (colorDepthOverride_ > 0) return colorDepthOverride_;
  // Set by createContext and left alone by destroyContext, so it still describes the last context
  // after that is gone.
  return contextColorBits_;
}

// Nothing is shown here: the swap of a pbuffer does nothing, and a framebuffer object has none.
// What a display's swap does besides showing the frame still has to happen: holding the program
// back until the frames before are drawn. Without that a software GL takes frame after frame ahead
// of its rasterizer threads, and every frame it queued keeps its binned geometry and the buffers it
// reads until the driver reuses its slot: the process grew by megabytes a frame. So the swap waits
// for the frame to be drawn.
void HeadlessPlatform::swapBuffers() {
  // The hook runs before the count goes up, so during the first swap it still sees the count from
  // before.
  if (onSwap) onSwap(*this);
  ++swapCount_;
  // glFinish acts on whichever context is current, so it is called only when that is this
  // instance's own.
  if (context_ && eglGetCurrentContext() == context_) glFinish();
}

void HeadlessPlatform::setCaption(const std::string& caption) {
  caption_ = caption;
  captions_.push_back(caption);
}

bool HeadlessPlatform::buildFontLists(const std::string& face, int height, int first, int count,
                                      unsigned listBase) {
  // The lists are compiled into the current context; this checks only that one exists, not that it
  // is current.
  if (!context_) return false;
  return buildBitmapFontLists(face, height, first, count, listBase);
}

void* HeadlessPlatform::glProcAddress(const char* name) {
  // EGL may return an address even for a function the context does not support, so a non-null
  // result alone does not prove support.
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

}  // namespace dravik
