// The desktop platform: Qt 6 windows, a QOpenGLContext, Qt's boxes and choosers.
//
// Owns the QApplication (unless one exists already, as in the widget tests), the frame window
// with the render window and the panel host, and the GL context. The message pump processes Qt's
// events without blocking and then the program's own quit and cancel messages. SIGTERM and
// SIGINT are taken as a request to close the frame window, so the viewer ends cleanly.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

class QApplication;
class QKeyEvent;
class QOpenGLContext;
class QSocketNotifier;
class QTabWidget;
class QWidget;

namespace dravik {

class QtFrameWindow;
class QtRenderWindow;

class QtPlatform : public Platform {
 public:
  QtPlatform();
  ~QtPlatform() override;
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  // With false, boxes are not shown but written to standard error and recorded, yes/no boxes
  // answer No and choosers are cancelled (for tests without a user).
  void setInteractive(bool interactive) { interactive_ = interactive; }
  struct Box {
    std::string text, title;
  };
  const std::vector<Box>& recordedBoxes() const { return boxes_; }

  // Makes the panel the frame window shows beside the render area, as a child of `parent`, when
  // the windows are created (main.cpp gives the viewer's control panel). Without one the frame
  // shows four empty tabs.
  using PanelFactory = std::function<QTabWidget*(QWidget* parent)>;
  void setPanelFactory(PanelFactory factory) { panelFactory_ = std::move(factory); }

  // The windows, once created.
  QtFrameWindow* frameWindow() const { return frame_; }
  QTabWidget* panelHost() const { return panel_; }
  QWidget* renderContainer() const { return container_; }
  QtRenderWindow* renderWindow() const { return render_; }

  // Used by the windows.
  void keyEvent(QKeyEvent* event, bool down);
  void giveFocusToFrame();
  bool makeContextCurrent();
  // Bits per pixel for a framebuffer of `colorBits` colour bits (a 24-bit visual stores 32).
  static int bitsPerPixel(int colorBits);

  // Platform.
  void messageBox(const std::string& text, const std::string& title) override;
  bool yesNoBox(const std::string& text, const std::string& title) override;
  bool changeDisplayMode(int width, int height, int refresh) override;
  bool createWindows(const WindowRequest& request) override;
  bool hasGlContext() override;
  void showWindows() override;
  void destroyWindows() override;
  PumpResult pumpMessages(bool stopAtQuit) override;
  void postQuitMessage(int code) override;
  void postCancelCommand() override;
  int colorDepth() override;
  int64_t counter() override;
  int64_t counterFrequency() override;
  void sleepMs(int milliseconds) override;
  bool asyncKeyDown(int virtualKey) override;
  void swapBuffers() override;
  void setCaption(const std::string& caption) override;
  void focusRenderWindow() override;
  void captureMouse(bool capture) override;
  bool buildFontLists(const std::string& face, int height, int first, int count,
                      unsigned listBase) override;
  void* glProcAddress(const char* name) override;
  bool hasSwapControl() override;
  std::optional<std::string> chooseFile(const FileChooserRequest& request) override;
  std::optional<uint32_t> chooseColor(uint32_t initialRgb, uint32_t (&customColors)[16]) override;
  int renderWidth() override;
  int renderHeight() override;

 private:
  class KeyTracker;
  void installTerminationHandler();
  void releaseAllKeys();
  void terminationRequested();
  // Gives the native render window the render area's size and tells the viewer that size.
  void syncRenderWindow();

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<KeyTracker> keyTracker_;
  QSocketNotifier* terminationNotifier_ = nullptr;
  bool terminationPending_ = false;

  QtFrameWindow* frame_ = nullptr;
  QTabWidget* panel_ = nullptr;
  PanelFactory panelFactory_;
  QWidget* container_ = nullptr;
  QtRenderWindow* render_ = nullptr;
  QOpenGLContext* context_ = nullptr;
  bool fullscreen_ = false;

  std::set<int> keysDown_;           // keys whose release has not been seen
  std::deque<int> cancels_;          // the dialogs' cancel commands waiting
  std::optional<int> pendingQuit_;   // taken once every other message is gone
  bool interactive_ = true;
  std::vector<Box> boxes_;
};

}  // namespace dravik
