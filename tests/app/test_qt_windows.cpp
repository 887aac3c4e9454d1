// The Qt platform's windows: layout of the render area and the panel, key mapping and the
// key-flag rules through real key events, closing, termination signals, the numeric locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <clocale>
#include <csignal>
#include <cstring>

#include "app/qt_frame_window.h"
#include "app/qt_key_map.h"
#include "app/qt_platform.h"
#include "app/qt_render_window.h"
#include "app/viewer.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "ui/control_panel.h"
#include "ui/viewer_panel.h"

namespace dravik {
namespace {

// Records what reaches the viewer from the windows.
struct Recorder : PlatformEvents {
  std::vector<std::pair<int, bool>> keys;
  int width = -1, height = -1, closes = 0;
  void keyDown(int k) override { keys.push_back({k, true}); }
  void keyUp(int k) override { keys.push_back({k, false}); }
  void renderAreaResized(int w, int h) override {
    width = w;
    height = h;
  }
  void closeRequested() override { ++closes; }
  std::vector<std::vector<std::string>> drops;
  void filesDropped(const std::vector<std::string>& paths) override { drops.push_back(paths); }
};

void sendKey(QWidget* target, QEvent::Type type, int key, bool autoRepeat) {
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(target, &event);
}

TEST(QtKeyMap, MapsToTheVirtualKeyCodes) {
  struct Case {
    int qtKey;
    bool keypad;
    int expected;
  };
  const Case cases[] = {
      {Qt::Key_Escape, false, 0x1B}, {Qt::Key_Space, false, 0x20}, {Qt::Key_PageUp, false, 0x21},
      {Qt::Key_PageDown, false, 0x22}, {Qt::Key_Left, false, 0x25}, {Qt::Key_Up, false, 0x26},
      {Qt::Key_Right, false, 0x27}, {Qt::Key_Down, false, 0x28}, {Qt::Key_A, false, 0x41},
      {Qt::Key_Q, false, 0x51}, {Qt::Key_Z, false, 0x5A}, {Qt::Key_F1, false, 0x70},
      {Qt::Key_F5, false, 0x74}, {Qt::Key_F12, false, 0x7B}, {Qt::Key_Shift, false, 0x10},
      {Qt::Key_Control, false, 0x11}, {Qt::Key_5, false, 0x35}, {Qt::Key_5, true, 0x65},
      {Qt::Key_Return, false, 0x0D}, {Qt::Key_Enter, true, 0x0D},
      {Qt::Key_unknown, false, -1}, {Qt::Key_Adiaeresis, false, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(virtualKeyFromQt(c.qtKey, c.keypad), c.expected) << c.qtKey;
}

TEST(QtPlatformTest, BitsPerPixelOfAFramebuffer) {
  const std::pair<int, int> cases[] = {{24, 32}, {32, 32}, {16, 16}, {15, 16}, {8, 8}};
  for (auto [bits, expected] : cases) EXPECT_EQ(QtPlatform::bitsPerPixel(bits), expected) << bits;
}

TEST(QtPlatformTest, NumericLocaleIsC) {
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  QtPlatform platform;
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

class QtWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.setInteractive(false);
    platform_.setEventReceiver(&events_);
  }
  void TearDown() override { platform_.destroyWindows(); }
  void open(bool fullscreen, int width = 800, int height = 600) {
    WindowRequest request;
    request.fullscreen = fullscreen;
    request.fullscreenWidth = width;
    request.fullscreenHeight = height;
    ASSERT_TRUE(platform_.createWindows(request));
    platform_.showWindows();
    QCoreApplication::processEvents();
  }
  QtPlatform platform_;
  Recorder events_;
};

TEST_F(QtWindows, WindowedLayoutLeavesTheStripForThePanel) {
  open(false);
  QWidget* frame = platform_.frameWindow();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->windowTitle(), "Dravik");
  EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(50, 50));
  EXPECT_EQ(frame->frameGeometry().size(), QSize(640, 480));
  const struct {
    int width, height;
  } sizes[] = {{640, 480}, {900, 700}, {300, 200}, {100, 50}};
  for (auto size : sizes) {
    SCOPED_TRACE(size.width);
    frame->resize(size.width, size.height);
    QCoreApplication::processEvents();
    int clientWidth = frame->width();
    QRect render = platform_.renderContainer()->geometry();
    EXPECT_EQ(render, QRect(0, 0, std::max(0, clientWidth - 170), frame->height()));
    EXPECT_EQ(platform_.panelHost()->geometry(),
              QRect(clientWidth - 170, 0, 170, frame->height()));
  }
}

// A drop on the frame window or on the render area hands its local paths to the viewer as they
// are, in order; what to make of them is the viewer's decision. A drag without URLs is refused.
TEST_F(QtWindows, DropsForwardTheirPathsToTheViewer) {
  open(false);
  QObject* targets[] = {platform_.frameWindow(),
                        reinterpret_cast<QWindow*>(platform_.renderWindow())};
  for (QObject* target : targets) {
    SCOPED_TRACE(target->metaObject()->className());
    events_.drops.clear();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/data/mod\u00e8le.obj"), QUrl::fromLocalFile("/data/run"),
                   QUrl("https://example.org/a.obj")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(events_.drops.size(), 1u);
    EXPECT_EQ(events_.drops[0], (std::vector<std::string>{"/data/mod\xC3\xA8le.obj", "/data/run", ""}));

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
    textEnter.ignore();
    QCoreApplication::sendEvent(target, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    QDropEvent textDrop(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &textDrop);
    EXPECT_EQ(events_.drops.size(), 1u);
  }
}

TEST_F(QtWindows, FullscreenRenderAreaFillsTheScreen) {
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_TRUE(platform_.changeDisplayMode(screen.width(), screen.height(), 60));
  EXPECT_FALSE(platform_.changeDisplayMode(screen.width() + 1, screen.height(), 60));
  open(true, screen.width(), screen.height());
  QWidget* frame = platform_.frameWindow();
  EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frame->geometry(), screen);
  EXPECT_EQ(platform_.renderContainer()->geometry(), QRect(QPoint(0, 0), screen.size()));
  // The panel stands over the render area's right-hand 170 pixels.
  EXPECT_EQ(platform_.panelHost()->geometry(),
            QRect(screen.right() + 1 - 170, screen.top(), 170, screen.height()));
}

// The first frame (the loading notice) is drawn right after the windows are opened: the native
// render window must already have the render area's size then, not Qt's default.
TEST_F(QtWindows, RenderWindowHasTheRenderAreaSizeBeforeTheFirstFrame) {
  WindowRequest request;
  ASSERT_TRUE(platform_.createWindows(request));
  QWidget* container = platform_.renderContainer();
  QWindow* render = reinterpret_cast<QWindow*>(platform_.renderWindow());
  EXPECT_EQ(container->size(), QSize(640 - 170, 480));
  EXPECT_EQ(render->size(), container->size()) << "after the windows are created";
  EXPECT_EQ(QSize(events_.width, events_.height), container->size());
  platform_.showWindows();
  // No event processing between showing the windows and the loading frame.
  EXPECT_EQ(render->size(), container->size()) << "after the windows are shown";
  EXPECT_EQ(render->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(QSize(events_.width, events_.height), container->size());
}

TEST_F(QtWindows, PanelHostHasTheFourTabs) {
  open(false);
  QTabWidget* tabs = platform_.panelHost();
  ASSERT_EQ(tabs->count(), 4);
  const char* names[] = {"Rendering", "Scene", "Animation", "Model"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->tabText(i), names[i]);
}

TEST_F(QtWindows, RenderAreaSizeReachesTheViewer) {
  open(false);
  QWidget* frame = platform_.frameWindow();
  frame->resize(700, 400);
  // The render window's own resize arrives through the event loop.
  for (int i = 0; i < 20 && events_.width != 530; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_EQ(events_.width, 530);
  EXPECT_EQ(events_.height, 400);
}

// Start-up loads the models, and may ask about a missing texture in a box, before the first
// frame: the panel shows the scene's settings from the moment it is made, not empty controls.
TEST_F(QtWindows, PanelShowsTheSettingsBeforeTheFirstFrame) {
  Viewer viewer(platform_);
  // The windows get the viewer's panel, as the program's main wires it.
  platform_.setPanelFactory(
      [&](QWidget* parent) { return makeViewerPanel(viewer, platform_, parent); });
  viewer.state().shadowMode = 2;
  viewer.state().meshRenderMode = 1;
  viewer.state().specularOn = 1;
  viewer.state().animSpeed = 1;
  addModelSlot(viewer.scene()).file = "models/robot.md5mesh";
  open(false);
  auto* panel = dynamic_cast<ControlPanel*>(platform_.panelHost());
  ASSERT_TRUE(panel);
  auto find = [&](ControlPanel::Page page, const char* id) {
    QWidget* w = panel->page(page)->findChild<QWidget*>(QString::fromLatin1(id));
    EXPECT_TRUE(w) << id;
    return w;
  };
  // Shadows (debug), Wireframe Overlay, Stereo Off, Specular.
  for (const char* id : {"1005", "1008", "1012", "1009"})
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(find(ControlPanel::RenderPage, id))->isChecked())
        << id;
  EXPECT_EQ(qobject_cast<QLabel*>(find(ControlPanel::ScenePage, "1019"))->text(), "0");
  EXPECT_EQ(qobject_cast<QLabel*>(find(ControlPanel::AnimPage, "1036"))->text(), "1.000");
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(find(ControlPanel::ScenePage, "1039"))->toPlainText(),
            "models/robot.md5mesh");
  platform_.destroyWindows();
}

TEST_F(QtWindows, AutoRepeatedKeysReachTheViewerAsHeld) {
  open(false);
  Viewer viewer(platform_);  // takes the events over
  QWidget* frame = platform_.frameWindow();
  const int q = vk::letter('Q');
  sendKey(frame, QEvent::KeyPress, Qt::Key_Q, false);
  EXPECT_TRUE(viewer.state().keyPressed[q]);
  viewer.state().keyPressed.fill(false);  // as after a frame
  // X11 auto-repeat: a release and a press, both marked as repeats.
  sendKey(frame, QEvent::KeyRelease, Qt::Key_Q, true);
  sendKey(frame, QEvent::KeyPress, Qt::Key_Q, true);
  EXPECT_TRUE(viewer.state().keyHeld[q]);
  EXPECT_FALSE(viewer.state().keyPressed[q]) << "auto-repeat presses a key only once";
  sendKey(frame, QEvent::KeyRelease, Qt::Key_Q, false);
  EXPECT_FALSE(viewer.state().keyHeld[q]);
  // The render window sends its keys the same way.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(reinterpret_cast<QObject*>(platform_.renderWindow()), &press);
  EXPECT_TRUE(viewer.state().keyPressed[vk::Escape]);
}

TEST_F(QtWindows, MouseDragInTheRenderWindowReachesTheViewer) {
  open(false);
  Viewer viewer(platform_);  // takes the events over
  viewer.scene().lights.resize(1);
  QWindow* render = platform_.renderWindow();
  QLineEdit* field = new QLineEdit(platform_.panelHost()->widget(0));
  field->show();
  field->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::mouseMove(render, QPoint(10, 10));
  QTest::mousePress(render, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(QApplication::focusWidget(), platform_.frameWindow())
      << "a click in the render area gives the keys back to the frame window";
  QTest::mouseMove(render, QPoint(14, 16));
  QTest::mouseRelease(render, Qt::LeftButton, Qt::NoModifier, QPoint(14, 16));
  // The left button drags the selected light: x follows the mouse, y goes up the screen.
  EXPECT_FLOAT_EQ(viewer.scene().lights[0].position[0], 4);
  EXPECT_FLOAT_EQ(viewer.scene().lights[0].position[1], -6);
  QTest::mouseMove(render, QPoint(30, 30));  // no button: nothing moves
  EXPECT_FLOAT_EQ(viewer.scene().lights[0].position[0], 4);
}

TEST_F(QtWindows, KeysThatAPanelControlIgnoresDoNotActButReleasesDo) {
  open(false);
  Viewer viewer(platform_);
  QWidget* frame = platform_.frameWindow();
  sendKey(frame, QEvent::KeyPress, Qt::Key_W, false);
  ASSERT_TRUE(viewer.state().keyHeld[vk::letter('W')]);

  auto* edit = new QLineEdit(platform_.panelHost()->widget(0));
  edit->show();
  frame->activateWindow();
  edit->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // F5 is not used by the line edit and bubbles up to the frame.
  sendKey(edit, QEvent::KeyPress, Qt::Key_F5, false);
  EXPECT_FALSE(viewer.state().keyPressed[vk::F1 + 4]);
  // W was pressed in the render area and released while the panel has the focus.
  sendKey(edit, QEvent::KeyRelease, Qt::Key_W, false);
  EXPECT_FALSE(viewer.state().keyHeld[vk::letter('W')]);
}

TEST_F(QtWindows, LeavingTheApplicationReleasesHeldKeys) {
  open(false);
  Viewer viewer(platform_);
  sendKey(platform_.frameWindow(), QEvent::KeyPress, Qt::Key_Left, false);
  ASSERT_TRUE(viewer.state().keyHeld[vk::Left]);
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);
  EXPECT_FALSE(viewer.state().keyHeld[vk::Left]);
}

TEST_F(QtWindows, ClosingTheFrameRequestsQuitAndKeepsTheWindow) {
  open(false);
  Viewer viewer(platform_);
  platform_.frameWindow()->close();
  EXPECT_TRUE(viewer.state().quitRequested);
  EXPECT_NE(platform_.frameWindow(), nullptr);
  EXPECT_EQ(platform_.pumpMessages(true), PumpResult::Quit);
  EXPECT_EQ(platform_.quitCode(), 0);
}

TEST_F(QtWindows, QuitComesAfterOtherMessagesAndIsLostInTheStartupDrain) {
  open(false);
  platform_.postQuitMessage(4);
  EXPECT_EQ(platform_.pumpMessages(false), PumpResult::Drained);
  EXPECT_EQ(platform_.pumpMessages(true), PumpResult::Drained) << "the quit message was taken";
  platform_.postQuitMessage(5);
  platform_.postCancelCommand();
  EXPECT_EQ(platform_.pumpMessages(true), PumpResult::Cancel);
  EXPECT_EQ(platform_.pumpMessages(true), PumpResult::Quit);
  EXPECT_EQ(platform_.quitCode(), 5);
}

TEST_F(QtWindows, TerminationSignalIsACloseRequestKeptForTheLoop) {
  open(false);
  std::raise(SIGTERM);
  // Start-up's drain leaves it alone.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(platform_.pumpMessages(false), PumpResult::Drained);
  EXPECT_EQ(events_.closes, 0);
  PumpResult result = PumpResult::Drained;
  for (int i = 0; i < 50 && result == PumpResult::Drained; ++i) {
    result = platform_.pumpMessages(true);
    QThread::msleep(2);
  }
  EXPECT_EQ(events_.closes, 1);
  // The recorder does not post the quit message as the viewer does; the platform only reports
  // the close to it.
  EXPECT_EQ(result, PumpResult::Drained);
}

}  // namespace
}  // namespace dravik
