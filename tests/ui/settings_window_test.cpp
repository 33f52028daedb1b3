// The settings window's interface and lifecycle: what create() leaves, the callbacks and their
// handlers, setters that wake nothing on equal values, show and hide keeping everything, and the
// window itself (frameless, transparent, 680 wide, a rounded frame).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QMetaProperty>
#include <QSignalSpy>

#include "settings_test_support.h"

using settings_test::SettingsWindow;
using Zorv::UI::AppMode;
using Zorv::UI::MessageBoxType;
using Zorv::UI::WndSettingsLayout;

namespace {

// Returns the object that the window's markup knows as "bridge", which lets a test call methods
// and read properties by name as the markup does. The result is null if the property is missing or
// holds no QObject, and the tests below use it without a check.
QObject* bridge_of(const WndSettingsLayout& ui) {
    return ui.window()->property("bridge").value<QObject*>();
}

// Runs without the SettingsWindow fixture: it installs no translator, applies no look and never
// shows the window, so what it reads is the state straight after create(). The defaults listed
// here are also the "current" values in EqualValuesWakeNothing; a changed default has to be
// changed in both places.
TEST(SettingsWindowCreate, LeavesAHiddenWindowWithTheDefaults) {
    auto ui = WndSettingsLayout::create();
    ASSERT_TRUE(ui->window());
    EXPECT_FALSE(ui->is_visible());

    EXPECT_EQ(ui->get_app_mode(), AppMode::Certificate);
    // The getter gives a plain number although the setter takes a TwoFactorMethod; 0 is what
    // Unselected reads back as.
    EXPECT_EQ(ui->get_auth_method(), 0);
    EXPECT_EQ(ui->get_available_height(), 0);
    EXPECT_FALSE(ui->get_capture_available());
    EXPECT_FALSE(ui->get_capture_running());
    EXPECT_EQ(ui->get_certificate_tooltip(), "");
    EXPECT_FALSE(ui->get_connection_active());
    EXPECT_TRUE(ui->get_connection_editable());
    EXPECT_TRUE(ui->get_enabled());
    EXPECT_FALSE(ui->get_flush_dns());
    EXPECT_EQ(ui->get_language_index(), 0);
    EXPECT_FALSE(ui->get_local_settings_busy());
    EXPECT_FALSE(ui->get_local_settings_loaded());
    EXPECT_EQ(ui->get_mac_address(), "");
    EXPECT_EQ(ui->get_message(), "");
    EXPECT_TRUE(ui->get_message_button_enabled());
    // The height follows from the form's content, so no figure is fixed here: it has to be
    // positive and equal to the value the window itself holds.
    EXPECT_GT(ui->get_natural_height(), 0);
    EXPECT_EQ(ui->get_natural_height(), ui->window()->property("natural_height").toReal());
    EXPECT_EQ(ui->get_natural_width(), 680);
    // The list indexes start at -1, no row, to go with lists that start empty; 0 would already
    // name a first row.
    EXPECT_EQ(ui->get_profile_index(), -1);
    EXPECT_TRUE(ui->get_profiles().isEmpty());
    EXPECT_TRUE(ui->get_profiles_valid().isEmpty());
    EXPECT_FALSE(ui->get_restart_adapters());
    EXPECT_EQ(ui->get_server_address_index(), -1);
    EXPECT_TRUE(ui->get_server_addresses().isEmpty());
    EXPECT_FALSE(ui->get_square_frame());
    EXPECT_EQ(ui->get_theme_index(), 0);
    EXPECT_EQ(ui->get_tunnel_group_index(), -1);
    EXPECT_TRUE(ui->get_tunnel_groups().isEmpty());
    EXPECT_EQ(ui->get_version_text(), "");

    // The window: frameless on a transparent background, 680 wide, its own title, the key scope
    // holding the focus, the box closed and the title bar usable.
    QQuickWindow* window = ui->window();
    // A window carries several flags at once, so the one bit is tested instead of comparing the
    // whole set.
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->color().alpha(), 0);
    EXPECT_EQ(window->width(), 680);
    // The Russian source text, since this test installs no translator.
    EXPECT_EQ(window->title(), "Настройки");
    // hasFocus() is the item's claim within its focus scope and holds for a hidden window too;
    // active focus would need the window to be active.
    EXPECT_TRUE(ui_test::item(window, "window_keys")->hasFocus());
    EXPECT_FALSE(ui_test::item(window, "message_box")->property("shown").toBool());
    EXPECT_TRUE(window->property("controls_enabled").toBool());
    EXPECT_EQ(ui_test::item(window, "window_frame")->property("radius").toReal(), 12);
    // The tooltip layer lies over the form, the box over everything.
    const QList<QQuickItem*> layers = window->contentItem()->childItems();
    // Gives an item's place among the direct children of the content item. Siblings with equal z
    // are painted in this order, so a higher index lies on top; an item nested deeper would give
    // -1.
    const auto index = [&](const char* name) {
        return layers.indexOf(ui_test::item(window, name));
    };
    EXPECT_LT(index("window_keys"), index("tooltip_layer"));
    // Last in the list means painted last. A new layer added after the box would cover it and fail
    // here.
    EXPECT_EQ(index("message_box"), layers.size() - 1);
}

