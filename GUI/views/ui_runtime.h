#pragma once

#include <functional>

#include <QIcon>
#include <QObject>
#include <QStringList>

class QQmlEngine;

namespace Zorv::UI {

class AppGlobals;

// What all windows of the client share on the Qt Quick side: one QML engine with the views
// module, the embedded fonts and the window icon. Created on first use, which needs the
// QGuiApplication, and destroyed with the application. UI thread only.
class Runtime : public QObject {
public:
    static Runtime& instance();
    // The runtime if one has been created, else null.
    static Runtime* existing();

    QQmlEngine& engine() const { return *engine_; }
    AppGlobals& globals() const { return *globals_; }
    const QIcon& window_icon() const { return window_icon_; }

    // The font families registered from the embedded fonts, in registration order: AppIcons,
    // then Inter's Medium, Regular and Semi Bold faces. A face that fails to register is left
    // out; the windows are built regardless.
    const QStringList& embedded_font_families() const { return font_families_; }

private:
    explicit Runtime(QObject* application);

    QQmlEngine* engine_;
    AppGlobals* globals_;
    QIcon window_icon_;
    QStringList font_families_;
};

// Translates every translatable text of every window again, after the installed translator's
// language has changed. Does nothing before the first window exists.
void RetranslateUI();

// Runs `task` on the event-loop thread; callable from any thread. Returns false (and drops the
// task) when there is no application to run it.
bool invoke_from_event_loop(std::function<void()> task);

}  // namespace Zorv::UI
