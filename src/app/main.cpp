// The desktop viewer: no arguments; runs in the working directory's scene.
#include "app/qt_platform.h"
#include "app/viewer.h"

int main() {
  dravik::QtPlatform platform;
  return dravik::runViewer(platform);
}
