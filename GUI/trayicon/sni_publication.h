// The session-bus side of a visible tray icon: its own connection owning
// org.kde.StatusNotifierItem-<pid>-<n>, the item (org.kde.StatusNotifierItem) at /StatusNotifierItem,
// the menu (com.canonical.dbusmenu) at /MenuBar, and its registration with
// org.kde.StatusNotifierWatcher. Made when the icon shows, destroyed when it hides; destroying it
// releases the name and closes the connection. UI thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace Zorv::UI {

// One image of IconPixmap: ARGB32 pixels, each in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

// The images the host receives for `icon` (a qrc:, file: or plain path of an SVG or a bitmap), at
// 16, 22, 24 and 32 pixels; empty when the image does not load.
QList<SniPixmap> RenderSniPixmaps(const QString& icon);

// The menu label of a row text: the host reads "_" as a mnemonic mark, so every "_" of the text
// is doubled and the text shows as it is.
QString SniMenuLabel(const QString& text);

// One row of the menu as the host receives it. A row whose `present` is false is left out of the
// published menu; a separator shows no text and fires nothing.
struct SniRowState {
    QString text;
    bool enabled = true;
    bool separator = false;
    bool present = true;
};

// The icon a publication publishes: what the host reads of it and what the host asks of it.
// The reads come from the bus dispatch; the requests come on the thread of the publication's
// `receiver`, outside the bus dispatch, so a request's handler may destroy the icon.
class SniSource {
public:
    // The image: a qrc:, file: or plain path of an SVG or a bitmap.
    virtual QString sniIcon() const = 0;
    virtual QString sniTooltip() const = 0;
    virtual QString sniTitle() const = 0;
    // The menu's rows in order, published under their index plus one.
    virtual int sniRowCount() const = 0;
    virtual SniRowState sniRow(int index) const = 0;

    // The host activated the icon (usually a primary click).
    virtual void sniActivated() = 0;
    // The host told where on the screen the icon was clicked, before it acts on the click.
    virtual void sniClickedAt(int x, int y) = 0;
    // The host clicked the row at `index`, which was present and enabled when the click came.
    virtual void sniRowClicked(int index) = 0;
    // The host began (true) or stopped (false) showing the menu.
    virtual void sniMenuShown(bool shown) = 0;

protected:
    ~SniSource() = default;
};

class SniPublication : public QObject {
public:
    // The fixed id of every item of the client, the item's and the menu's object paths.
    static constexpr const char* kItemId = "zorvlink";
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    // Publishes `source`. Its requests are told through `receiver`'s event loop and dropped once
    // `receiver` is gone; the menu's opening and closing are dropped with the publication too.
    SniPublication(SniSource& source, QObject& receiver);
    ~SniPublication() override;
    SniPublication(const SniPublication&) = delete;
    SniPublication& operator=(const SniPublication&) = delete;

    // "" when the bus could not be reached or the name not taken: nothing is shown then.
    QString busName() const { return busName_; }

    void iconChanged();
    void tooltipChanged();
    void titleChanged();
    // The rows came, went or changed their kind.
    void menuChanged();
    // The row published under `id` changed its text or enabled state.
    void menuRowChanged(int id);

private:
    class ItemObject;
    class MenuObject;

    // The row published under `id`, or none when it is absent.
    std::optional<SniRowState> presentRow(int id) const;
    void registerWithWatcher();
    void sendLayoutUpdated();
    // A change while no menu shows: one LayoutUpdated for all the changes of this turn of the
    // event loop, sent once the turn has ended.
    void holdChange();
    void sendHeldChange();
    // The host's "opened" or "closed" event on the menu's root.
    void menuShownChanged(bool shown);
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments = {});

    SniSource& source_;
    QObject& receiver_;
    QString connectionName_;
    QString busName_;
    std::unique_ptr<ItemObject> item_;
    std::unique_ptr<MenuObject> menu_;
    QList<SniPixmap> pixmaps_;
    uint revision_ = 1;
    // The host shows the menu: between its "opened" and "closed" events on the root.
    std::atomic<bool> menuShown_{false};
    // The rows changed since a reader last read the layout (the host's AboutToShow answer).
    std::atomic<bool> menuStale_{false};
    // The rows changed since the last LayoutUpdated. Any reader may read the layout in between
    // (another panel, an accessibility tool): only this says whether the host has been told.
    std::atomic<bool> changeUnsent_{false};
    // A held change is to be sent.
    bool heldChangeQueued_ = false;
};

}  // namespace Zorv::UI
