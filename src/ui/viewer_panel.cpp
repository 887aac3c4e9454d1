/*
 * Builds a control panel over a viewer's records, registers it with the viewer, then refreshes it.
 */
#include "ui/viewer_panel.h"

#include "app/viewer.h"
#include "ui/control_panel.h"

namespace dravik {

QTabWidget* makeViewerPanel(Viewer& viewer, Platform& platform, QWidget* parent) {
  // The panel edits these records in place, so they must outlive it.
  auto* panel = new ControlPanel({viewer.state(), viewer.scene(), platform, viewer.environment(),
                                  viewer.cameraModel(), viewer.controls().rememberedPaths()},
                                 parent);
  viewer.setPanel(panel);
  panel->refreshPanel();
  return panel;
}

}  // namespace dravik
