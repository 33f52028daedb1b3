/*
 * Publishes a tray icon and its one-level menu on the D-Bus session bus, as a StatusNotifierItem
 * with a com.canonical.dbusmenu object beside it. Titles, tooltips and rows are read from the
 * SniSource when a host asks; the rendered icon is kept between requests. The item and menu
 * objects answer bus calls, while clicks and menu visibility go back to the source through queued
 * calls. Changes travel the other way: the owner reports one, and a signal makes the host read
 * again. The menu object and the publication share the revision and the stale, unsent and shown
 * flags, which decide when a layout signal goes out.
 */
#include "sni_publication.h"

#include <unistd.h>

#include <atomic>
#include <optional>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>
#include <QtEndian>

namespace Zorv::UI {

// The layout of one menu entry: (ia{sv}av), its children each in a variant.
struct DBusMenuLayout {
    // 0 is the root of the menu; a row has its index in the source plus one.
    int id = 0;
    // Already filtered to the property names the host asked for.
    QVariantMap properties;
    // Filled for the root alone, since the rows have no submenus.
    QList<DBusMenuLayout> children;
};

// One entry of GetGroupProperties: (ia{sv}).
struct DBusMenuProperties {
    int id = 0;
    QVariantMap properties;
};

// One entry of the removed properties of ItemsPropertiesUpdated: (ias).
struct DBusMenuRemovedProperties {
    // The struct gives the empty list sent with ItemsPropertiesUpdated its element type, so the
    // signal keeps its signature.
    int id = 0;
    QStringList names;
};

// ToolTip: (sa(iiay)ss).
struct SniToolTip {
    // Stays empty here, as do the pixmaps: the tooltip is plain text.
    QString iconName;
    QList<SniPixmap> pixmaps;
    // Carries the source's whole tooltip; the text field below is left empty.
    QString title;
    QString text;
};

}  // namespace Zorv::UI

// These stand in the global namespace, as the macro specializes a Qt template, and before the
// first QVariant::fromValue of the types. That is why the namespace is closed above and opened
// again below.
Q_DECLARE_METATYPE(Zorv::UI::SniPixmap)
Q_DECLARE_METATYPE(Zorv::UI::DBusMenuLayout)
Q_DECLARE_METATYPE(Zorv::UI::DBusMenuProperties)
Q_DECLARE_METATYPE(Zorv::UI::DBusMenuRemovedProperties)
Q_DECLARE_METATYPE(Zorv::UI::SniToolTip)

namespace Zorv::UI {

// The order of the fields fixes the type on the bus, here (iiay), so it must agree with the
// introspection text and with the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

// Writes (ia{sv}av). The recursion is indirect: a child wrapped in a variant is written by this
// same operator when the variant is marshalled.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout) {
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // The element type is named explicitly, so a row without children still sends a well-formed
    // empty "av".
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout& child : layout.children) {
        argument << QDBusVariant(QVariant::fromValue(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Only sent, never read.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout) {
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    argument.beginArray();
    // The children are read past and not stored. Each one must still be extracted, because atEnd()
    // turns true only when the reading position moves on.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuProperties& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuProperties& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuRemovedProperties& entry) {
    argument.beginStructure();
    argument << entry.id << entry.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuRemovedProperties& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.names;
    argument.endStructure();
    return argument;
}

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The watcher's service name is also its interface name; registerWithWatcher uses it for both.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Makes the types known to QtDBus, which cannot marshal a custom type before that. The
// function-local static runs the registration once per process, however many publications are
// made.
void RegisterTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        // A list is a type of its own for QtDBus, so registering the element does not cover it.
        qDBusRegisterMetaType<QList<SniPixmap>>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuProperties>();
        qDBusRegisterMetaType<QList<DBusMenuProperties>>();
        qDBusRegisterMetaType<DBusMenuRemovedProperties>();
        qDBusRegisterMetaType<QList<DBusMenuRemovedProperties>>();
        return true;
    }();
    (void)done;
}

QString LocalPath(const QString& icon) {
    const QUrl url(icon);
    if (url.scheme() == QLatin1String("qrc")) {
        return QLatin1Char(':') + url.path();
    }
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    return icon;
}

