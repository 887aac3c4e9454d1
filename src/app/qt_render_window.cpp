/*
 * Passes the render window's Qt events on to the viewer. Resize, mouse and wheel events look up
 * the platform's event receiver each time and are dropped while there is none. Keys go through
 * QtPlatform::keyEvent, and drags and drops through acceptsDrag and forwardDrop. Sizes and pointer
 * positions are converted from Qt's logical units to device pixels on the way, so they match the
 * GL viewport.
 */
#include "app/qt_render_window.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

#include "app/qt_frame_window.h"
#include "app/qt_platform.h"

namespace dravik {

namespace {

// Returns 0 for a button without a key code here, which mouseButton takes as "ignore".
int buttonKey(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return vk::LButton;
    case Qt::RightButton: return vk::RButton;
    case Qt::MiddleButton: return vk::MButton;
    default: return 0;
  }
}

// Render-window pixels, as the GL viewport counts them.
int toPixels(double logical, double ratio) { return static_cast<int>(std::lround(logical * ratio)); }

}  // namespace

QtRenderWindow::QtRenderWindow(QtPlatform& platform) : platform_(platform) {
  setSurfaceType(QSurface::OpenGLSurface);
}

void QtRenderWindow::resizeEvent(QResizeEvent* event) {
  QWindow::resizeEvent(event);
  PlatformEvents* events = platform_.eventReceiver();
  if (!events) return;
  platform_.makeContextCurrent();
  // Qt reports logical units: at a ratio of 1.5 a width of 801 is 1201.5 pixels, which lround
  // makes 1202.
  double ratio = devicePixelRatio();
  events->renderAreaResized(toPixels(event->size().width(), ratio),
                            toPixels(event->size().height(), ratio));
}

void QtRenderWindow::exposeEvent(QExposeEvent* event) {
  // The main loop draws continuously; nothing to paint here.
  QWindow::exposeEvent(event);
}

void QtRenderWindow::keyPressEvent(QKeyEvent* event) { platform_.keyEvent(event, true); }

void QtRenderWindow::keyReleaseEvent(QKeyEvent* event) { platform_.keyEvent(event, false); }

void QtRenderWindow::mouseMoveEvent(QMouseEvent* event) {
  if (PlatformEvents* events = platform_.eventReceiver()) {
    double ratio = devicePixelRatio();
    events->mouseMove(toPixels(event->position().x(), ratio),
                      toPixels(event->position().y(), ratio));
  }
}

void QtRenderWindow::mousePressEvent(QMouseEvent* event) { mouseButton(event, true); }

void QtRenderWindow::mouseReleaseEvent(QMouseEvent* event) { mouseButton(event, false); }

void QtRenderWindow::mouseButton(QMouseEvent* event, bool down) {
  int key = buttonKey(event->button());
  // Press and release both stop here, so the receiver never gets one without the other for such a
  // button.
  if (key == 0) return;
  // The viewer gives the keys back to the frame window and holds the mouse during a drag.
  if (PlatformEvents* events = platform_.eventReceiver()) {
    double ratio = devicePixelRatio();
    events->mouseButton(key, down, toPixels(event->position().x(), ratio),
                        toPixels(event->position().y(), ratio));
  }
}

bool QtRenderWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (acceptsDrag(drag->mimeData())) drag->acceptProposedAction();
      else drag->ignore();
      return true;
    }
    case QEvent::Drop:
      forwardDrop(platform_, static_cast<QDropEvent*>(event));
      return true;
    default:
      return QWindow::event(event);
  }
}

void QtRenderWindow::wheelEvent(QWheelEvent* event) {
  // Only vertical turning is passed on, in Qt's eighths of a degree (120 for a usual wheel notch),
  // so no pixel ratio applies.
  if (PlatformEvents* events = platform_.eventReceiver()) events->mouseWheel(event->angleDelta().y());
}

}  // namespace dravik
