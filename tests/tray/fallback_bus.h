// Helpers of the fallback tray tests, which run on the QGuiApplication of
// tray_fallback_main.cpp under dbus-run-session: the Qt event loop pumped
// while the test waits, the menu read by libdbusmenu-glib
// (dbusmenu_reader.py), and the names on the bus.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include "tray_extension.h"

namespace zorv_test::tray_fallback_bus {

// Runs the Qt event loop for `ms` milliseconds of real time.
inline void Pump(int ms = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (std::chrono::steady_clock::now() < end);
}

// Runs the Qt event loop until `done` holds; false after `timeoutMs`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

struct MenuRow {
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = false;
    bool operator==(const MenuRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MenuRow& row) {
    return out << "{" << row.type << " \"" << row.label << "\" " << (row.enabled ? "enabled" : "disabled") << "}";
}

inline MenuRow Row(const std::string& label, bool enabled = true) {
    return {"standard", label, enabled};
}
inline MenuRow Separator() {
    return {"separator", "", true};
}

// The menu of `service` at /MenuBar as libdbusmenu-glib reads it; with
// `click` >= 0 that row is then sent "clicked". The Qt loop runs meanwhile,
// as the menu is served from it.
inline std::vector<MenuRow> ReadMenu(const std::string& service, int click = -1) {
    QProcess reader;
    QStringList args{QStringLiteral(ZORV_TRAY_TEST_DIR "/dbusmenu_reader.py"), QString::fromStdString(service),
                     QStringLiteral("/MenuBar")};
    if (click >= 0)
        args << QString::number(click);
    reader.start(QStringLiteral(ZORV_SYSTEM_PYTHON), args);
    bool finished = PumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 20000);
    EXPECT_TRUE(finished) << "the menu reader did not end";
    const QByteArray out = reader.readAllStandardOutput();
    const QJsonObject answer = QJsonDocument::fromJson(out).object();
    EXPECT_TRUE(answer.contains(QStringLiteral("rows")))
        << out.toStdString() << reader.readAllStandardError().toStdString();
    std::vector<MenuRow> rows;
    for (const QJsonValue& value : answer.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject row = value.toObject();
        MenuRow entry{row.value(QStringLiteral("type")).toString().toStdString(),
                      row.value(QStringLiteral("label")).toString().toStdString(),
                      row.value(QStringLiteral("enabled")).toBool()};
        if (entry.type == "separator")
            entry.enabled = true;  // a separator's own flag means nothing
        rows.push_back(entry);
    }
    return rows;
}

// The StatusNotifierItem names on the bus.
inline std::vector<std::string> ItemNames() {
    tray_extension::BusPeer peer;
    std::vector<std::string> items;
    for (const std::string& name : peer.listNames())
        if (name.rfind("org.kde.StatusNotifierItem-", 0) == 0)
            items.push_back(name);
    return items;
}

}  // namespace zorv_test::tray_fallback_bus