// Draws the icon into a square of the given size, or returns a null image when the source cannot
// be read. An SVG is rendered anew at the size asked for, so it stays sharp; another format is
// stretched to the square without keeping its proportions.
QImage RenderImage(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the icon may leave parts of the square untouched.
    image.fill(Qt::transparent);
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            return {};
        }
        QPainter painter(&image);
        renderer.render(&painter);
    } else {
        const QImage source(path);
        if (source.isNull()) {
            return {};
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, size, size), source);
    }
    // Painting works on premultiplied colours, while the pixmaps carry plain ARGB; the conversion
    // divides the alpha out again.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QDBusMessage Error(const QDBusMessage& message, const QString& name, const QString& text) {
    return message.createErrorReply(name, text);
}

// Whether a call to one of our objects carries the arguments its method takes. Checked before any
// argument is read: a typed read of a mismatched container does not advance, so a wrong
// signature could otherwise keep the reading loops of the UI thread going for ever.
bool SignatureFits(const QDBusMessage& message, const QDBusConnection& connection,
                   const QHash<QString, QString>& signatures) {
    const auto expected = signatures.constFind(message.member());
    // A member that is not in the table passes, so that the caller's own branches decide about it.
    // A mismatch is answered here: Activate called with "s" gets an InvalidArgs error naming 'ii'.
    if (expected == signatures.constEnd() || *expected == message.signature()) {
        return true;
    }
    connection.send(Error(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                          QStringLiteral("Expected arguments of type '%1'").arg(*expected)));
    // The error has been sent, so the caller must report the message as handled; otherwise the
    // call would be answered twice.
    return false;
}

const QHash<QString, QString>& PropertySignatures() {
    static const QHash<QString, QString> signatures{{QStringLiteral("Get"), QStringLiteral("ss")},
                                                    {QStringLiteral("GetAll"), QStringLiteral("s")},
                                                    {QStringLiteral("Set"), QStringLiteral("ssv")}};
    return signatures;
}

}  // namespace