// Each callback with the argument it carries: the second handler replaces the first.
TEST(SettingsWindowCreate, ASecondHandlerReplacesTheFirst) {
    // Walks a table in which each row knows how to install a handler, how to raise its callback
    // and which argument should arrive. One loop can then put callbacks of different signatures
    // through the same steps. A new callback needs one more row.
    auto ui = WndSettingsLayout::create();
    struct Callback {
        const char* name;
        // Installs a handler that adds to `count` and records the argument.
        std::function<void(int& count, QString& seen)> install;
        std::function<void()> invoke;
        // The argument as text, empty for a callback that carries none. The recorded string then
        // stays null, which compares equal to an empty one.
        QString argument;
    };
    // The table's lambdas hold this reference, so the window has to outlive the table.
    WndSettingsLayout& w = *ui;
    // Makes a handler that fits any of the signatures. The fold runs once per argument and turns
    // it into text through QVariant, so 3 is recorded as "3"; with no argument it expands to
    // nothing and `seen` is left alone. The handler refers to the caller's variables and may be
    // called only while they live.
    const auto counting = [](int& count, QString& seen) {
        return [&count, &seen](auto... argument) {
            ++count;
            ((seen = QVariant::fromValue(argument).toString()), ...);
        };
    };
    // An index of 0 is still recorded as "0", so the server_address_selected row tells a zero
    // argument from a missing one.
    const std::vector<Callback> callbacks = {
        {"auth_method_selected",
         [&](int& c, QString& s) { w.on_auth_method_selected(counting(c, s)); },
         [&] { w.invoke_auth_method_selected(3); }, "3"},
        {"capture_clicked", [&](int& c, QString& s) { w.on_capture_clicked(counting(c, s)); },
         [&] { w.invoke_capture_clicked(); }, ""},
        {"export_logs", [&](int& c, QString& s) { w.on_export_logs(counting(c, s)); },
         [&] { w.invoke_export_logs(); }, ""},
        {"language_selected", [&](int& c, QString& s) { w.on_language_selected(counting(c, s)); },
         [&] { w.invoke_language_selected(1); }, "1"},
        {"local_settings_changed",
         [&](int& c, QString& s) { w.on_local_settings_changed(counting(c, s)); },
         [&] { w.invoke_local_settings_changed(); }, ""},
        {"message_button_clicked",
         [&](int& c, QString& s) { w.on_message_button_clicked(counting(c, s)); },
         [&] { w.invoke_message_button_clicked(); }, ""},
        {"minimize_clicked", [&](int& c, QString& s) { w.on_minimize_clicked(counting(c, s)); },
         [&] { w.invoke_minimize_clicked(); }, ""},
        {"profile_renamed", [&](int& c, QString& s) { w.on_profile_renamed(counting(c, s)); },
         [&] { w.invoke_profile_renamed("Новое имя"); }, "Новое имя"},
        {"profile_selected", [&](int& c, QString& s) { w.on_profile_selected(counting(c, s)); },
         [&] { w.invoke_profile_selected(2); }, "2"},
        {"refresh_certificates",
         [&](int& c, QString& s) { w.on_refresh_certificates(counting(c, s)); },
         [&] { w.invoke_refresh_certificates(); }, ""},
        {"server_address_added",
         [&](int& c, QString& s) { w.on_server_address_added(counting(c, s)); },
         [&] { w.invoke_server_address_added("vpn.example.test:443"); }, "vpn.example.test:443"},
        {"server_address_removed",
         [&](int& c, QString& s) { w.on_server_address_removed(counting(c, s)); },
         [&] { w.invoke_server_address_removed(4); }, "4"},
        {"server_address_selected",
         [&](int& c, QString& s) { w.on_server_address_selected(counting(c, s)); },
         [&] { w.invoke_server_address_selected(0); }, "0"},
        {"theme_selected", [&](int& c, QString& s) { w.on_theme_selected(counting(c, s)); },
         [&] { w.invoke_theme_selected(1); }, "1"},
        {"tunnel_group_added", [&](int& c, QString& s) { w.on_tunnel_group_added(counting(c, s)); },
         [&] { w.invoke_tunnel_group_added("group-1"); }, "group-1"},
        {"tunnel_group_removed",
         [&](int& c, QString& s) { w.on_tunnel_group_removed(counting(c, s)); },
         [&] { w.invoke_tunnel_group_removed(5); }, "5"},
        {"tunnel_group_selected",
         [&](int& c, QString& s) { w.on_tunnel_group_selected(counting(c, s)); },
         [&] { w.invoke_tunnel_group_selected(6); }, "6"},
    };
    for (const Callback& callback : callbacks) {
        SCOPED_TRACE(callback.name);
        callback.invoke();  // no handler: nothing happens
        // Fresh counters for each row. The installed handlers refer to them, so a row's callback
        // may be raised only within its own pass.
        int first = 0;
        int second = 0;
        QString first_seen;
        QString second_seen;
        callback.install(first, first_seen);
        callback.invoke();
        callback.install(second, second_seen);
        callback.invoke();
        // The callback was raised once before any handler, once with the first and once with the
        // second. Had the second been added beside the first, this count would be 2.
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(second_seen, callback.argument);
    }

    // The value callback: without a handler the text stays as typed, also when the markup asks.
    EXPECT_EQ(ui->invoke_limit_tunnel_group("группа 1"), "группа 1");
    QString kept;
    // Calls the bridge by method name, the route open to the markup. The call is direct, as both
    // ends are in one thread, so the returned text is in `kept` when it comes back. `kept` starts
    // empty, so a name that is not found would show.
    QMetaObject::invokeMethod(bridge_of(*ui), "limit_tunnel_group", Q_RETURN_ARG(QString, kept),
                              Q_ARG(QString, "abc"));
    EXPECT_EQ(kept, "abc");
    // The two handlers are picked so that their results differ: for "ab-c" the first alone gives
    // "ab", both in a row give "AB", and the second alone gives "AB-C".
    ui->on_limit_tunnel_group([](const QString& text) { return text.left(2); });
    ui->on_limit_tunnel_group([](const QString& text) { return text.toUpper(); });
    EXPECT_EQ(ui->invoke_limit_tunnel_group("ab-c"), "AB-C");
    QMetaObject::invokeMethod(bridge_of(*ui), "limit_tunnel_group", Q_RETURN_ARG(QString, kept),
                              Q_ARG(QString, "xyz"));
    // The markup's route uses the replaced handler too; the first one would have returned "xy".
    EXPECT_EQ(kept, "XYZ");
}

