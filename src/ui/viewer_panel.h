// The control panel of a running viewer, made when the frame window is: it edits the viewer's
// records, and the viewer's main loop refreshes it.
#pragma once

class QTabWidget;
class QWidget;

namespace dravik {

class Platform;
class Viewer;

// A control panel on the viewer's records, a child of `parent`, filled from them at once (start-up
// loads the models, and may ask about a missing texture, before the first frame refreshes it).
// The viewer is told of it (Viewer::setPanel).
QTabWidget* makeViewerPanel(Viewer& viewer, Platform& platform, QWidget* parent);

}  // namespace dravik
