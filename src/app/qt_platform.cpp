#include "app/qt_platform.h"

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <functional>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/qt_frame_window.h"
#include "app/qt_key_map.h"
#include "app/qt_render_window.h"
#include "app/window_system_check.h"
#include "platform/bitmap_font.h"

namespace dravik {

namespace {

// The application's default box title, used where a box has none of its own.
constexpr const char* kDefaultBoxTitle = "Dravik";

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

GlContextFormat contextFormat(const QSurfaceFormat& f) {
  return {f.majorVersion(), f.minorVersion(), f.profile() == QSurfaceFormat::CoreProfile,
          f.stencilBufferSize()};
}

QSurfaceFormat renderFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return format;
}

// SIGTERM and SIGINT reach the event loop through a pipe; the handler only writes one byte.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  char byte = 1;
  ssize_t ignored = write(terminationPipe[1], &byte, 1);
  (void)ignored;
}

// "Name|*.a;*.b" -> "Name (*.a *.b)"
QString qtFilter(const std::string& filter) {
  QString text = fromUtf8(filter);
  int bar = int(text.indexOf('|'));
  if (bar < 0) return text;
  QString patterns = text.mid(bar + 1);
  patterns.replace(';', ' ');
  return text.left(bar) + " (" + patterns + ")";
}

QColor toQColor(uint32_t rgb) { return QColor(QRgb(rgb & 0xFFFFFFu)); }
uint32_t fromQColor(const QColor& c) { return uint32_t(c.rgb()) & 0xFFFFFFu; }

}  // namespace

// Seen application-wide, whichever widget has the focus: Escape's physical state, and every key
// release (a key pressed in the render area may be released while a panel control has the focus).
class QtPlatform::KeyTracker : public QObject {
 public:
  bool down = false;
  std::function<void()> onDeactivate;
  std::function<void(QKeyEvent*)> onRelease;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
        down = event->type() == QEvent::KeyPress;
      if (event->type() == QEvent::KeyRelease && onRelease) onRelease(key);
    } else if (event->type() == QEvent::ApplicationDeactivate && watched == qApp) {
      down = false;
      if (onDeactivate) onDeactivate();
    }
    return QObject::eventFilter(watched, event);
  }
};

QtPlatform::QtPlatform() {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "dravik";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  // Qt took the locale from the environment; the readers parse numbers in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  keyTracker_ = std::make_unique<KeyTracker>();
  keyTracker_->onDeactivate = [this] { releaseAllKeys(); };
  keyTracker_->onRelease = [this](QKeyEvent* event) { keyEvent(event, false); };
  qApp->installEventFilter(keyTracker_.get());
  installTerminationHandler();
}

QtPlatform::~QtPlatform() {
  destroyWindows();
  if (qApp) qApp->removeEventFilter(keyTracker_.get());
  delete terminationNotifier_;
  terminationNotifier_ = nullptr;
}