// Renders the icon in four sizes for the host to choose from. The result is the full set or
// nothing: an empty name or a failure at one size gives an empty list.
QList<SniPixmap> RenderSniPixmaps(const QString& icon) {
    QList<SniPixmap> pixmaps;
    if (icon.isEmpty()) {
        return pixmaps;
    }
    const QString path = LocalPath(icon);
    for (int size : {16, 22, 24, 32}) {
        const QImage image = RenderImage(path, size);
        if (image.isNull()) {
            return {};
        }
        // The buffer may start uninitialized because the loops below write it completely: size 22
        // needs 22 * 22 * 4 = 1936 bytes, and 484 pixels of 4 bytes are written.
        SniPixmap pixmap{size, size, QByteArray(size * size * 4, Qt::Uninitialized)};
        auto* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
        for (int y = 0; y < size; ++y) {
            // Read by scan line, so the code does not depend on how the image lays out its lines
            // in memory.
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                // The bytes go out in network order, A R G B, whatever the machine's own order is:
                // an opaque red pixel, 0xFFFF0000, is written as FF FF 00 00.
                qToBigEndian<quint32>(line[x], out);
                out += 4;
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// In dbusmenu labels a single underscore marks the access key and a doubled one stands for itself.
// Without this "my_profile" would lose its underscore; it is sent as "my__profile".
QString SniMenuLabel(const QString& text) {
    QString label = text;
    label.replace(QLatin1Char('_'), QLatin1String("__"));
    return label;
}

// --- the item ----------------------------------------------------------------------------------

class SniPublication::ItemObject : public QDBusVirtualObject {
public:
    explicit ItemObject(SniPublication& owner) : owner_(owner) {}

    // Written by hand and not consulted when calls are answered. A change here must be matched in
    // property(), in the name list of GetAll and in the signature table of handleMessage.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierItem\">"
            "<property name=\"Category\" type=\"s\" access=\"read\"/>"
            "<property name=\"Id\" type=\"s\" access=\"read\"/>"
            "<property name=\"Title\" type=\"s\" access=\"read\"/>"
            "<property name=\"Status\" type=\"s\" access=\"read\"/>"
            "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
            "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
            "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
            "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
            "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
            "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
            "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
            "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
            "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
            "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"ProvideXdgActivationToken\">"
            "<arg name=\"token\" type=\"s\" direction=\"in\"/></method>"
            "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
            "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
            "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
            "</interface>");
    }

    // Returning true tells QtDBus that the call was answered here; false leaves it to QtDBus to
    // answer with its own error. Each path that returns true must therefore have sent exactly one
    // reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        static const QHash<QString, QString> signatures{
            {QStringLiteral("Activate"), QStringLiteral("ii")},
            {QStringLiteral("SecondaryActivate"), QStringLiteral("ii")},
            {QStringLiteral("ContextMenu"), QStringLiteral("ii")},
            {QStringLiteral("Scroll"), QStringLiteral("is")},
            {QStringLiteral("ProvideXdgActivationToken"), QStringLiteral("s")}};
        const QString member = message.member();
        if (message.interface() == kPropertiesInterface) {
            // A wrong signature has already been answered with an error, so it counts as handled
            // and handleProperties is not reached.
            return !SignatureFits(message, connection, PropertySignatures()) ||
                   handleProperties(message, connection);
        }
        // D-Bus lets a caller leave the interface out, so an empty one is accepted and the member
        // name alone decides.
        if (!message.interface().isEmpty() && message.interface() != kItemInterface) {
            return false;
        }
        if (!SignatureFits(message, connection, signatures)) {
            return true;
        }
        // The three calls share the signature "ii", checked above, so both arguments are there to
        // be read.
        if (member == QLatin1String("Activate") || member == QLatin1String("SecondaryActivate") ||
            member == QLatin1String("ContextMenu")) {
            // Where the click was, when the host says so (0, 0 stands for "not known").
            const int x = message.arguments().at(0).toInt();
            const int y = message.arguments().at(1).toInt();
            if (x != 0 || y != 0) {
                // The source is captured and not this object, because the queued call may run
                // after the publication is gone. It is dropped only with receiver_, so the source
                // must stay valid for as long as receiver_ can still run such calls.
                SniSource* source = &owner_.source_;
                QMetaObject::invokeMethod(
                    &owner_.receiver_, [source, x, y] { source->sniClickedAt(x, y); },
                    Qt::QueuedConnection);
            }
        }
        // The position was queued to the same receiver first, so the source learns where the click
        // was before it handles the activation.
        if (member == QLatin1String("Activate")) {
            connection.send(message.createReply());
            // After the answer and outside the bus dispatch: the handler may destroy the icon.
            SniSource* source = &owner_.source_;
            QMetaObject::invokeMethod(
                &owner_.receiver_, [source] { source->sniActivated(); }, Qt::QueuedConnection);
            return true;
        }
        // These have no action of their own beyond the position noted above; they are answered so
        // that the host does not get an error for them.
        if (member == QLatin1String("SecondaryActivate") || member == QLatin1String("ContextMenu") ||
            member == QLatin1String("Scroll") || member == QLatin1String("ProvideXdgActivationToken")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    // Gives the current value of a property, or an invalid QVariant for an unknown name, which Get
    // turns into an error. An empty QString still makes a valid QVariant, so the unused names such
    // as IconName are answered as empty strings.
    QVariant property(const QString& name) const {
        const SniSource& icon = owner_.source_;
        if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
        if (name == QLatin1String("Id")) return QString::fromLatin1(SniPublication::kItemId);
        // Read from the source at each request, so titleChanged() has no stored copy to renew.
        if (name == QLatin1String("Title")) return icon.sniTitle();
        if (name == QLatin1String("Status")) return QStringLiteral("Active");
        if (name == QLatin1String("WindowId")) return 0;
        if (name == QLatin1String("IconThemePath")) return QString();
        if (name == QLatin1String("Menu"))
            return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(SniPublication::kMenuPath)));
        // False asks the host to send Activate on a primary click instead of opening the menu for
        // it.
        if (name == QLatin1String("ItemIsMenu")) return false;
        if (name == QLatin1String("IconName") || name == QLatin1String("OverlayIconName") ||
            name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName"))
            return QString();
        // The set rendered last, by the constructor or iconChanged(); a request does not render
        // again.
        if (name == QLatin1String("IconPixmap")) return QVariant::fromValue(owner_.pixmaps_);
        if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap"))
            return QVariant::fromValue(QList<SniPixmap>());
        if (name == QLatin1String("ToolTip"))
            return QVariant::fromValue(SniToolTip{QString(), {}, icon.sniTooltip(), QString()});
        return {};
    }

    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection) {
        const QVariantList args = message.arguments();
        const QString member = message.member();
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QVariant value = property(args.at(1).toString());
            // A wrong interface and an unknown name end in the same error. Unlike GetAll below, an
            // empty interface name is not accepted here.
            if (args.at(0).toString() != kItemInterface || !value.isValid()) {
                connection.send(Error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                      QStringLiteral("No such property")));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            }
            return true;
        }
        if (member == QLatin1String("GetAll") && args.size() == 1) {
            QVariantMap all;
            if (args.at(0).toString() == kItemInterface || args.at(0).toString().isEmpty()) {
                // Must name the same properties as property() knows: a name unknown there would
                // put an invalid value into the map, which cannot be sent.
                for (const char* name :
                     {"Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "Menu", "ItemIsMenu",
                      "IconName", "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
                      "AttentionIconPixmap", "AttentionMovieName", "ToolTip"}) {
                    all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
                }
            }
            // A foreign interface gets an empty map, not an error.
            connection.send(message.createReply(QVariant::fromValue(all)));
            return true;
        }
        if (member == QLatin1String("Set")) {
            connection.send(Error(message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                  QStringLiteral("The properties are read-only")));
            return true;
        }
        return false;
    }

    // The publication owns this object through item_, so the reference holds for the object's
    // whole life.
    SniPublication& owner_;
};

