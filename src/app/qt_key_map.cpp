/*
 * Maps a Qt key to a virtual-key code by arithmetic for letters, digits and function keys and by a
 * switch for the rest; QtPlatform::keyEvent ignores a key that yields -1.
 */
#include "app/qt_key_map.h"

#include <Qt>

#include "platform/platform.h"

namespace dravik {

int virtualKeyFromQt(int qtKey, bool keypad) {
  // Letters and digits share their codes with the virtual keys ('A' 0x41, '0' 0x30).
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;
  // Keypad 5 gives 0x60 + 5 = 0x65, while 5 on the main row stays 0x35.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return keypad ? 0x60 + (qtKey - Qt::Key_0) : qtKey;
  // Both ranges run without gaps, so F3 becomes vk::F1 + 2.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return vk::F1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::PageUp;
    case Qt::Key_PageDown: return vk::PageDown;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Backspace: return vk::Back;
    // Qt reports Shift+Tab as Backtab; sharing one code lets a release match its press even if
    // Shift changed in between.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Asterisk: return keypad ? 0x6A : -1;
    case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period: return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    case Qt::Key_Comma: return 0xBC;
    default: return -1;
  }
}

}  // namespace dravik
