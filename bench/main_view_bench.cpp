// Building the main window's view (rail, top bar, centre pages, start page, overlays) offscreen,
// over the real view model: the goal is under 500 ms per build.
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_WorkflowsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_CombinePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_MosaicPlugin)

namespace {

void BM_BuildMainView(benchmark::State& state) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    halvora::app::MainViewModel vm;
    QQuickWindow window;
    window.resize(1440, 900);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/MainView.qml")));
    if (!component.isReady()) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QObject> view(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&vm)}}));
        auto* item = qobject_cast<QQuickItem*>(view.get());
        if (!item) {
            state.SkipWithError("the main view did not build");
            return;
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1440, 900));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_BuildMainView)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Own per-user folders, so the view model reads no real settings or scan cache.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