namespace {

// The published properties of one row.
QVariantMap RowProperties(const SniRowState& row) {
    if (row.separator) {
        return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), true}};
    }
    return {{QStringLiteral("label"), SniMenuLabel(row.text)},
            {QStringLiteral("enabled"), row.enabled},
            {QStringLiteral("visible"), true}};
}

}  // namespace

// --- the menu ----------------------------------------------------------------------------------

class SniPublication::MenuObject : public QDBusVirtualObject {
public:
    explicit MenuObject(SniPublication& owner) : owner_(owner) {}

    // Like the item's text, this is kept by hand and must agree with the signature table and the
    // replies in handleMessage.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"com.canonical.dbusmenu\">"
            "<property name=\"Version\" type=\"u\" access=\"read\"/>"
            "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
            "<property name=\"Status\" type=\"s\" access=\"read\"/>"
            "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
            "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
            "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
            "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
            "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
            "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
            "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
            "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
            "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
            "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
            "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
            "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
            "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
            "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
            "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
            "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
            "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
            "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
            "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
            "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
            "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
            "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
            "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
            "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
            "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
            "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
            "<arg type=\"i\" name=\"parent\"/></signal>"
            "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
            "<arg type=\"u\" name=\"timestamp\"/></signal>"
            "</interface>");
    }

    // Follows the same contract as the item's handler: true means one reply was sent. The
    // signatures are checked before the arguments are unpacked below.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        static const QHash<QString, QString> signatures{
            {QStringLiteral("GetLayout"), QStringLiteral("iias")},
            {QStringLiteral("GetGroupProperties"), QStringLiteral("aias")},
            {QStringLiteral("GetProperty"), QStringLiteral("is")},
            {QStringLiteral("Event"), QStringLiteral("isvu")},
            {QStringLiteral("EventGroup"), QStringLiteral("a(isvu)")},
            {QStringLiteral("AboutToShow"), QStringLiteral("i")},
            {QStringLiteral("AboutToShowGroup"), QStringLiteral("ai")}};
        const QVariantList args = message.arguments();
        const QString member = message.member();
        if (message.interface() == kPropertiesInterface) {
            return !SignatureFits(message, connection, PropertySignatures()) ||
                   handleProperties(message, connection);
        }
        if (!message.interface().isEmpty() && message.interface() != kMenuInterface) {
            return false;
        }
        if (!SignatureFits(message, connection, signatures)) {
            return true;
        }
        if (member == QLatin1String("GetLayout") && args.size() == 3) {
            const int parent = args.at(0).toInt();
            const int depth = args.at(1).toInt();
            const QStringList names = args.at(2).toStringList();
            // Id 0 is the root and is present even when the menu has no rows; another id must
            // belong to a present row, which entry() relies on.
            if (parent != 0 && !row(parent)) {
                connection.send(unknownId(message));
                return true;
            }
            // A host that reads from the root has caught up, so AboutToShow need not ask for an
            // update. changeUnsent_ stays as it is: a LayoutUpdated still queued goes out all the
            // same.
            if (parent == 0) {
                owner_.menuStale_ = false;
            }
            // The menu is one level deep, so a depth of -1 (unlimited), 1 or more gives the same
            // rows; 0 gives the root without them.
            DBusMenuLayout layout = parent == 0 ? root(depth != 0, names) : entry(parent, names);
            // The revision goes out with the layout, and LayoutUpdated carries the same counter,
            // so a host can tell whether the layout it holds is older than the one announced.
            connection.send(message.createReply({owner_.revision_, QVariant::fromValue(layout)}));
            return true;
        }
        if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
            const QList<int> ids = intList(args.at(0));
            const QStringList names = args.at(1).toStringList();
            QList<DBusMenuProperties> result;
            // An id without a present row is skipped, so the result may be shorter than the list
            // asked for.
            for (int id : ids) {
                if (id == 0) {
                    result.append({0, filtered(rootProperties(), names)});
                } else if (row(id)) {
                    result.append({id, filtered(RowProperties(*row(id)), names)});
                }
            }
            connection.send(message.createReply(QVariant::fromValue(result)));
            return true;
        }
        if (member == QLatin1String("GetProperty") && args.size() == 2) {
            const int id = args.at(0).toInt();
            // An absent row yields an empty map, so an unknown id and an unknown property name
            // both end in the invalid value tested below.
            const QVariantMap properties = id == 0 ? rootProperties()
                                           : row(id) ? RowProperties(*row(id))
                                                     : QVariantMap();
            const QVariant value = properties.value(args.at(1).toString());
            if (!value.isValid()) {
                connection.send(unknownId(message));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            }
            return true;
        }
        if (member == QLatin1String("Event") && args.size() == 4) {
            // The answer goes before the event is acted on, as "opened" may send a LayoutUpdated
            // over the same connection. The data and the timestamp of the event are not used.
            connection.send(message.createReply());
            event(args.at(0).toInt(), args.at(1).toString());
            return true;
        }
        if (member == QLatin1String("EventGroup") && args.size() == 1) {
            // The whole group is read and answered before an event is acted on. With five present
            // rows and events for ids 0, 2 and 9, the reply lists 9 as an error, then 0 and 2 are
            // handled in the order received.
            QList<int> errors;
            QList<QPair<int, QString>> events;
            // QtDBus hands over an array of structures still marshalled, so it is taken apart by
            // hand. The fields must be read in the order (isvu) that the signature check has
            // confirmed.
            const QDBusArgument list = args.at(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                int id = 0;
                QString eventId;
                QDBusVariant data;
                uint timestamp = 0;
                list.beginStructure();
                list >> id >> eventId >> data >> timestamp;
                list.endStructure();
                if (id != 0 && !row(id)) {
                    errors.append(id);
                } else {
                    events.append({id, eventId});
                }
            }
            list.endArray();
            connection.send(message.createReply(QVariant::fromValue(errors)));
            for (const auto& [id, eventId] : events) {
                event(id, eventId);
            }
            return true;
        }
        if (member == QLatin1String("AboutToShow") && args.size() == 1) {
            // Answering does not clear the flag: the host is up to date once it reads the layout
            // from the root, and asking twice without reading gets the same answer.
            connection.send(message.createReply(owner_.menuStale_.load()));
            return true;
        }
        if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
            QList<int> errors;
            for (int id : intList(args.at(0))) {
                if (id != 0 && !row(id)) {
                    errors.append(id);
                }
            }
            // Staleness is kept for the menu as a whole, so the update is reported for the root,
            // whichever ids were asked about.
            const QList<int> updates = owner_.menuStale_.load() ? QList<int>{0} : QList<int>();
            connection.send(message.createReply(
                {QVariant::fromValue(updates), QVariant::fromValue(errors)}));
            return true;
        }
        return false;
    }

