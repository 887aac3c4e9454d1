// Everything the program needs from the window system, behind one interface.
//
// The program was designed around another window system; the rest of the code asks this
// interface for boxes, windows and the GL context, the message pump, clocks, key state, fonts and
// choosers, so the same start-up and main loop run in the Qt desktop program and headless (EGL)
// in the tools and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap_font.h"

namespace dravik {

// Width of the control panel at the frame window's right edge, in pixels; the render area is the
// rest of the window.
inline constexpr int kPanelWidth = 170;

// Virtual-key codes the controls are defined in.
namespace vk {
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11;
constexpr int Escape = 0x1B, Space = 0x20, PageUp = 0x21, PageDown = 0x22, Home = 0x24;
constexpr int Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr int LButton = 0x01, RButton = 0x02, MButton = 0x04;
constexpr int F1 = 0x70;  // F1 .. F12 follow in order
inline constexpr int letter(char c) { return c; }  // 'A' .. 'Z' are 0x41 .. 0x5A
}  // namespace vk

// What a window-system event changes in the program. The viewer implements it; the platform
// calls it from inside pumpMessages (and from modal loops).
class PlatformEvents {
 public:
  virtual ~PlatformEvents() = default;
  virtual void keyDown(int virtualKey) = 0;
  virtual void keyUp(int virtualKey) = 0;
  // Mouse position in render-window pixels; buttons are read with asyncKeyDown.
  virtual void mouseMove(int x, int y) {}
  virtual void mouseButton(int virtualKey, bool down, int x, int y) {}
  virtual void mouseWheel(int delta) {}
  // The render area changed size (the height may be 0 here; the viewer stores it as 1).
  virtual void renderAreaResized(int width, int height) = 0;
  // The frame window was closed.
  virtual void closeRequested() = 0;
  // Files were dropped on the window: their local paths, in the order the drop listed them (an
  // empty string for an item that is no local file).
  virtual void filesDropped(const std::vector<std::string>& paths) {}
};

// How a message drain ended.
enum class PumpResult {
  Drained,  // no more messages waiting
  Quit,     // the quit message was taken
  Cancel,   // the dialogs' cancel command (identifier 2) was taken
};

struct WindowRequest {
  bool fullscreen = false;
  int fullscreenWidth = 640;
  int fullscreenHeight = 480;
};

// A file chooser's settings: title, starting folder and filters as "Name|*.ext;*.ext" entries.
struct FileChooserRequest {
  std::string title;
  std::string folder;
  std::vector<std::string> filters;
  bool save = false;  // a name to write to (it need not exist yet), not a file to open
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Receiver of input and window events; set before createWindows.
  void setEventReceiver(PlatformEvents* events) { events_ = events; }
  PlatformEvents* eventReceiver() const { return events_; }

  // Modal box with an OK button; an empty title means the system's default title.
  virtual void messageBox(const std::string& text, const std::string& title) = 0;
  // Modal Yes/No box; true for Yes.
  virtual bool yesNoBox(const std::string& text, const std::string& title) = 0;

  // Temporary full-screen mode of the given size, 32 bits per pixel and refresh rate.
  virtual bool changeDisplayMode(int width, int height, int refresh) = 0;

  // Creates the frame window, the render window with its GL context (made current) and the panel
  // host. Returns false when the frame window cannot be made.
  virtual bool createWindows(const WindowRequest& request) = 0;
  // Whether the render window's GL context exists and is current.
  virtual bool hasGlContext() = 0;
  // Shows the frame window and paints it at once.
  virtual void showWindows() = 0;
  // Destroys the panel and the frame window with the render window and its GL context.
  virtual void destroyWindows() = 0;

  // Drains waiting messages without blocking. With stopAtQuit false a quit message only ends
  // the draining and the cancel command is dispatched like any other (start-up's single drain).
  virtual PumpResult pumpMessages(bool stopAtQuit) = 0;
  // Queues the quit message with an exit code; it is taken after the messages already waiting.
  virtual void postQuitMessage(int code) = 0;
  // Queues the dialogs' cancel command (the panel's Cancel/Escape).
  virtual void postCancelCommand() = 0;
  // Code of the last quit message that pumpMessages took (0 when none was taken).
  int quitCode() const { return quitCode_; }
  // How many boxes and choosers have been shown so far. The keys tell by it an Escape that
  // closed one of them from an Escape meant for the viewer.
  int modalsShown() const { return modalsShown_; }

  // Bits per pixel of the render window's framebuffer.
  virtual int colorDepth() = 0;

  // High-resolution counter; a frequency of 0 means there is none.
  virtual int64_t counter() = 0;
  virtual int64_t counterFrequency() = 0;
  virtual void sleepMs(int milliseconds) = 0;

  // Whether a key or mouse button is physically down now (Ctrl, Shift, Escape, buttons).
  virtual bool asyncKeyDown(int virtualKey) = 0;

  virtual void swapBuffers() = 0;
  virtual void setCaption(const std::string& caption) = 0;
  virtual void focusRenderWindow() = 0;
  virtual void captureMouse(bool capture) = 0;

  // Builds `count` bitmap display lists of glyphs first..first+count-1 of the named font, bold,
  // `height` pixels high, starting at list `listBase`. False when the font cannot be made.
  virtual bool buildFontLists(const std::string& face, int height, int first, int count,
                              unsigned listBase) = 0;
  // The glyph pictures of that same font (`count` entries), for drawing the text from a texture.
  // False when the font cannot be made. Needs no GL context.
  virtual bool fontGlyphs(const std::string& face, int height, int first, int count,
                          std::vector<FontGlyph>& glyphs) {
    return renderFontGlyphs(face, height, first, count, glyphs);
  }

  // GL entry point lookup; null when the name is unknown.
  virtual void* glProcAddress(const char* name) = 0;
  // The swap-control extension of the platform (GLX or EGL swap interval).
  virtual bool hasSwapControl() = 0;

  // Modal choosers; nothing when cancelled.
  virtual std::optional<std::string> chooseFile(const FileChooserRequest& request) = 0;
  // Colour chooser starting at an RGB colour with 16 custom colours kept by the caller (which
  // the chooser may change). Colours are 0x00RRGGBB.
  virtual std::optional<uint32_t> chooseColor(uint32_t initialRgb, uint32_t (&customColors)[16]) = 0;

  // Size of the render area in pixels.
  virtual int renderWidth() = 0;
  virtual int renderHeight() = 0;

 protected:
  // Every box and chooser calls this as it opens.
  void noteModalShown() { ++modalsShown_; }

  int quitCode_ = 0;

 private:
  PlatformEvents* events_ = nullptr;
  int modalsShown_ = 0;
};

}  // namespace dravik
