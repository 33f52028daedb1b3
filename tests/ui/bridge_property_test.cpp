// The one-declaration properties of the bridges (bridge_property.h): what moc makes of a list and
// what the markup and the facade see of it, for every access and for an enumeration and a gadget
// as well as plain types.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include <QMetaProperty>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStringList>

#include "app_mode.h"
#include "bridge_property.h"
#include "connection_status_data.h"
#include "facade_helpers.h"

// Expands one property list twice, as Qt properties of a QObject bridge and as C++ accessors of
// the facade that owns it, and checks that the two views agree. The facade's setters change the
// bridge's members, whose notify signals update QML bindings; writes from QML land in the same
// members and are read back through the facade. The last column decides who may read or write an
// entry. Static assertions settle which accessors exist, and the tests cover the meta-object, the
// notifications and the markup.
#define PROBE_PROPERTIES(P)                                                       \
    P(Zorv::UI::AppMode::Value, mode, Zorv::UI::AppMode::Certificate, rw)         \
    P(Zorv::UI::ConnectionStatusData, info, {}, rw)                               \
    P(QStringList, names, {}, rw)                                                 \
    /* Kept by the markup. */                                                     \
    P(qreal, height, 0, ro)                                                       \
    P(qreal, width, 12, constant)                                                 \
    P(bool, shown, true, own)

namespace {

// Q_OBJECT in a .cpp file needs the generated .moc included at the end of that file, or the
// meta-object would be undefined at link time. Probe is a friend so that its accessors can reach
// members that are not public.
class ProbeBridge : public QObject {
    Q_OBJECT

    PROBE_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class Probe;

public:
    using QObject::QObject;
};

// What a facade's base offers: its bridge and the handler table.
class ProbeBase {
protected:
    // Hands out the bridge only as a QObject; the concrete type comes back through bridge() in the
    // facade, as members() below shows.
    QObject& bridge_object() const { return *bridge_; }
    void replace_handler(int signal, QMetaObject::Connection connection) {
        handlers_.replace(signal, connection);
    }

private:
    // Declared before the handler table, so it is destroyed after it: the bridge still exists
    // while the table goes away.
    std::unique_ptr<QObject> bridge_ = std::make_unique<ProbeBridge>();
    Zorv::UI::HandlerTable handlers_;
};

// Gets the bridge from ProbeBase by way of BridgeFacade. members() makes the concrete bridge
// public so that the tests can attach signal spies and pass it to QML.
class Probe final : public Zorv::UI::BridgeFacade<ProbeBridge, ProbeBase> {
    using Bridge = ProbeBridge;

public:
    PROBE_PROPERTIES(ZORV_FACADE_PROPERTY)

    ProbeBridge& members() const { return bridge(); }
};

// Asking through a template parameter turns a missing accessor into false; naming it directly on
// Probe would be a compile error.
template <class F>
concept SetsHeight = requires(F f) { f.set_height(1.0); };
template <class F>
concept SetsWidth = requires(F f) { f.set_width(1.0); };
template <class F>
concept ReadsShown = requires(F f) { f.get_shown(); };

// Setters take the enumeration by value and the gadget by const reference.
static_assert(std::is_same_v<decltype(&Probe::set_mode), void (Probe::*)(Zorv::UI::AppMode::Value)>);
static_assert(std::is_same_v<decltype(&Probe::set_info),
                             void (Probe::*)(const Zorv::UI::ConnectionStatusData&)>);
static_assert(std::is_same_v<decltype(&Probe::get_height), qreal (Probe::*)() const>);
// In the facade, ro and constant entries have no setter, and an own entry does not even have a
// getter.
static_assert(!SetsHeight<Probe> && !SetsWidth<Probe> && !ReadsShown<Probe>);

TEST(BridgeProperty, MocMakesOnePropertyPerEntryWithItsTypeAndAccess) {
    const QMetaObject& meta = ProbeBridge::staticMetaObject;
    struct Case {
        const char* name;
        const char* type;
        bool writable;
        bool constant;
    };
    // height and shown are writable here although the facade cannot set them: the access limits
    // the C++ side, while the markup may still write. Only the constant entry is closed to both.
    // qreal is reported under its underlying name, double.
    const Case cases[] = {{"mode", "Zorv::UI::AppMode::Value", true, false},
                          {"info", "Zorv::UI::ConnectionStatusData", true, false},
                          {"names", "QStringList", true, false},
                          {"height", "double", true, false},
                          {"width", "double", false, true},
                          {"shown", "bool", true, false}};
    // Subtracting the offset leaves out properties inherited from QObject, such as objectName, so
    // an extra or missing entry in the list is noticed.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QMetaProperty property = meta.property(meta.indexOfProperty(c.name));
        ASSERT_TRUE(property.isValid());
        EXPECT_STREQ(property.typeName(), c.type);
        EXPECT_EQ(property.isWritable(), c.writable);
        EXPECT_EQ(property.isConstant(), c.constant);
        EXPECT_TRUE(property.isFinal());
        if (c.constant) {
            EXPECT_FALSE(property.hasNotifySignal());
        } else {
            // The signal name is derived from the property name: "mode" gives "mode_changed".
            EXPECT_EQ(property.notifySignal().name(), QByteArray(c.name) + "_changed");
        }
    }
    EXPECT_TRUE(meta.property(meta.indexOfProperty("mode")).isEnumType());
}

