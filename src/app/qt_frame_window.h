// The frame window: the top-level window that holds the render window and, in a 170-pixel strip
// at its right edge, the panel host with the four tabs.
//
// In a window the render area is the client area less the strip; full screen it fills the client
// area and the panel stands over its right-hand side. Closing the window only asks the viewer to
// quit; shutdown destroys it.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QDropEvent;
class QMimeData;
class QTabWidget;

namespace dravik {

class QtPlatform;

// The local file names of a drop's URLs, in order; an empty string for a URL that is no local
// file, and nothing for a drop without URLs.
std::vector<std::string> droppedPaths(const QMimeData* mime);
// Accepts a drag that carries URLs. The viewer decides what to do with the files once dropped.
bool acceptsDrag(const QMimeData* mime);
// Hands a drop's paths to the viewer and accepts the drop.
void forwardDrop(QtPlatform& platform, QDropEvent* event);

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
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void layoutChildren();

  QtPlatform& platform_;
  bool fullscreen_;
  QWidget* renderContainer_ = nullptr;
  QTabWidget* panelHost_ = nullptr;
};

}  // namespace dravik
