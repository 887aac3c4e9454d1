// The frame window: the top-level window that holds the render window and, in a 170-pixel strip
// at its right edge, the panel host with the four tabs.
//
// In a window the render area is the client area less the strip; full screen it fills the client
// area and the panel stands over its right-hand side. Closing the window only asks the viewer to
// quit; shutdown destroys it.
#pragma once

#include <QWidget>

class QTabWidget;

namespace dravik {

class QtPlatform;

class QtFrameWindow : public QWidget {
 public:
  QtFrameWindow(QtPlatform& platform, bool fullscreen);

  // Places the render container and the panel host; the frame lays them out on every resize.
  void setChildren(QWidget* renderContainer, QTabWidget* panelHost);
  bool fullscreen() const { return fullscreen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void layoutChildren();

  QtPlatform& platform_;
  bool fullscreen_;
  QWidget* renderContainer_ = nullptr;
  QTabWidget* panelHost_ = nullptr;
};

}  // namespace dravik