void QtPlatform::installTerminationHandler() {
  if (terminationPipe[0] < 0) {
    if (pipe(terminationPipe) != 0) return;
    fcntl(terminationPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(terminationPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
  terminationNotifier_ = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read);
  QObject::connect(terminationNotifier_, &QSocketNotifier::activated, [this] {
    char buffer[16];
    while (read(terminationPipe[0], buffer, sizeof buffer) > 0) {
    }
    terminationRequested();
  });
}

void QtPlatform::terminationRequested() {
  terminationPending_ = true;
  // A box or chooser open now would hold the program in its own loop: close it.
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

// --- Boxes and choosers ----------------------------------------------------------------------

void QtPlatform::messageBox(const std::string& text, const std::string& title) {
  noteModalShown();
  if (!interactive_) {
    boxes_.push_back({text, title});
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, fromUtf8(title.empty() ? kDefaultBoxTitle : title),
                  fromUtf8(text), QMessageBox::Ok);
  box.exec();
}

bool QtPlatform::yesNoBox(const std::string& text, const std::string& title) {
  noteModalShown();
  if (!interactive_) {
    boxes_.push_back({text, title});
    std::fprintf(stderr, "%s: %s [No]\n", title.c_str(), text.c_str());
    return false;
  }
  QMessageBox box(QMessageBox::Question, fromUtf8(title.empty() ? kDefaultBoxTitle : title),
                  fromUtf8(text), QMessageBox::Yes | QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPlatform::chooseFile(const FileChooserRequest& request) {
  noteModalShown();
  if (!interactive_) return std::nullopt;
  QStringList filters;
  for (const std::string& f : request.filters) filters << qtFilter(f);
  // A file to open must exist; there is no read-only choice to offer. A file to save may be new.
  QFileDialog dialog(nullptr, fromUtf8(request.title), fromUtf8(request.folder),
                     filters.join(";;"));
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The file system's own bytes, so a name that is not UTF-8 still opens.
  QByteArray file = QFile::encodeName(dialog.selectedFiles().front());
  if (file.isEmpty() || file.size() > 1023) return std::nullopt;
  return file.toStdString();
}

std::optional<uint32_t> QtPlatform::chooseColor(uint32_t initialRgb, uint32_t (&customColors)[16]) {
  noteModalShown();
  if (!interactive_) return std::nullopt;
  int customCount = std::min(QColorDialog::customCount(), 16);
  for (int i = 0; i < customCount; ++i) QColorDialog::setCustomColor(i, toQColor(customColors[i]));
  QColor chosen = QColorDialog::getColor(toQColor(initialRgb), nullptr);
  for (int i = 0; i < customCount; ++i) customColors[i] = fromQColor(QColorDialog::customColor(i));
  if (!chosen.isValid()) return std::nullopt;
  return fromQColor(chosen);
}

// --- Windows ---------------------------------------------------------------------------------

bool QtPlatform::changeDisplayMode(int width, int height, int) {
  // The frameless window covers the screen at its current mode; that works only when the screen
  // is at least as large as asked.
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  QSize size = screen->size();
  return size.width() >= width && size.height() >= height;
}

bool QtPlatform::createWindows(const WindowRequest& request) {
  if (frame_) return true;
  fullscreen_ = request.fullscreen;
  frame_ = new QtFrameWindow(*this, fullscreen_);
  frame_->setWindowTitle("Dravik");
  if (fullscreen_) {
    // The display mode is not changed: the frameless window covers the screen at its current
    // mode, which changeDisplayMode has found at least as large as asked.
    frame_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QScreen* screen = QGuiApplication::primaryScreen();
    frame_->setGeometry(screen ? screen->geometry()
                               : QRect(0, 0, request.fullscreenWidth, request.fullscreenHeight));
  } else {
    // Outer size 640 x 480; showWindows takes the frame decoration off once it is known.
    frame_->move(50, 50);
    frame_->resize(640, 480);
  }

  render_ = new QtRenderWindow(*this);
  render_->setFormat(renderFormat());
  container_ = QWidget::createWindowContainer(render_, frame_);
  container_->setFocusPolicy(Qt::NoFocus);

  // The panel the program gave (the viewer's control panel); without one, four empty tabs.
  if (panelFactory_) panel_ = panelFactory_(frame_);
  if (!panel_) {
    panel_ = new QTabWidget(frame_);
    for (const char* name : {"Rendering", "Scene", "Animation", "Model"})
      panel_->addTab(new QWidget, QString::fromLatin1(name));
  }
  // Full screen the panel stands over the render window, which is a native window that no child
  // widget can cover: the panel becomes a frameless tool window kept above the frame.
  if (fullscreen_) panel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  panel_->setFocusPolicy(Qt::NoFocus);
  frame_->setChildren(container_, panel_);
  // The native render window is made at the render area's size: the container passes its size
  // on only once it is shown, and a window made before that has the system's default size, in
  // which the loading frame would be drawn.
  render_->setGeometry(QRect(QPoint(0, 0), container_->size()));
  render_->create();

  context_ = new QOpenGLContext;
  context_->setFormat(renderFormat());
  if (!context_->create() || !context_->makeCurrent(render_)) {
    delete context_;
    context_ = nullptr;
    messageBox("wglCreateContext failed!", "");
  } else if (const std::string unfit = glContextShortcoming(contextFormat(context_->format()));
             !unfit.empty()) {
    // Without the fixed-function pipeline or the stencil bits the frames would be wrong or black.
    context_->doneCurrent();
    delete context_;
    context_ = nullptr;
    messageBox(unfit, "Dravik");
  }
  // The first size of the render area reaches the viewer now, with the context current.
  syncRenderWindow();
  return true;
}

void QtPlatform::syncRenderWindow() {
  if (!render_ || !container_) return;
  QRect area(QPoint(0, 0), container_->size());
  if (render_->geometry() != area) render_->setGeometry(area);
  if (PlatformEvents* events = eventReceiver()) {
    makeContextCurrent();
    double ratio = render_->devicePixelRatio();
    events->renderAreaResized(int(area.width() * ratio), int(area.height() * ratio));
  }
}

bool QtPlatform::hasGlContext() { return context_ != nullptr; }

bool QtPlatform::makeContextCurrent() {
  if (!context_ || !render_) return false;
  if (QOpenGLContext::currentContext() == context_ && context_->surface() == render_) return true;
  return context_->makeCurrent(render_);
}

void QtPlatform::showWindows() {
  if (!frame_) return;
  frame_->show();
  if (fullscreen_) {
    panel_->show();
    panel_->raise();
  }
  frame_->activateWindow();
  frame_->setFocus();
  QCoreApplication::processEvents();
  if (!fullscreen_) {
    // Keep the outer size at 640 x 480 once the window manager has added its frame.
    QSize decoration = frame_->frameGeometry().size() - frame_->geometry().size();
    if (!decoration.isEmpty() && (decoration.width() > 0 || decoration.height() > 0)) {
      QSize client(640 - decoration.width(), 480 - decoration.height());
      frame_->resize(client);
      // The window system confirms the new size with an event; wait for it briefly so that the
      // first frame is drawn at the size the window will have.
      for (int i = 0; i < 50 && frame_->size() != client; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (frame_->size() != client) QThread::msleep(2);
      }
    }
  }
  frame_->repaint();
  // The render window's own resize event may still be on its way: give it, and the viewer's
  // viewport, the render area's size now.
  syncRenderWindow();
  makeContextCurrent();
}

void QtPlatform::destroyWindows() {
  if (!frame_) return;
  delete panel_;
  panel_ = nullptr;
  if (context_) {
    context_->doneCurrent();
    delete context_;
    context_ = nullptr;
  }
  // The container owns the render window; the frame owns the container.
  delete frame_;
  frame_ = nullptr;
  container_ = nullptr;
  render_ = nullptr;
}

// --- Messages --------------------------------------------------------------------------------

PumpResult QtPlatform::pumpMessages(bool stopAtQuit) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // A termination signal counts as closing the frame window. Start-up's drain leaves it for the
  // loop, where the quit message it leads to is not lost.
  if (stopAtQuit && terminationPending_) {
    terminationPending_ = false;
    if (PlatformEvents* events = eventReceiver())
      events->closeRequested();
    else
      postQuitMessage(0);
  }
  PumpResult result = PumpResult::Drained;
  while (!cancels_.empty()) {
    cancels_.pop_front();
    if (stopAtQuit) {
      result = PumpResult::Cancel;
      break;
    }
  }
  // As on the desktop's own queue, the quit message comes after every other message.
  if (result == PumpResult::Drained && pendingQuit_) {
    quitCode_ = *pendingQuit_;
    pendingQuit_.reset();
    if (stopAtQuit) result = PumpResult::Quit;
  }
  makeContextCurrent();
  return result;
}

void QtPlatform::postQuitMessage(int code) { pendingQuit_ = code; }

void QtPlatform::postCancelCommand() { cancels_.push_back(0); }

void QtPlatform::keyEvent(QKeyEvent* event, bool down) {
  // X11 auto-repeat sends a release before every repeated press; the key is still held.
  if (event->isAutoRepeat() && !down) return;
  int key = virtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
  PlatformEvents* events = eventReceiver();
  if (key < 0 || !events) return;
  if (down) {
    // Keys a panel control did not use bubble up to the frame; they serve the panel only.
    if (panel_ && panel_->isAncestorOf(QApplication::focusWidget())) return;
    keysDown_.insert(key);
    events->keyDown(key);
  } else if (keysDown_.erase(key) != 0) {
    // Seen first by the application-wide filter, then perhaps again by the window.
    events->keyUp(key);
  }
}

void QtPlatform::releaseAllKeys() {
  // Releases that happen while another application has the focus never reach this one.
  PlatformEvents* events = eventReceiver();
  std::set<int> keys;
  keys.swap(keysDown_);
  if (events)
    for (int key : keys) events->keyUp(key);
}

void QtPlatform::giveFocusToFrame() {
  if (frame_) frame_->setFocus(Qt::MouseFocusReason);
}

void QtPlatform::focusRenderWindow() { giveFocusToFrame(); }

void QtPlatform::captureMouse(bool capture) {
  if (render_) render_->setMouseGrabEnabled(capture);
}

bool QtPlatform::asyncKeyDown(int virtualKey) {
  switch (virtualKey) {
    case vk::Control: return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    case vk::Shift: return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    case vk::Escape: return keyTracker_->down;
    case vk::LButton: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case vk::RButton: return QGuiApplication::mouseButtons() & Qt::RightButton;
    case vk::MButton: return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    default: return false;
  }
}

// --- Frame, clock, misc ----------------------------------------------------------------------

int QtPlatform::bitsPerPixel(int colorBits) {
  if (colorBits > 16) return 32;
  if (colorBits > 8) return 16;
  return colorBits;
}

int QtPlatform::colorDepth() {
  if (context_) {
    QSurfaceFormat f = context_->format();
    return bitsPerPixel(f.redBufferSize() + f.greenBufferSize() + f.blueBufferSize());
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? bitsPerPixel(screen->depth()) : 0;
}

int64_t QtPlatform::counter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t QtPlatform::counterFrequency() { return 1000000000; }

void QtPlatform::sleepMs(int milliseconds) {
  if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void QtPlatform::swapBuffers() {
  if (!context_ || !render_) return;
  // An unexposed (hidden, minimised) window cannot show a frame.
  if (render_->isExposed())
    context_->swapBuffers(render_);
  else
    context_->functions()->glFlush();
}

void QtPlatform::setCaption(const std::string& caption) {
  if (frame_) frame_->setWindowTitle(fromUtf8(caption));
}

bool QtPlatform::buildFontLists(const std::string& face, int height, int first, int count,
                                unsigned listBase) {
  if (!context_) return false;
  return buildBitmapFontLists(face, height, first, count, listBase);
}

void* QtPlatform::glProcAddress(const char* name) {
  if (!context_) return nullptr;
  return reinterpret_cast<void*>(context_->getProcAddress(name));
}

bool QtPlatform::hasSwapControl() {
  // Qt owns the swap interval (QSurfaceFormat) and applies it through GLX or EGL swap control
  // where the server offers it; where it does not (a virtual X server), buffers are swapped
  // without a retrace wait, which is all the viewer asks of it.
  return context_ != nullptr;
}

int QtPlatform::renderWidth() {
  return container_ ? int(container_->width() * render_->devicePixelRatio()) : 0;
}

int QtPlatform::renderHeight() {
  return container_ ? int(container_->height() * render_->devicePixelRatio()) : 0;
}

}  // namespace dravik
