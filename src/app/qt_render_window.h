// The render window: a QWindow with an OpenGL surface that the GL context draws into.
//
// Its key events go the same way as the frame window's; mouse events go to the viewer, which on a
// button press or release hands the keyboard focus back to the frame window.
#pragma once

#include <QWindow>

namespace dravik {

class QtPlatform;

class QtRenderWindow : public QWindow {
 public:
  explicit QtRenderWindow(QtPlatform& platform);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Drags and drops over the render area go the same way as over the frame window.
  bool event(QEvent* event) override;

 private:
  void mouseButton(QMouseEvent* event, bool down);
  QtPlatform& platform_;
};

}  // namespace dravik