TEST(BridgeProperty, TheFacadeWritesTheMemberAndNotifiesOnlyAChange) {
    Probe probe;
    // The starting values come from the third column of the list.
    EXPECT_EQ(probe.get_mode(), Zorv::UI::AppMode::Certificate);
    EXPECT_EQ(probe.get_width(), 12);
    EXPECT_EQ(probe.get_height(), 0);

    QSignalSpy mode(&probe.members(), &ProbeBridge::mode_changed);
    QSignalSpy info(&probe.members(), &ProbeBridge::info_changed);
    probe.set_mode(Zorv::UI::AppMode::TunnelGroup);
    // Repeats the same value on purpose: the count below must stay at 1.
    probe.set_mode(Zorv::UI::AppMode::TunnelGroup);
    EXPECT_EQ(probe.get_mode(), Zorv::UI::AppMode::TunnelGroup);
    EXPECT_EQ(mode.count(), 1);

    Zorv::UI::ConnectionStatusData connected;
    connected.ru = QStringLiteral("Подключено");
    connected.color = Qt::green;
    probe.set_info(connected);
    // The gadget is compared by its contents, so passing an equal value again sends no second
    // signal.
    probe.set_info(connected);
    EXPECT_EQ(probe.get_info(), connected);
    EXPECT_EQ(info.count(), 1);
}

TEST(BridgeProperty, TheMarkupReadsAndWritesTheProperties) {
    Probe probe;
    probe.set_names({QStringLiteral("a"), QStringLiteral("b")});
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The readonly properties are bindings, evaluated again when the bridge's notify signals fire.
    // write() assigns one entry each of rw, ro and own access.
    component.setData(R"(
        import QtQml
        QtObject {
            required property QtObject bridge
            readonly property int mode: bridge.mode
            readonly property string ru: bridge.info.ru
            readonly property int names: bridge.names.length
            readonly property real width: bridge.width
            function write() { bridge.mode = 1; bridge.height = 7; bridge.shown = false }
        })",
                      QUrl());
    // A required property has to be given at creation, or no object is made. The bridge stays
    // owned by probe, which is declared first and so outlives the engine and the root object.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("bridge"), QVariant::fromValue<QObject*>(&probe.members())}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("mode").toInt(), 0);
    EXPECT_EQ(root->property("names").toInt(), 2);
    EXPECT_EQ(root->property("width").toDouble(), 12);

    Zorv::UI::ConnectionStatusData connected;
    connected.ru = QStringLiteral("Подключено");
    probe.set_info(connected);
    probe.set_mode(Zorv::UI::AppMode::TunnelGroup);
    EXPECT_EQ(root->property("ru").toString(), connected.ru);
    EXPECT_EQ(root->property("mode").toInt(), 1);

    // Puts the mode back to 0 so that the assignment of 1 in write() is a real change.
    probe.set_mode(Zorv::UI::AppMode::Certificate);
    QSignalSpy shown(&probe.members(), &ProbeBridge::shown_changed);
    QMetaObject::invokeMethod(root.get(), "write");
    EXPECT_EQ(probe.get_mode(), Zorv::UI::AppMode::TunnelGroup);
    EXPECT_EQ(probe.get_height(), 7);
    // The facade has no getter for shown, so the signal serves as evidence: the value went from
    // its initial true to false, which is one change.
    EXPECT_EQ(shown.count(), 1);
}

}  // namespace

#include "bridge_property_test.moc"
