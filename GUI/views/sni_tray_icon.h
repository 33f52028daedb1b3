// The system-tray icon element of the markup: an icon with a tooltip, a title and a native menu,
// published on the session bus while visible as a StatusNotifierItem with a com.canonical.dbusmenu
// menu and registered with the StatusNotifierWatcher. The tray host draws the icon and the menu;
// the client draws nothing.
//
//     SniTrayIcon {
//         icon: "qrc:/zorv/tray/badge-3.svg"; tooltip: "..."; title: "..."; visible: true
//         onActivated: ...
//         menu: SniMenu {
//             SniMenuRow { text: "Open"; onTriggered: ... }
//             SniMenuRow { separator: true }
//             SniMenuRow { text: "..."; present: false }   // absent from the published menu
//         }
//     }
//
// While visible, an instance owns the bus name org.kde.StatusNotifierItem-<pid>-<n> (n counts the
// instances made in the process) on a session-bus connection of its own, with the item at
// /StatusNotifierItem and its menu at /MenuBar. Hidden or destroyed, it releases both. UI thread.
#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "trayicon/sni_publication.h"

namespace Zorv::UI {

// One row of the native menu. A row whose `present` is false is left out of the published menu;
// a separator shows no text and fires nothing.
class SniMenuRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed FINAL)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool separator READ separator WRITE setSeparator NOTIFY changed FINAL)
    Q_PROPERTY(bool present READ present WRITE setPresent NOTIFY changed FINAL)

public:
    using QObject::QObject;

    QString text() const { return text_; }
    void setText(const QString& text);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool separator() const { return separator_; }
    void setSeparator(bool separator);
    bool present() const { return present_; }
    void setPresent(bool present);

signals:
    // Any property changed.
    void changed();
    // The text or the enabled state changed: the row is updated in place.
    void propertiesChanged();
    // The row came, went or became or stopped being a separator: the menu's layout changed.
    void shapeChanged();
    // The host asked for this row (a click on an enabled row).
    void triggered();

private:
    QString text_;
    bool enabled_ = true;
    bool separator_ = false;
    bool present_ = true;
};

// The native menu: its rows in order.
class SniMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlListProperty<Zorv::UI::SniMenuRow> rows READ rows FINAL)
    Q_CLASSINFO("DefaultProperty", "rows")

public:
    using QObject::QObject;

    QQmlListProperty<SniMenuRow> rows();
    const QList<SniMenuRow*>& rowList() const { return rows_; }

signals:
    // The layout changed: a row was added, came, went or changed its kind.
    void changed();
    // The text or the enabled state of a row changed.
    void rowChanged(Zorv::UI::SniMenuRow* row);

private:
    static void append(QQmlListProperty<SniMenuRow>* list, SniMenuRow* row);
    static qsizetype count(QQmlListProperty<SniMenuRow>* list);
    static SniMenuRow* at(QQmlListProperty<SniMenuRow>* list, qsizetype index);

    QList<SniMenuRow*> rows_;
};

class SniTrayIcon : public QObject, private SniSource {
    Q_OBJECT
    QML_ELEMENT
    // An SVG or bitmap image; the host receives it rendered at 16, 22, 24 and 32 pixels.
    Q_PROPERTY(QUrl icon READ icon WRITE setIcon NOTIFY iconChanged FINAL)
    Q_PROPERTY(QString tooltip READ tooltip WRITE setTooltip NOTIFY tooltipChanged FINAL)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged FINAL)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged FINAL)
    Q_PROPERTY(Zorv::UI::SniMenu* menu READ menu WRITE setMenu NOTIFY menuChanged FINAL)
    // The host shows the menu: between its "opened" and "closed" events on the menu's root. False
    // while hidden.
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged FINAL)

public:
    explicit SniTrayIcon(QObject* parent = nullptr);
    ~SniTrayIcon() override;

    QUrl icon() const { return icon_; }
    void setIcon(const QUrl& icon);
    QString tooltip() const { return tooltip_; }
    void setTooltip(const QString& tooltip);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    SniMenu* menu() const { return menu_; }
    void setMenu(SniMenu* menu);
    bool menuOpen() const { return menuOpen_; }

    // The bus name owned while visible ("" while hidden).
    QString busName() const;

signals:
    void iconChanged();
    void tooltipChanged();
    void titleChanged();
    void visibleChanged();
    void menuChanged();
    void menuOpenChanged();
    // The host activated the icon (usually a primary click).
    void activated();
    // The host reported where on the screen the icon was clicked (Activate, SecondaryActivate or
    // ContextMenu with a position other than 0, 0), before it acts on the click.
    void clickedAt(int x, int y);

private:
    // What the publication reads and asks.
    QString sniIcon() const override { return icon_.toString(); }
    QString sniTooltip() const override { return tooltip_; }
    QString sniTitle() const override { return title_; }
    int sniRowCount() const override;
    SniRowState sniRow(int index) const override;
    void sniActivated() override { emit activated(); }
    void sniClickedAt(int x, int y) override { emit clickedAt(x, y); }
    void sniRowClicked(int index) override;
    void sniMenuShown(bool shown) override { setMenuOpen(shown); }

    void publish();
    void withdraw();
    // Tells the bus side, while there is one, of a change.
    void tell(void (SniPublication::*change)());
    void setMenuOpen(bool open);

    QUrl icon_;
    QString tooltip_;
    QString title_;
    bool visible_ = false;
    SniMenu* menu_ = nullptr;
    bool menuOpen_ = false;
    QMetaObject::Connection menuConnection_;
    QMetaObject::Connection menuRowConnection_;
    std::unique_ptr<SniPublication> publication_;
};

}  // namespace Zorv::UI
