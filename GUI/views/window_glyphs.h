#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QJSEngine;
class QQmlEngine;

namespace Zorv::UI {

// The icon-font glyphs of the title-bar buttons. Markup reads it as the singleton
// `WindowGlyphs`; nothing changes it after start, so all windows share one instance.
class WindowGlyphs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString close READ get_close WRITE set_close NOTIFY close_changed FINAL)
    Q_PROPERTY(QString font_family READ get_font_family WRITE set_font_family NOTIFY
                   font_family_changed FINAL)
    Q_PROPERTY(QString maximize READ get_maximize WRITE set_maximize NOTIFY maximize_changed FINAL)
    Q_PROPERTY(QString minimize READ get_minimize WRITE set_minimize NOTIFY minimize_changed FINAL)
    Q_PROPERTY(float size READ get_size WRITE set_size NOTIFY size_changed FINAL)

public:
    // Not default-constructible, so that the QML engine takes its instance from create().
    explicit WindowGlyphs(QObject* parent);

    // The QML engine's instance (see AppGlobals).
    static WindowGlyphs* create(QQmlEngine* engine, QJSEngine*);

    QString get_close() const { return close_; }
    QString get_font_family() const { return font_family_; }
    QString get_maximize() const { return maximize_; }
    QString get_minimize() const { return minimize_; }
    float get_size() const { return size_; }

    void set_close(const QString& glyph);
    void set_font_family(const QString& family);
    void set_maximize(const QString& glyph);
    void set_minimize(const QString& glyph);
    void set_size(float size);

signals:
    void close_changed();
    void font_family_changed();
    void maximize_changed();
    void minimize_changed();
    void size_changed();

private:
    QString close_{QChar(0xE800)};
    QString font_family_{QStringLiteral("AppIcons")};
    QString maximize_{QChar(0xE801)};
    QString minimize_{QChar(0xE802)};
    float size_ = 16;  // logical pixels
};

}  // namespace Zorv::UI