private:
    // Takes an "ai" argument in both forms it can have: still marshalled in a QDBusArgument, or
    // already turned into a list.
    static QList<int> intList(const QVariant& value) {
        if (value.canConvert<QDBusArgument>()) {
            QList<int> ids;
            value.value<QDBusArgument>() >> ids;
            return ids;
        }
        return value.value<QList<int>>();
    }

    static QDBusMessage unknownId(const QDBusMessage& message) {
        return Error(message, QStringLiteral("com.canonical.dbusmenu.Error.UnknownId"),
                     QStringLiteral("No such menu entry"));
    }

    // An empty list of names asks for the full set. Names the entry does not have are left out:
    // "label" asked of a separator gives an empty map.
    static QVariantMap filtered(const QVariantMap& properties, const QStringList& names) {
        if (names.isEmpty()) {
            return properties;
        }
        QVariantMap out;
        for (const QString& name : names) {
            if (properties.contains(name)) {
                out.insert(name, properties.value(name));
            }
        }
        return out;
    }

    // The row published under `id` (its place in the menu plus one), or null when it is absent.
    std::optional<SniRowState> row(int id) const {
        return owner_.presentRow(id);
    }

    // Tells the host that the root has children to show.
    static QVariantMap rootProperties() {
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    }

    // Dereferences the row without a test, so the caller must have found it present.
    DBusMenuLayout entry(int id, const QStringList& names) const {
        return {id, filtered(RowProperties(*row(id)), names), {}};
    }

    DBusMenuLayout root(bool withChildren, const QStringList& names) const {
        DBusMenuLayout layout{0, filtered(rootProperties(), names), {}};
        if (withChildren) {
            const int count = owner_.source_.sniRowCount();
            // The count includes absent rows, whose ids are passed over and not reassigned: with
            // the second of three rows absent, the host sees ids 1 and 3. An id thus keeps naming
            // the same row when others come and go.
            for (int id = 1; id <= count; ++id) {
                if (row(id)) {
                    layout.children.append(entry(id, names));
                }
            }
        }
        return layout;
    }

    void event(int id, const QString& eventId) {
        // Visibility is followed for the root alone; other events on it fall through and are
        // dropped below, since row(0) is null.
        if (id == 0 && (eventId == QLatin1String("opened") || eventId == QLatin1String("closed"))) {
            owner_.menuShownChanged(eventId == QLatin1String("opened"));
            return;
        }
        const std::optional<SniRowState> target = row(id);
        // Checked against the present state of the row, not the one the host shows: a click on a
        // row disabled or removed in the meantime does nothing. Other events, such as hovering,
        // end here too.
        if (eventId != QLatin1String("clicked") || !target || target->separator || !target->enabled) {
            return;
        }
        // Outside the bus dispatch: the handler may destroy the icon.
        SniSource* source = &owner_.source_;
        // Ids start at 1 and the source's rows at 0, so a click on id 3 reaches sniRowClicked(2).
        QMetaObject::invokeMethod(
            &owner_.receiver_, [source, id] { source->sniRowClicked(id - 1); },
            Qt::QueuedConnection);
    }

    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection) {
        // The C++ types matter, as they decide the types on the bus: 3u is sent as "u", as
        // introspected, where a plain 3 would go out as "i".
        const QVariantMap all{{QStringLiteral("Version"), 3u},
                              {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                              {QStringLiteral("Status"), QStringLiteral("normal")},
                              {QStringLiteral("IconThemePath"), QStringList()}};
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("Get") && args.size() == 2) {
            const QVariant value = all.value(args.at(1).toString());
            if (args.at(0).toString() != kMenuInterface || !value.isValid()) {
                connection.send(Error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                      QStringLiteral("No such property")));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            }
            return true;
        }
        if (message.member() == QLatin1String("GetAll") && args.size() == 1) {
            // An empty interface name counts as the menu's own; a foreign one gets an empty map.
            const bool ours = args.at(0).toString() == kMenuInterface || args.at(0).toString().isEmpty();
            connection.send(message.createReply(QVariant::fromValue(ours ? all : QVariantMap())));
            return true;
        }
        if (message.member() == QLatin1String("Set")) {
            connection.send(Error(message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                  QStringLiteral("The properties are read-only")));
            return true;
        }
        return false;
    }

    // Also the way to the shared menu state: the flags and the revision live in the publication,
    // because its change reports need them as well.
    SniPublication& owner_;
};

