#pragma once
// Keyboard shortcuts as the model stores them: 16 bits, the low byte the key's virtual-key code, bit 13
// Shift, bit 14 Ctrl, bit 15 Alt; 0 for none.
#include <QtGui/QKeySequence>

#include <cstdint>

namespace kord {

// The key combination; an empty sequence for 0 and for a key code no key stands for.
QKeySequence StoredShortcutToKeySequence(uint16_t shortcut);
// The combination as the operator reads it ("Ctrl+F5"); empty for none.
QString StoredShortcutText(uint16_t shortcut);

} // namespace kord
