// The platform without a window system: an EGL context on Mesa's surfaceless platform.
//
// Used by dravik-render and the tests. Everything a user would do is scripted: key, mouse, resize,
// close, quit and cancel messages are queued by the caller and delivered by pumpMessages; yes/no
// answers and chooser results are queued too; every box is recorded. The counter can run on the
// real clock or be set by hand, and a hook sees each frame before its buffer swap.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dravik {

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

  // --- Set-up before createWindows --------------------------------------------------------
  // Fixes the render area's size. Without it the area follows the window request: the frame's
  // 640 x 480 client area minus the panel's 170 pixels, or the full-screen size.
  void setRenderSize(int width, int height);
  // Answer of changeDisplayMode (true by default); the requests are recorded.
  void setDisplayModeAnswer(bool ok) { displayModeAnswer_ = ok; }
  // Makes createWindows fail, as if the frame window could not be made.
  void setFailWindowCreation(bool fail) { failWindows_ = fail; }
  // Overrides the colour depth that colorDepth reports (0: the context's own).
  void setColorDepthOverride(int bits) { colorDepthOverride_ = bits; }
  void setSwapControl(bool available) { swapControl_ = available; }
  // Writes every message box to standard error as "title: text" as well.
  void setEchoBoxes(bool echo) { echoBoxes_ = echo; }
  // Whether sleepMs really sleeps (true by default); the requested time is added up either way.
  void setRealSleep(bool real) { realSleep_ = real; }

  // Makes the GL context current without windows (for GL tests); createWindows calls it too.
  // False when no EGL context could be made; contextError() says why.
  bool createContext(int width, int height);
  bool hasContext() const { return context_ != nullptr; }
  const std::string& contextError() const { return contextError_; }
  // True when the context draws into a framebuffer object instead of a pbuffer.
  bool usesFramebufferObject() const { return fbo_ != 0; }
  // Draws into a framebuffer object even when pbuffers are available (set before the context
  // is made); the fallback's own path, for tests.
  void setForceFramebufferObject(bool force) { forceFbo_ = force; }

  // --- Counter ----------------------------------------------------------------------------
  // By default the counter is the real monotonic clock in nanoseconds. Setting a value switches
  // it to manual: it then changes only by setCounter, advanceCounter and the auto-advance.
  void setCounter(int64_t value);
  void advanceCounter(int64_t ticks);
  // Ticks per second; 0 means there is no high-resolution counter.
  void setCounterFrequency(int64_t ticksPerSecond) { frequency_ = ticksPerSecond; }
  // Ticks added at the start of every pumpMessages (manual mode).
  void setCounterAutoAdvance(int64_t ticksPerPump);

  // --- Scripted input and messages ----------------------------------------------------------
  void queueKeyDown(int virtualKey);
  void queueKeyUp(int virtualKey);
  void queueKeyPress(int virtualKey) { queueKeyDown(virtualKey); queueKeyUp(virtualKey); }
  void queueMouseMove(int x, int y);
  void queueMouseButton(int virtualKey, bool down, int x, int y);
  void queueMouseWheel(int delta);
  void queueResize(int width, int height);
  // The user closes the frame window.
  void queueClose();
  void queueQuit(int code = 0) { postQuitMessage(code); }
  void queueCancel() { postCancelCommand(); }
  // Physical key state seen by asyncKeyDown (Ctrl, Shift, ...). Queued key and button messages
  // change it too when they are delivered.
  void setKeyPhysicallyDown(int virtualKey, bool down);
  size_t pendingMessages() const { return queue_.size() + (pendingQuit_ ? 1 : 0); }

  // Called at the start of every pumpMessages, before the queue is drained: a script can post
  // messages from inside the loop (for example quit after N frames).
  std::function<void(HeadlessPlatform&)> onPump;
  // Called by swapBuffers before the frame is shown; the back buffer can be read here.
  std::function<void(HeadlessPlatform&)> onSwap;

  // --- Boxes and choosers ------------------------------------------------------------------
  struct Box {
    std::string text;
    std::string title;
    bool yesNo = false;
    bool answer = false;  // what a yes/no box returned
  };
  const std::vector<Box>& boxes() const { return boxes_; }
  // Message boxes only (OK boxes), in order.
  std::vector<Box> messageBoxes() const;
  void clearBoxes() { boxes_.clear(); }
  // Answers for the next yes/no boxes, in order; when none is queued the answer is No.
  void queueYesNoAnswer(bool yes) { yesNoAnswers_.push_back(yes); }
  // Results of the next file choosers; when none is queued the chooser is cancelled.
  void queueFileAnswer(std::optional<std::string> file) { fileAnswers_.push_back(std::move(file)); }
  // Results of the next colour choosers (0x00RRGGBB); none: cancelled.
  void queueColorAnswer(std::optional<uint32_t> rgb) { colorAnswers_.push_back(rgb); }
  const std::vector<FileChooserRequest>& fileRequests() const { return fileRequests_; }
  int colorRequests() const { return colorRequests_; }

  // --- What happened -------------------------------------------------------------------------
  int swapCount() const { return swapCount_; }
  int pumpCount() const { return pumpCount_; }
  int64_t sleptMs() const { return sleptMs_; }
  const std::string& caption() const { return caption_; }
  const std::vector<std::string>& captions() const { return captions_; }
  bool windowsCreated() const { return windowsCreated_; }
  bool windowsShown() const { return windowsShown_; }
  const std::vector<WindowRequest>& windowRequests() const { return windowRequests_; }
  struct DisplayModeRequest {
    int width, height, refresh;
  };
  const std::vector<DisplayModeRequest>& displayModeRequests() const { return displayModes_; }
  // Whether the render window holds the mouse (captureMouse), and how often the keyboard focus
  // was given back to the frame window (focusRenderWindow).
  bool mouseCaptured() const { return mouseCaptured_; }
  int frameFocusRequests() const { return frameFocusRequests_; }

  // --- Platform ------------------------------------------------------------------------------
  void messageBox(const std::string& text, const std::string& title) override;
  bool yesNoBox(const std::string& text, const std::string& title) override;
  bool changeDisplayMode(int width, int height, int refresh) override;
  bool createWindows(const WindowRequest& request) override;
  bool hasGlContext() override { return context_ != nullptr; }
  void showWindows() override { windowsShown_ = windowsCreated_; }
  void destroyWindows() override;
  PumpResult pumpMessages(bool stopAtQuit) override;
  void postQuitMessage(int code) override;
  void postCancelCommand() override;
  int colorDepth() override;
  int64_t counter() override;
  int64_t counterFrequency() override { return frequency_; }
  void sleepMs(int milliseconds) override;
  bool asyncKeyDown(int virtualKey) override { return physicalKeys_.count(virtualKey) != 0; }
  void swapBuffers() override;
  void setCaption(const std::string& caption) override;
  void focusRenderWindow() override { ++frameFocusRequests_; }
  void captureMouse(bool capture) override { mouseCaptured_ = capture; }
  bool buildFontLists(const std::string& face, int height, int first, int count,
                      unsigned listBase) override;
  void* glProcAddress(const char* name) override;
  bool hasSwapControl() override { return swapControl_; }
  std::optional<std::string> chooseFile(const FileChooserRequest& request) override;
  std::optional<uint32_t> chooseColor(uint32_t initialRgb, uint32_t (&customColors)[16]) override;
  int renderWidth() override { return width_; }
  int renderHeight() override { return height_; }

 private:
  enum class MessageKind { KeyDown, KeyUp, MouseMove, MouseButton, Wheel, Resize, Close, Cancel };
  struct Message {
    MessageKind kind;
    int a = 0, b = 0, c = 0, d = 0;
  };
  void deliver(const Message& m);
  bool resizeSurface(int width, int height);
  bool makeFramebuffer(int width, int height);
  void destroyContext();

  // EGL objects, kept as void* so this header needs no EGL include.
  void* display_ = nullptr;
  void* config_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  unsigned fbo_ = 0, colorBuffer_ = 0, depthStencilBuffer_ = 0;
  std::string contextError_;
  int contextColorBits_ = 32;

  int width_ = 0, height_ = 0;
  int fixedWidth_ = 0, fixedHeight_ = 0;
  bool displayModeAnswer_ = true;
  bool failWindows_ = false;
  int colorDepthOverride_ = 0;
  bool swapControl_ = true;
  bool echoBoxes_ = false;
  bool realSleep_ = true;
  bool forceFbo_ = false;

  bool manualCounter_ = false;
  int64_t counterValue_ = 0;
  int64_t frequency_ = 1000000000;
  int64_t autoAdvance_ = 0;

  std::deque<Message> queue_;
  std::optional<int> pendingQuit_;  // taken once every other message is gone
  std::set<int> physicalKeys_;

  std::vector<Box> boxes_;
  std::deque<bool> yesNoAnswers_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::deque<std::optional<uint32_t>> colorAnswers_;
  std::vector<FileChooserRequest> fileRequests_;
  int colorRequests_ = 0;

  int swapCount_ = 0;
  int pumpCount_ = 0;
  int64_t sleptMs_ = 0;
  std::string caption_;
  std::vector<std::string> captions_;
  bool windowsCreated_ = false;
  bool windowsShown_ = false;
  bool mouseCaptured_ = false;
  int frameFocusRequests_ = 0;
  std::vector<WindowRequest> windowRequests_;
  std::vector<DisplayModeRequest> displayModes_;
};

}  // namespace dravik
