/*
 * Lays out the frame window's two children and passes its input on. Key presses and releases go to
 * QtPlatform::keyEvent, while drops and close requests go to the platform's event receiver if
 * there is one. Resizing the frame, or moving it while the panel is a window of its own, runs
 * layoutChildren again, which places both children from the current client size.
 */
#include "app/qt_frame_window.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QTabWidget>
#include <algorithm>

#include "app/qt_platform.h"
#include "app/viewer.h"

namespace dravik {

std::vector<std::string> droppedPaths(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  // A URL that is not local keeps its place as an empty string, so the receiver still sees how
  // many items were dropped.
  for (const QUrl& url : mime->urls())
    paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : std::string());
  return paths;
}

bool acceptsDrag(const QMimeData* mime) { return mime && mime->hasUrls(); }

void forwardDrop(QtPlatform& platform, QDropEvent* event) {
  if (!acceptsDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  if (PlatformEvents* events = platform.eventReceiver())
    events->filesDropped(droppedPaths(event->mimeData()));
}

QtFrameWindow::QtFrameWindow(QtPlatform& platform, bool fullscreen)
    : platform_(platform), fullscreen_(fullscreen) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
}

// Either pointer may be null, as layoutChildren checks each; it runs at once because earlier
// resizes found no children to place.
void QtFrameWindow::setChildren(QWidget* renderContainer, QTabWidget* panelHost) {
  renderContainer_ = renderContainer;
  panelHost_ = panelHost;
  layoutChildren();
}

void QtFrameWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

// In a window 640 wide with a 170-pixel strip, the render area gets 470 and the strip starts at x
// = 470. A narrower window than the strip gives a render width of 0, not a negative one.
void QtFrameWindow::layoutChildren() {
  int w = width(), h = height();
  if (renderContainer_) {
    int renderWidth = fullscreen_ ? w : std::max(0, w - kPanelWidth);
    renderContainer_->setGeometry(0, 0, renderWidth, h);
  }
  if (panelHost_) {
    QRect strip(w - kPanelWidth, 0, kPanelWidth, h);
    // Full screen the panel is a tool window of its own over the render area's right-hand side.
    if (panelHost_->isWindow()) strip.moveTopLeft(mapToGlobal(strip.topLeft()));
    panelHost_->setGeometry(strip);
    panelHost_->raise();
  }
}

// A separate tool window is placed in screen coordinates, so it would stay behind when the frame
// moves.
void QtFrameWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (panelHost_ && panelHost_->isWindow()) layoutChildren();
}

void QtFrameWindow::keyPressEvent(QKeyEvent* event) { platform_.keyEvent(event, true); }

void QtFrameWindow::keyReleaseEvent(QKeyEvent* event) { platform_.keyEvent(event, false); }

void QtFrameWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptsDrag(event->mimeData())) event->acceptProposedAction();
}

void QtFrameWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptsDrag(event->mimeData())) event->acceptProposedAction();
}

void QtFrameWindow::dropEvent(QDropEvent* event) { forwardDrop(platform_, event); }

void QtFrameWindow::closeEvent(QCloseEvent* event) {
  // The window stays until shutdown destroys it; closing only asks the viewer to quit.
  event->ignore();
  if (PlatformEvents* events = platform_.eventReceiver())
    events->closeRequested();
  else
    platform_.postQuitMessage(0);
}

}  // namespace dravik