// --- the publication ---------------------------------------------------------------------------

SniPublication::SniPublication(SniSource& source, QObject& receiver)
    : source_(source), receiver_(receiver) {
    // Comes before the objects are exported, so that no reply meets an unregistered type.
    RegisterTypes();
    static std::atomic<int> instances{0};
    // Numbers the publications of this process, so each has its own connection and can export the
    // same two object paths as another. In process 4321 the first uses the connection "zorv-sni-1"
    // and the service "org.kde.StatusNotifierItem-4321-1".
    const int n = ++instances;
    connectionName_ = QStringLiteral("zorv-sni-%1").arg(n);
    // Rendered before the item is exported, so the first host to read IconPixmap finds the icon
    // there.
    pixmaps_ = RenderSniPixmaps(source_.sniIcon());

    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    // Without a session bus the object still exists but stays silent: busName_ remains empty and
    // emitSignal sends nothing.
    if (!connection.isConnected()) {
        return;
    }
    item_ = std::make_unique<ItemObject>(*this);
    menu_ = std::make_unique<MenuObject>(*this);
    // The order matters: objects first, then the service name, then the watcher. A host that hears
    // of the item may read it at once and must find both objects answering.
    connection.registerVirtualObject(QString::fromLatin1(SniPublication::kItemPath), item_.get());
    connection.registerVirtualObject(QString::fromLatin1(SniPublication::kMenuPath), menu_.get());
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(n);
    if (!connection.registerService(name)) {
        return;
    }
    // Set only once the name is held; a non-empty busName_ is the sign that the item is published,
    // which emitSignal and the destructor test.
    busName_ = name;
    registerWithWatcher();
    // A watcher that starts later (a restarted panel) learns of the item too.
    auto* watcher = new QDBusServiceWatcher(kWatcherService, connection,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
}

SniPublication::~SniPublication() {
    // Looks up the existing connection by its name and opens no new one.
    QDBusConnection connection(connectionName_);
    if (connection.isConnected()) {
        if (!busName_.isEmpty()) {
            connection.unregisterService(busName_);
        }
        // Both paths are withdrawn while item_ and menu_ still exist, as the members are destroyed
        // after this body.
        connection.unregisterObject(QString::fromLatin1(SniPublication::kItemPath));
        connection.unregisterObject(QString::fromLatin1(SniPublication::kMenuPath));
    }
    // Closes this publication's own connection; another publication has one under a different name
    // and is not touched.
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Maps a menu id to its row: with five rows the ids 1 to 5 are in range, and 0 and 6 give null
// like an absent row. Layout, property requests, clicks and row updates all go through here, so
// they agree on which rows exist.
std::optional<SniRowState> SniPublication::presentRow(int id) const {
    if (id < 1 || id > source_.sniRowCount()) {
        return std::nullopt;
    }
    SniRowState found = source_.sniRow(id - 1);
    if (!found.present) {
        return std::nullopt;
    }
    return found;
}

// Announces the service name to the tray host's watcher. The call does not block and its outcome
// is not looked at: when no watcher runs yet, the service watcher set up in the constructor
// repeats the announcement as soon as one appears.
void SniPublication::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << busName_;
    QDBusConnection(connectionName_).asyncCall(call);
}

// Sends over the publication's own connection, so the signal comes from the same sender as the
// item the host knows.
void SniPublication::emitSignal(const QString& path, const QString& interface, const QString& name,
                                const QVariantList& arguments) {
    if (busName_.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    QDBusConnection(connectionName_).send(signal);
}

void SniPublication::iconChanged() {
    // The pixmaps are replaced before the signal goes out: NewIcon carries no data, and the host
    // answers it by reading IconPixmap.
    pixmaps_ = RenderSniPixmaps(source_.sniIcon());
    emitSignal(QString::fromLatin1(SniPublication::kItemPath), kItemInterface, QStringLiteral("NewIcon"));
}

// Nothing to renew here, as the ToolTip property asks the source when read. The source must hold
// the new text before this is called.
void SniPublication::tooltipChanged() {
    emitSignal(QString::fromLatin1(SniPublication::kItemPath), kItemInterface, QStringLiteral("NewToolTip"));
}

void SniPublication::titleChanged() {
    emitSignal(QString::fromLatin1(SniPublication::kItemPath), kItemInterface, QStringLiteral("NewTitle"));
}

// The common end of the paths that announce a layout. The parent 0 tells the host to read the menu
// again from the root, and the flag is cleared so that a held change still queued does not
// announce it a second time.
void SniPublication::sendLayoutUpdated() {
    changeUnsent_ = false;
    emitSignal(QString::fromLatin1(SniPublication::kMenuPath), kMenuInterface,
               QStringLiteral("LayoutUpdated"), {revision_, 0});
}

// For a change in which rows exist or in several at once. With the menu open the host is told
// immediately; with it closed the change is held and joined with others.
void SniPublication::menuChanged() {
    if (!menuShown_.load()) {
        holdChange();
        return;
    }
    ++revision_;
    // The host is told directly, so opening the menu again need not send the same change once
    // more.
    menuStale_ = false;
    sendLayoutUpdated();
}

// While no menu shows, a host may keep the rows it last read and show them without asking again
// (neither AboutToShow nor an "opened" event), so every change of the rows goes out as a new
// layout; the changes of one refresh (a new status changes several rows at once) as one. The
// elapsed-time row does not change then: its ticks run only while the menu shows.
void SniPublication::holdChange() {
    // Counted per change, though the signal is sent once: three row changes in one refresh take
    // the revision from 7 to 10, and the single LayoutUpdated carries 10.
    ++revision_;
    // Two flags, because they end differently: this one when the host reads the layout or is told
    // while the menu shows, changeUnsent_ when the signal goes out.
    menuStale_ = true;
    changeUnsent_ = true;
    // A call already waiting in the event loop will send the latest revision, so one is enough.
    if (heldChangeQueued_) {
        return;
    }
    heldChangeQueued_ = true;
    // Queued on this object, so the call is dropped if the publication is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { sendHeldChange(); }, Qt::QueuedConnection);
}

void SniPublication::sendHeldChange() {
    // Reset before the early return as well; left set, it would keep later changes from queueing a
    // call, and they would not be announced while the menu is closed.
    heldChangeQueued_ = false;
    // Shown meanwhile, the "opened" event has sent it.
    if (menuShown_.load() || !changeUnsent_.load()) {
        return;
    }
    sendLayoutUpdated();
}

// Called for "opened" and "closed" on the root. The shown flag is set first and steers later
// changes: immediate signals while open, held ones while closed.
void SniPublication::menuShownChanged(bool shown) {
    menuShown_ = shown;
    // A change the host has not read yet, or not been told of, goes out now.
    if (shown && (menuStale_.load() || changeUnsent_.load())) {
        // The revision is not raised, as it was when the change was held; the host is told the
        // number that already belongs to the new rows.
        menuStale_ = false;
        sendLayoutUpdated();
    }
    // Told outside the bus dispatch; dropped with this publication.
    QMetaObject::invokeMethod(
        this, [this, shown] { source_.sniMenuShown(shown); }, Qt::QueuedConnection);
}

// For a change in one row's text or state. A row that appears or disappears needs menuChanged(),
// because the signal below updates entries and cannot add or remove them.
void SniPublication::menuRowChanged(int id) {
    // A row left out of the menu changes nothing the host has.
    const std::optional<SniRowState> row = presentRow(id);
    if (!row) {
        return;
    }
    // With the menu closed a property update could go unnoticed, so the change is announced as a
    // whole new layout.
    if (!menuShown_.load()) {
        holdChange();
        return;
    }
    // With the menu open the row alone is sent and the revision stays, since the structure is
    // unchanged. This keeps frequent updates, such as the elapsed time, from making the host
    // rebuild an open menu.
    const QList<DBusMenuProperties> updated{{id, RowProperties(*row)}};
    emitSignal(QString::fromLatin1(SniPublication::kMenuPath), kMenuInterface, QStringLiteral("ItemsPropertiesUpdated"),
               {QVariant::fromValue(updated), QVariant::fromValue(QList<DBusMenuRemovedProperties>())});
}

}  // namespace Zorv::UI
