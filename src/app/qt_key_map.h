// Qt key codes to the virtual-key codes the controls are defined in.
#pragma once

namespace dravik {

// The virtual-key code of a Qt key (Qt::Key value), or -1 for a key the program has no code
// for. `keypad` says the key came from the numeric keypad.
int virtualKeyFromQt(int qtKey, bool keypad);

}  // namespace dravik
