/*
 * Turns a 16-bit stored shortcut into a Qt key sequence by translating its low byte through
 * KeyOfCode and then adding the modifier bits; the text is made from that same sequence, so both
 * agree.
 */
#include "desk/common/StoredShortcut.h"

namespace kord {

namespace {

constexpr uint16_t ShiftBit = 0x2000;
constexpr uint16_t CtrlBit = 0x4000;
constexpr uint16_t AltBit = 0x8000;

// The Qt key of a virtual-key code; 0 for a code without one.
int KeyOfCode(uint8_t code) {
    // Digits and capital letters have the same number in both codings; 0x61, a lowercase 'a' in
    // ASCII, is no letter here but falls to the digit range below.
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return code;
    // The function keys run without gaps in both codings: 0x74 gives Key_F1 + 4, which is F5.
    if (code >= 0x70 && code <= 0x87) return Qt::Key_F1 + (code - 0x70);
    if (code >= 0x60 && code <= 0x69) return Qt::Key_0 + (code - 0x60);
    switch (code) {
    case 0x08:
        return Qt::Key_Backspace;
    case 0x09:
        return Qt::Key_Tab;
    case 0x0D:
        return Qt::Key_Return;
    case 0x1B:
        return Qt::Key_Escape;
    case 0x20:
        return Qt::Key_Space;
    case 0x21:
        return Qt::Key_PageUp;
    case 0x22:
        return Qt::Key_PageDown;
    case 0x23:
        return Qt::Key_End;
    case 0x24:
        return Qt::Key_Home;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x2D:
        return Qt::Key_Insert;
    case 0x2E:
        return Qt::Key_Delete;
    case 0x6A:
        return Qt::Key_Asterisk;
    case 0x6B:
        return Qt::Key_Plus;
    case 0x6D:
        return Qt::Key_Minus;
    case 0x6E:
        return Qt::Key_Period;
    case 0x6F:
        return Qt::Key_Slash;
    default:
        return 0;
    }
}

} // namespace

QKeySequence StoredShortcutToKeySequence(uint16_t shortcut) {
    const int key = KeyOfCode(static_cast<uint8_t>(shortcut & 0xFF));
    // Without a known key the modifiers are dropped too: 0x4000 alone gives an empty sequence, not
    // a bare Ctrl.
    if (!key) return {};
    int modifiers = 0;
    if (shortcut & ShiftBit) modifiers |= Qt::SHIFT;
    if (shortcut & CtrlBit) modifiers |= Qt::CTRL;
    if (shortcut & AltBit) modifiers |= Qt::ALT;
    // 0x4074 arrives here as Key_F5 with Qt::CTRL, thus Ctrl+F5.
    return QKeySequence(key | modifiers);
}

QString StoredShortcutText(uint16_t shortcut) {
    return StoredShortcutToKeySequence(shortcut).toString(QKeySequence::NativeText);
}

} // namespace kord
