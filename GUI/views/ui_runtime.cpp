#include "ui_runtime.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

#include "app_globals.h"

// The views modules are linked in statically.
Q_IMPORT_QML_PLUGIN(Zorv_StatesPlugin)
Q_IMPORT_QML_PLUGIN(Zorv_GlobalsPlugin)
Q_IMPORT_QML_PLUGIN(Zorv_ViewsPlugin)

namespace Zorv::UI {

namespace {

QPointer<Runtime> the_runtime;

// Registered in this order; a face that fails is skipped.
constexpr const char* kEmbeddedFonts[] = {
    ":/zorv/fonts/AppIcons.otf",
    ":/zorv/fonts/Inter-Medium.otf",
    ":/zorv/fonts/Inter-Regular.otf",
    ":/zorv/fonts/Inter-SemiBold.otf",
};

}  // namespace

Runtime& Runtime::instance() {
    if (!the_runtime) {
        QCoreApplication* application = QGuiApplication::instance();
        if (!qobject_cast<QGuiApplication*>(application)) {
            qFatal("The client's windows need a QGuiApplication");
        }
        the_runtime = new Runtime(application);
    }
    return *the_runtime;
}

Runtime* Runtime::existing() {
    return the_runtime;
}

Runtime::Runtime(QObject* application)
    : QObject(application),
      engine_(new QQmlEngine(this)),
      globals_(&AppGlobals::of(*engine_)),
      window_icon_(QStringLiteral(":/zorv/app-icon.png")) {
    engine_->addImportPath(QStringLiteral(":/qt/qml"));
    for (const char* font : kEmbeddedFonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font));
        if (id >= 0) {
            font_families_ += QFontDatabase::applicationFontFamilies(id);
        }
    }
}

void RetranslateUI() {
    if (Runtime* runtime = Runtime::existing()) {
        runtime->engine().retranslate();
    }
}

bool invoke_from_event_loop(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !task) {
        return false;
    }
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

}  // namespace Zorv::UI