// Every writable property: the current value again wakes nothing, a new one wakes once, and lists
// compare by their rows.
TEST(SettingsWindowCreate, EqualValuesWakeNothing) {
    // Works on a fresh window because the table relies on the values create() leaves. Each row
    // writes the value already held, then a new one, then the new one again, while a spy counts
    // the notifications of that property.
    auto ui = WndSettingsLayout::create();
    WndSettingsLayout& w = *ui;
    struct Property {
        // The property's name in the bridge's meta-object, used to find its notify signal. It has
        // to match exactly.
        const char* name;
        // Has to write the value create() leaves; any other value would notify and break the count
        // of 0.
        std::function<void()> set_current;
        std::function<void()> set_new;
        // Reads the new value back through the typed getter, so a setter that notifies without
        // storing fails.
        std::function<bool()> holds_new;
    };
    const QStringList rows = {"a", "b"};
    // The setters and getters run through the typed interface, the notifications through the
    // bridge. For auth_method the row writes Token and reads back 2. The height 500.5 is exact in
    // binary, so == is sound, and a property that kept whole numbers would fail it.
    const std::vector<Property> properties = {
        {"app_mode", [&] { w.set_app_mode(AppMode::Certificate); },
         [&] { w.set_app_mode(AppMode::TunnelGroup); },
         [&] { return w.get_app_mode() == AppMode::TunnelGroup; }},
        {"auth_method", [&] { w.set_auth_method(Zorv::UI::TwoFactorMethod::Unselected); }, [&] { w.set_auth_method(Zorv::UI::TwoFactorMethod::Token); },
         [&] { return w.get_auth_method() == 2; }},
        {"available_height", [&] { w.set_available_height(0); },
         [&] { w.set_available_height(500.5); }, [&] { return w.get_available_height() == 500.5; }},
        {"capture_available", [&] { w.set_capture_available(false); },
         [&] { w.set_capture_available(true); }, [&] { return w.get_capture_available(); }},
        {"capture_running", [&] { w.set_capture_running(false); },
         [&] { w.set_capture_running(true); }, [&] { return w.get_capture_running(); }},
        {"certificate_tooltip", [&] { w.set_certificate_tooltip(""); },
         [&] { w.set_certificate_tooltip("Издатель"); },
         [&] { return w.get_certificate_tooltip() == "Издатель"; }},
        {"connection_active", [&] { w.set_connection_active(false); },
         [&] { w.set_connection_active(true); }, [&] { return w.get_connection_active(); }},
        {"connection_editable", [&] { w.set_connection_editable(true); },
         [&] { w.set_connection_editable(false); }, [&] { return !w.get_connection_editable(); }},
        {"enabled", [&] { w.set_enabled(true); }, [&] { w.set_enabled(false); },
         [&] { return !w.get_enabled(); }},
        {"flush_dns", [&] { w.set_flush_dns(false); }, [&] { w.set_flush_dns(true); },
         [&] { return w.get_flush_dns(); }},
        {"language_index", [&] { w.set_language_index(0); }, [&] { w.set_language_index(1); },
         [&] { return w.get_language_index() == 1; }},
        {"local_settings_busy", [&] { w.set_local_settings_busy(false); },
         [&] { w.set_local_settings_busy(true); }, [&] { return w.get_local_settings_busy(); }},
        {"local_settings_loaded", [&] { w.set_local_settings_loaded(false); },
         [&] { w.set_local_settings_loaded(true); }, [&] { return w.get_local_settings_loaded(); }},
        {"mac_address", [&] { w.set_mac_address(""); },
         [&] { w.set_mac_address("00:11:22:33:44:55"); },
         [&] { return w.get_mac_address() == "00:11:22:33:44:55"; }},
        {"message", [&] { w.set_message(""); }, [&] { w.set_message("Готово"); },
         [&] { return w.get_message() == "Готово"; }},
        {"message_button_enabled", [&] { w.set_message_button_enabled(true); },
         [&] { w.set_message_button_enabled(false); },
         [&] { return !w.get_message_button_enabled(); }},
        {"server_address_problem", [&] { w.set_server_address_problem(""); },
         [&] { w.set_server_address_problem("Нет"); }, [&] { return w.get_server_address_problem() == "Нет"; }},
        {"server_address_note", [&] { w.set_server_address_note(""); },
         [&] { w.set_server_address_note("Да"); }, [&] { return w.get_server_address_note() == "Да"; }},
        {"server_address_pending", [&] { w.set_server_address_pending(false); },
         [&] { w.set_server_address_pending(true); }, [&] { return w.get_server_address_pending(); }},
        {"profile_index", [&] { w.set_profile_index(-1); }, [&] { w.set_profile_index(0); },
         [&] { return w.get_profile_index() == 0; }},
        {"profiles", [&] { w.set_profiles({}); }, [&] { w.set_profiles(QStringList(rows)); },
         [&] { return w.get_profiles() == rows; }},
        {"profiles_valid", [&] { w.set_profiles_valid({}); },
         [&] {
             // Builds a new list on each call, so the repeated write hands over a different list
             // with equal rows.
             w.set_profiles_valid({true, false});
         },
         [&] {
             return w.get_profiles_valid() == QList<bool>{true, false};
         }},
        {"restart_adapters", [&] { w.set_restart_adapters(false); },
         [&] { w.set_restart_adapters(true); }, [&] { return w.get_restart_adapters(); }},
        {"server_address_index", [&] { w.set_server_address_index(-1); },
         [&] { w.set_server_address_index(1); }, [&] { return w.get_server_address_index() == 1; }},
        {"server_addresses", [&] { w.set_server_addresses({}); },
         [&] { w.set_server_addresses(QStringList(rows)); },
         [&] { return w.get_server_addresses() == rows; }},
        {"square_frame", [&] { w.set_square_frame(false); }, [&] { w.set_square_frame(true); },
         [&] { return w.get_square_frame(); }},
        {"theme_index", [&] { w.set_theme_index(0); }, [&] { w.set_theme_index(1); },
         [&] { return w.get_theme_index() == 1; }},
        {"tunnel_group_index", [&] { w.set_tunnel_group_index(-1); },
         [&] { w.set_tunnel_group_index(2); }, [&] { return w.get_tunnel_group_index() == 2; }},
        {"tunnel_groups", [&] { w.set_tunnel_groups({}); },
         [&] { w.set_tunnel_groups(QStringList(rows)); },
         [&] { return w.get_tunnel_groups() == rows; }},
        {"version_text", [&] { w.set_version_text(""); }, [&] { w.set_version_text("1.2.3"); },
         [&] { return w.get_version_text() == "1.2.3"; }},
    };
    QObject* bridge = bridge_of(*ui);
    for (const Property& property : properties) {
        SCOPED_TRACE(property.name);
        // An unknown name gives index -1 and with it an invalid property, which the assertion
        // below turns into a stop before a spy is attached to no signal.
        const QMetaProperty meta =
            bridge->metaObject()->property(bridge->metaObject()->indexOfProperty(property.name));
        ASSERT_TRUE(meta.isValid());
        ASSERT_TRUE(meta.hasNotifySignal());
        // One spy for each row, attached before the first write, so the count covers this property
        // alone and starts at 0.
        QSignalSpy changes(bridge, meta.notifySignal());
        // This has to come before set_new(): afterwards the default is no longer the current
        // value, and writing it would notify.
        property.set_current();
        EXPECT_EQ(changes.count(), 0);
        property.set_new();
        EXPECT_EQ(changes.count(), 1);
        EXPECT_TRUE(property.holds_new());
        property.set_new();  // an equal value (a list with the same rows, too)
        EXPECT_EQ(changes.count(), 1);
    }
    // The two computed properties have no setter; their values reach the markup's bridge.
    EXPECT_EQ(bridge->property("natural_width").toReal(), 680);
    // isWritable() is also false for a property that does not exist; the 680 read just above shows
    // that this one does.
    EXPECT_FALSE(bridge->metaObject()
                     ->property(bridge->metaObject()->indexOfProperty("natural_width"))
                     .isWritable());
}

