// The settings window's one list of properties and callbacks (wnd_settings_interface.h) against
// what moc made of it and what the loaded markup does with it: every entry is a member of the
// bridge with its access, and every one reaches the markup, which reads each property (or keeps
// it) and fires or calls each callback.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>

#include "settings_test_support.h"

using Zorv::UI::AppMode;
using Zorv::UI::WndSettingsLayout;

namespace {

struct Entry {
    const char* name;
    std::string access;
};

#define SETTINGS_PROPERTY_ENTRY(toolkit_type, plain_type, name, init, access) {#name, #access},
const Entry kProperties[] = {ZORV_WND_SETTINGS_PROPERTIES(SETTINGS_PROPERTY_ENTRY)};
#undef SETTINGS_PROPERTY_ENTRY

#define SETTINGS_CALLBACK_ENTRY(kind, name, toolkit_type, plain_type) {#name, #kind},
const Entry kCallbacks[] = {ZORV_WND_SETTINGS_CALLBACKS(SETTINGS_CALLBACK_ENTRY)};
#undef SETTINGS_CALLBACK_ENTRY

QObject* bridge_of(const WndSettingsLayout& ui) {
    return ui.window()->property("bridge").value<QObject*>();
}

QString markup(const char* file) {
    QFile source(QStringLiteral(":/qt/qml/Zorv/Views/") + file);
    EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << file;
    return QString::fromUtf8(source.readAll());
}

// Whether the markup bound anything to the signal: a binding that reads a property waits on its
// change signal. (QObject::isSignalConnected is protected; its address through a derived class
// is a member of QObject.)
struct SignalEnds : QObject {
    static bool connected(const QObject& object, const QMetaMethod& signal) {
        return (object.*&SignalEnds::isSignalConnected)(signal);
    }
};

// The notifying properties (the window base's too) that the loaded markup reads.
std::set<std::string> read_by_markup(const QObject& bridge) {
    std::set<std::string> read;
    const QMetaObject& meta = *bridge.metaObject();
    for (int i = Zorv::UI::WindowAppBridge::staticMetaObject.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.hasNotifySignal() && SignalEnds::connected(bridge, property.notifySignal()))
            read.insert(property.name());
    }
    return read;
}

// The bridge's own method of that name (a signal or an invokable).
QMetaMethod method_named(const QMetaObject& meta, const char* name) {
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).name() == name)
            return meta.method(i);
    }
    return {};
}

TEST(SettingsInterface, EveryEntryIsAMemberOfTheBridgeWithItsAccess) {
    const QMetaObject& meta = Zorv::UI::WndSettingsLayoutBridge::staticMetaObject;
    std::set<std::string> listed;
    for (const Entry& entry : kProperties) {
        SCOPED_TRACE(entry.name);
        listed.insert(entry.name);
        const QMetaProperty property = meta.property(meta.indexOfProperty(entry.name));
        ASSERT_TRUE(property.isValid());
        // An inherited property is the window base's.
        EXPECT_EQ(property.enclosingMetaObject() == &Zorv::UI::WindowAppBridge::staticMetaObject,
                  entry.access == "inherited");
        EXPECT_EQ(property.isConstant(), entry.access == "constant");
        EXPECT_EQ(property.isWritable(), entry.access != "constant");
        if (entry.access != "constant") {
            EXPECT_EQ(property.notifySignal().name(), QByteArray(entry.name) + "_changed");
        }
    }
    // And the list holds every property the bridge has.
    for (int i = Zorv::UI::WindowAppBridge::staticMetaObject.propertyOffset(); i < meta.propertyCount(); ++i)
        EXPECT_TRUE(listed.count(meta.property(i).name())) << meta.property(i).name();

    for (const Entry& entry : kCallbacks) {
        SCOPED_TRACE(entry.name);
        if (entry.access == "inherited")
            continue;  // the window base's, under another name
        const QMetaMethod method = method_named(meta, entry.name);
        ASSERT_TRUE(method.isValid());
        EXPECT_EQ(method.methodType(),
                  entry.access == "filter" ? QMetaMethod::Method : QMetaMethod::Signal);
        EXPECT_EQ(method.parameterCount(), entry.access == "action" ? 0 : 1);
    }
}

TEST(SettingsInterface, EveryPropertyReachesTheMarkup) {
    auto ui = WndSettingsLayout::create();
    QObject& bridge = *bridge_of(*ui);

    // The sections of both forms: the local network card in the certificate mode, the two-factor
    // block and the MAC footer in the other, the capture block while it is offered.
    std::set<std::string> read = read_by_markup(bridge);
    ui->set_app_mode(AppMode::TunnelGroup);
    ui->set_capture_available(true);
    ui->set_mac_address("00:11:22:33:44:55");
    QCoreApplication::processEvents();
    read.merge(read_by_markup(bridge));

    const QString window = markup("WndSettingsLayout.qml");
    const QString base = markup("WindowApp.qml");
    for (const Entry& entry : kProperties) {
        SCOPED_TRACE(entry.name);
        if (entry.access != "ro") {
            const QRegularExpression named(QStringLiteral("bridge\\.%1\\b").arg(entry.name));
            EXPECT_TRUE((entry.access == "inherited" ? base : window).contains(named))
                << "the markup never names it";
        }
        if (entry.access == "ro") {
            // Kept by the markup: the bridge holds the form's own value.
            EXPECT_EQ(bridge.property(entry.name), ui->window()->property(entry.name));
        } else if (entry.access != "constant") {
            EXPECT_TRUE(read.count(entry.name)) << "no binding of the markup reads it";
        }
    }
    for (const Entry& entry : kCallbacks) {
        SCOPED_TRACE(entry.name);
        if (entry.access == "inherited")
            continue;
        EXPECT_TRUE(window.contains(QRegularExpression(QStringLiteral("bridge\\.%1\\(").arg(entry.name))))
            << "the markup never fires it";
    }
}

}  // namespace
