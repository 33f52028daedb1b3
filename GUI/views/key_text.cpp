/*
 * Translates a key press into the text that stands for it, and builds on that text to decide
 * whether the press should reveal keyboard focus. A lookup runs from the specific to the general:
 * named keys by key code, then the function key range, then the text the event carried, then the
 * ASCII value of the key code, and finally an empty string. The focus decision checks held
 * modifiers first and classifies the resulting text afterwards. Nothing is stored between calls.
 */
#include "key_text.h"

namespace Zorv::UI {

namespace {

QString code(char16_t unit) {
    return QString(QChar(unit));
}

}  // namespace

// Named keys are settled by key code before `text` is looked at, because the event's own text may
// differ: Return usually carries U+000D but must give U+000A here.
QString key_text(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    switch (key) {
        case Qt::Key_Tab:
            // Shift+Tab can arrive as Tab with the Shift flag or as Backtab; both give U+0019.
            return code(modifiers.testFlag(Qt::ShiftModifier) ? 0x0019 : 0x0009);
        case Qt::Key_Backtab:
            return code(0x0019);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return code(0x000A);
        case Qt::Key_Escape:
            return code(0x001B);
        case Qt::Key_Backspace:
            return code(0x0008);
        case Qt::Key_Delete:
            return code(0x007F);
        case Qt::Key_Space:
            return code(0x0020);
        case Qt::Key_Shift:
            return code(0x0010);
        case Qt::Key_Control:
            return code(0x0011);
        case Qt::Key_Alt:
            return code(0x0012);
        case Qt::Key_AltGr:
            return code(0x0013);
        case Qt::Key_CapsLock:
            return code(0x0014);
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
            return code(0x0017);
        case Qt::Key_Super_R:
            return code(0x0018);
        case Qt::Key_Up:
            return code(0xF700);
        case Qt::Key_Down:
            return code(0xF701);
        case Qt::Key_Left:
            return code(0xF702);
        case Qt::Key_Right:
            return code(0xF703);
        case Qt::Key_Insert:
            return code(0xF727);
        case Qt::Key_Home:
            return code(0xF729);
        case Qt::Key_End:
            return code(0xF72B);
        case Qt::Key_PageUp:
            return code(0xF72C);
        case Qt::Key_PageDown:
            return code(0xF72D);
        case Qt::Key_ScrollLock:
            return code(0xF72F);
        case Qt::Key_Pause:
            return code(0xF730);
        case Qt::Key_SysReq:
            return code(0xF731);
        case Qt::Key_Stop:
            return code(0xF734);
        case Qt::Key_Menu:
            return code(0xF735);
        default:
            break;
    }
    // Qt numbers the function keys consecutively, so the offset from F1 carries over: F5 gives
    // 0xF704 + 4 = 0xF708.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return code(char16_t(0xF704 + (key - Qt::Key_F1)));
    }
    // A printable key is its text; with Control held Qt reports a control code instead, so the
    // key's own character stands in.
    if (!text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F) {
        return text;
    }
    // Qt's codes for ASCII keys equal the character, with letters in upper case. Ctrl+C has key
    // 0x43 and text U+0003, which fails the test above, so it gives "c", or "C" with Shift.
    if (key > 0x20 && key < 0x7F) {
        const QChar character(key);
        return modifiers.testFlag(Qt::ShiftModifier) ? QString(character)
                                                     : QString(character.toLower());
    }
    return QString();
}

bool key_shows_focus(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        return false;
    }
    const QString t = key_text(key, modifiers, text);
    // An empty text or one of several UTF-16 units cannot be one of the codes below, so it counts
    // as an ordinary key.
    if (t.size() != 1) {
        return true;
    }
    switch (t.at(0).unicode()) {
        case 0x0009:  // Tab
        case 0x0019:  // Backtab
        case 0x0010:  // Shift
        case 0x0011:  // Control
        case 0x0012:  // Alt
        case 0x0013:  // AltGr
        case 0x0014:  // Caps Lock
        case 0x0015:  // right Shift
        case 0x0016:  // right Control
        case 0x0017:  // Meta
        case 0x0018:  // right Meta
            return false;
        default:
            return true;
    }
}

}  // namespace Zorv::UI