// show() and hide() keep every property, handler and element, and an open box.
TEST_P(SettingsWindow, ShowAndHideKeepEverything) {
    // Apart from the values set here differing from the defaults, the fixture has already shown
    // the window. A window built anew on show() would come back with index -1, enabled true and no
    // version text, and so be noticed.
    ui->set_profiles({"Сертификат 1", "Сертификат 2"});
    ui->set_profile_index(1);
    ui->set_enabled(false);
    ui->set_version_text("1.2.3");
    ui->set_square_frame(true);
    int exported = 0;
    ui->on_export_logs([&] { ++exported; });
    // The box is opened before the first hide, so its open state and its texts have to survive as
    // well.
    ui->invoke_show_message_box("X", "OK", true, MessageBoxType::detailed, "D", "T");
    settle();
    // Kept as raw pointers to compare identity: equal pointers later mean the same elements, not
    // new ones with the same names.
    QQuickItem* const box_before = box();
    QQuickItem* const frame_before = find("window_frame");
    QQuickItem* const bar_before = find("title_bar");

    // The second round hides a window that has already been hidden and shown once, so a loss that
    // comes only with a repeat is caught too.
    for (int round = 0; round < 2; ++round) {
        ui->hide();
        EXPECT_FALSE(ui->is_visible());
        // Looks at the window itself, next to what the layout object reports about it.
        EXPECT_FALSE(window()->isVisible());
        ui->show();
        EXPECT_TRUE(ui->is_visible());
    }
    // Lets the window settle after the last show() before its state is read.
    settle();
    EXPECT_EQ(ui->get_profiles(), QStringList({"Сертификат 1", "Сертификат 2"}));
    EXPECT_EQ(ui->get_profile_index(), 1);
    EXPECT_FALSE(ui->get_enabled());
    EXPECT_EQ(ui->get_version_text(), "1.2.3");
    EXPECT_TRUE(ui->get_square_frame());
    EXPECT_EQ(box(), box_before);
    EXPECT_EQ(find("window_frame"), frame_before);
    EXPECT_EQ(find("title_bar"), bar_before);
    EXPECT_TRUE(shown());
    // "D" was the fifth argument of the call that opened the box.
    EXPECT_EQ(box()->property("detail").toString(), "D");
    // The handler was installed before the first hide; a count of 1 shows that it is still
    // connected and that hiding and showing did not raise it.
    ui->invoke_export_logs();
    EXPECT_EQ(exported, 1);
}

