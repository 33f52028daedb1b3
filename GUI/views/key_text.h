#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace Zorv::UI {

// Key presses as the window markup matches them: by the key's text. A printable key is its
// character (with Control held, the key's own character rather than a control code); Return and
// Enter are "\n"; Tab U+0009, Backtab (also Shift+Tab) U+0019, Escape U+001B, Backspace U+0008
// and Delete U+007F are control characters; a modifier key pressed on its own is Shift U+0010,
// Control U+0011, Alt U+0012, AltGr U+0013, Caps Lock U+0014, Meta U+0017 and right Meta U+0018
// (Qt does not tell the right Shift and Control keys from the left ones, so U+0015 and U+0016
// never occur); arrows, Home, End, page, insert and function keys lie in U+F700 to U+F7FF.
// Modifier flags are not part of the text: markup reads them from the event.
QString key_text(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// Whether a key press shows a chooser's keyboard focus: not with Control or Meta held, not for a
// modifier key alone, not for Tab or Backtab (gaining focus by Tab shows it already); every other
// key does, also with Shift or Alt held.
bool key_shows_focus(int key, Qt::KeyboardModifiers modifiers, const QString& text);

// The key texts for markup: `KeyText.of(event.key, event.modifiers, event.text)` and the texts
// of the special keys to compare it with.
class KeyText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString tab MEMBER tab_ CONSTANT FINAL)
    Q_PROPERTY(QString backtab MEMBER backtab_ CONSTANT FINAL)
    Q_PROPERTY(QString newline MEMBER newline_ CONSTANT FINAL)
    Q_PROPERTY(QString escape MEMBER escape_ CONSTANT FINAL)
    Q_PROPERTY(QString space MEMBER space_ CONSTANT FINAL)
    Q_PROPERTY(QString backspace MEMBER backspace_ CONSTANT FINAL)
    Q_PROPERTY(QString delete_key MEMBER delete_key_ CONSTANT FINAL)
    Q_PROPERTY(QString up_arrow MEMBER up_arrow_ CONSTANT FINAL)
    Q_PROPERTY(QString down_arrow MEMBER down_arrow_ CONSTANT FINAL)
    Q_PROPERTY(QString left_arrow MEMBER left_arrow_ CONSTANT FINAL)
    Q_PROPERTY(QString right_arrow MEMBER right_arrow_ CONSTANT FINAL)
    Q_PROPERTY(QString shift MEMBER shift_ CONSTANT FINAL)
    Q_PROPERTY(QString control MEMBER control_ CONSTANT FINAL)
    Q_PROPERTY(QString alt MEMBER alt_ CONSTANT FINAL)
    Q_PROPERTY(QString alt_gr MEMBER alt_gr_ CONSTANT FINAL)
    Q_PROPERTY(QString caps_lock MEMBER caps_lock_ CONSTANT FINAL)
    Q_PROPERTY(QString shift_r MEMBER shift_r_ CONSTANT FINAL)
    Q_PROPERTY(QString control_r MEMBER control_r_ CONSTANT FINAL)
    Q_PROPERTY(QString meta MEMBER meta_ CONSTANT FINAL)
    Q_PROPERTY(QString meta_r MEMBER meta_r_ CONSTANT FINAL)

public:
    explicit KeyText(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString of(int key, int modifiers, const QString& text) const {
        return key_text(key, Qt::KeyboardModifiers(modifiers), text);
    }
    Q_INVOKABLE bool shows_focus(int key, int modifiers, const QString& text) const {
        return key_shows_focus(key, Qt::KeyboardModifiers(modifiers), text);
    }

private:
    QString tab_{QChar(0x0009)};
    QString backtab_{QChar(0x0019)};
    QString newline_{QChar(0x000A)};
    QString escape_{QChar(0x001B)};
    QString space_{QChar(0x0020)};
    QString backspace_{QChar(0x0008)};
    QString delete_key_{QChar(0x007F)};
    QString up_arrow_{QChar(0xF700)};
    QString down_arrow_{QChar(0xF701)};
    QString left_arrow_{QChar(0xF702)};
    QString right_arrow_{QChar(0xF703)};
    QString shift_{QChar(0x0010)};
    QString control_{QChar(0x0011)};
    QString alt_{QChar(0x0012)};
    QString alt_gr_{QChar(0x0013)};
    QString caps_lock_{QChar(0x0014)};
    QString shift_r_{QChar(0x0015)};
    QString control_r_{QChar(0x0016)};
    QString meta_{QChar(0x0017)};
    QString meta_r_{QChar(0x0018)};
};

}  // namespace Zorv::UI
