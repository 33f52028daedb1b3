// Rendering cost of the connect button: 300 full repaints (grabWindow) of a 192 x 192 button whose
// inputs change every frame (status through 0, 2, 3, 5, 4, 6, 1, the pointer on and off it, the
// appearance every 50 frames), against 300 of the same button left alone. Offscreen platform,
// software scene graph. The goal is a changing button at most 3 times the static one's CPU time:
//   build/bench/connect_button_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <memory>

#include <QColor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "views/theme.h"
#include "views/app_globals.h"
#include "views/ui_runtime.h"

namespace {

constexpr int kFrames = 300;

struct Scene {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* background = nullptr;
    QQuickItem* button = nullptr;

    // The pointer moves to `point`, delivered at once (no event loop round).
    void move_pointer(QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, window->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
    }

    // Renders the whole window once.
    void repaint(int frame) {
        background->setProperty("color", frame % 2 ? QColor(0x27, 0x25, 0x2D)
                                                   : QColor(0x27, 0x25, 0x2E));
        benchmark::DoNotOptimize(window->grabWindow());
    }
};

Scene make_scene() {
    Scene scene;
    scene.window = std::make_unique<QQuickWindow>();
    scene.window->resize(192, 192);
    QQmlEngine& engine = Zorv::UI::Runtime::instance().engine();
    QQmlComponent component(&engine);
    // A background under the button whose colour each frame flips between two close values, so
    // every frame repaints the whole window in both benchmarks.
    component.setData("import QtQuick\nimport Zorv.Views\n"
                      "Rectangle { width: 192; height: 192; color: \"#27252D\"\n"
                      "  property alias button: button\n"
                      "  ConnectButton { id: button; width: 192; height: 192 } }",
                      QUrl(QStringLiteral("qrc:/bench/ConnectButton.qml")));
    scene.background = qobject_cast<QQuickItem*>(component.create());
    if (!scene.background) {
        qFatal("%s", qPrintable(component.errorString()));
    }
    scene.background->setParentItem(scene.window->contentItem());
    scene.button = scene.background->property("button").value<QQuickItem*>();
    scene.window->show();
    if (!QTest::qWaitForWindowExposed(scene.window.get())) {
        qFatal("the window is not exposed");
    }
    scene.window->grabWindow();
    return scene;
}

Zorv::UI::Theme& theme() {
    return Zorv::UI::Runtime::instance().globals().theme();
}

void BM_ConnectButtonChanging(benchmark::State& state) {
    Scene scene = make_scene();
    const int statuses[] = {0, 2, 3, 5, 4, 6, 1};
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            scene.button->setProperty("status", statuses[frame % 7]);
            scene.move_pointer(frame % 2 ? QPointF(96, 96) : QPointF(2, 2));
            if (frame % 50 == 49) {
                theme().set_light(!theme().get_light());
            }
            scene.repaint(frame);
        }
    }
    theme().set_light(false);
    state.counters["frames"] = benchmark::Counter(double(kFrames) * state.iterations());
}

void BM_ConnectButtonStatic(benchmark::State& state) {
    Scene scene = make_scene();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            scene.repaint(frame);
        }
    }
    state.counters["frames"] = benchmark::Counter(double(kFrames) * state.iterations());
}

BENCHMARK(BM_ConnectButtonChanging)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConnectButtonStatic)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