// The frame gives the window its rounded corners on a background that lets the desktop through;
// a square frame has none. (The software grab has no alpha: the corners outside the frame read
// as something other than the frame's colour.)
TEST_P(SettingsWindow, TheFrameIsRoundedUnlessSquare) {
    // The two checks belong together: a fully transparent background colour lets the desktop
    // through only if the surface has an alpha channel, which has to be requested before the
    // native window is made.
    EXPECT_EQ(window()->color().alpha(), 0);
    EXPECT_EQ(window()->requestedFormat().alphaBufferSize(), 8);
    const QColor background = ui_test::theme().get_window_background();
    const QImage rounded = window()->grabWindow();
    // Pixel indexes in the grabbed image, which is in device pixels: a 680-wide window ends at 679
    // at scale 1 and at 1359 at scale 2.
    const int right = rounded.width() - 1;
    const int bottom = rounded.height() - 1;
    EXPECT_EQ(find("window_frame")->property("radius").toReal(), 12);
    EXPECT_FALSE(ui_test::near(rounded.pixelColor(0, bottom), background, 8));
    EXPECT_FALSE(ui_test::near(rounded.pixelColor(right, bottom), background, 8));
    // The middle of the bottom edge lies far from the 12-radius corners, so the frame's colour
    // reaches the last row there. This shows that the corners differ because of the rounding and
    // not because the frame ends early.
    EXPECT_TRUE(ui_test::near(rounded.pixelColor(rounded.width() / 2, bottom), background, 1));
    // A point inside the form, given in window units and scaled to the image: (12, 100) becomes
    // (24, 200) at scale 2. int() drops the fraction that other scales can leave.
    EXPECT_TRUE(
        ui_test::near(rounded.pixelColor(int(12 * scale()), int(100 * scale())), background, 1));

    // The same window changes its frame while shown; it has to settle before the second grab, or
    // the image could still hold the rounded frame.
    ui->set_square_frame(true);
    settle();
    const QImage square = window()->grabWindow();
    EXPECT_EQ(find("window_frame")->property("radius").toReal(), 0);
    // The same two corners as before, now expected to match the background. The indexes from the
    // first image still hold, as the window's size has not changed.
    EXPECT_TRUE(ui_test::near(square.pixelColor(0, bottom), background, 1));
    EXPECT_TRUE(ui_test::near(square.pixelColor(right, bottom), background, 1));
}

TEST_P(SettingsWindow, TheTitleIsTranslated) {
    // The fixture sets the language before it creates the window, so this is the title as first
    // made, not one changed by a later switch.
    EXPECT_EQ(window()->title(), text("Настройки", "Settings"));
}

// Runs each TEST_P above once for each of the four looks, while the plain TESTs run once. The name
// function has to give each look a different suffix, such as LightRussian or DarkEnglish, because
// test names must be unique.
INSTANTIATE_TEST_SUITE_P(Looks, SettingsWindow, ::testing::ValuesIn(settings_test::all_looks),
                         settings_test::look_name);

}  // namespace
