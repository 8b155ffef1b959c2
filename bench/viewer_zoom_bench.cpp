// Zoom and pan over a 6000 × 4000 preview in the frame viewer's viewport, offscreen with the
// software renderer: the work of one wheel or drag event (goal under 4 ms, no texture upload) and
// one event with the frame drawn after it (goal under 16 ms).
#include <memory>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "views/HeroPicture.h"
#include "views/HeroViewport.h"

// QML plugins linked statically have to be named like this, or the linker may drop them and the
// imports in the QML text below fail.
Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)

namespace {

using halvora::app::views::HeroPicture;
using halvora::app::views::HeroViewport;

const char* const kViewer = R"(
import QtQuick
import Orvella.Views

HeroViewport {
    width: 1400; height: 900
    picture: hero
    cornerRadius: 10
    cornerColor: "#0b0e14"
    Rectangle { anchors.fill: parent; color: "#07090d" }
    HeroPicture { id: hero; objectName: "hero" }
    SkyOverlay { anchors.fill: parent }
    SplitLayer { anchors.fill: parent }
}
)";

// Holds one viewer in its window. Members are destroyed in reverse order, so root goes before the
// window it is shown in and the engine that made it; keep it declared after both. The two plain
// pointers refer into the root's tree and own nothing.
struct Viewer {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    HeroViewport* viewport = nullptr;
    HeroPicture* picture = nullptr;

    // Must succeed before Step is called, since it sets the viewport pointer. It returns false
    // when the QML cannot be created.
    bool Build() {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kViewer, QUrl(QStringLiteral("qrc:/bench/Viewer.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) return false;
        viewport = qobject_cast<HeroViewport*>(root.get());
        picture = root->findChild<HeroPicture*>(QStringLiteral("hero"));
        window.resize(1400, 900);
        root->setParentItem(window.contentItem());
        window.show();
        QImage preview(6000, 4000, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < preview.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(preview.scanLine(y));
            for (int x = 0; x < preview.width(); ++x) line[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
        picture->SetImage(preview);
        // Grabbing the window draws a frame at once, so the texture upload is done here and not
        // within the timed loop.
        window.grabWindow();  // the one upload
        // Starting from exactly one upload gives the benchmarks' counter its meaning: a value
        // above 1 at the end shows that zooming or panning uploaded the picture again.
        return picture && viewport && picture->Uploads() == 1;
    }
    // One wheel step or one drag step, alternating, about the middle.
    void Step(int i) {
        // Odd steps zoom by 1.15 and then by 1/1.15 (i = 1, then 3), which cancel out, so the zoom
        // does not run away. Even steps move the anchor through x = 696, 698, 700 and 702 (i = 0,
        // 2, 4, 6) with a factor so near 1 that they act as small drags.
        if (i % 2) viewport->ZoomAt(700, 450, (i % 4 == 1) ? 1.15 : 1 / 1.15);
        else viewport->ZoomAt(700 + (i % 8) - 4, 450, 1.0001);
    }
};

void BM_ZoomPanEventWork(benchmark::State& state) {
    Viewer viewer;
    if (!viewer.Build()) {
        state.SkipWithError("the viewer did not build");
        return;
    }
    // Zooms in before the loop, so this first larger change is not timed.
    viewer.viewport->ZoomAt(700, 450, 4);
    int i = 0;
    for (auto _ : state) {
        viewer.Step(i++);
        // Handles what the step has queued, so that this work counts towards the event's time.
        QCoreApplication::processEvents();
    }
    state.counters["uploads"] = viewer.picture->Uploads();
}

void BM_ZoomPanEventAndFrame(benchmark::State& state) {
    Viewer viewer;
    if (!viewer.Build()) {
        state.SkipWithError("the viewer did not build");
        return;
    }
    viewer.viewport->ZoomAt(700, 450, 4);
    int i = 0;
    for (auto _ : state) {
        viewer.Step(i++);
        // Draws the frame before returning, so each pass times the event together with its
        // picture.
        const QImage frame = viewer.window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["uploads"] = viewer.picture->Uploads();
}

BENCHMARK(BM_ZoomPanEventWork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomPanEventAndFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both variables must be set before the application object exists, because Qt picks its
    // platform plugin while constructing it. They replace values already in the environment, so
    // the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // Comes after the application object, which has by then taken Qt's own options out of argc and
    // argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
