// Stepping the shown frame through a night of 1,000 measured frames in the night report view, with
// the main window built offscreen around the real view model: each step moves the timeline's entry,
// the selected row, the inspector's facts and the report's frame card, and the window is laid out and
// drawn again. The goal is under 8 ms of work per step. Arg 0: the inspector open; 1: folded; 2: the
// view model alone, without a window.
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include "reports/NightReports.h"
#include "support/BenchWindow.h"
#include "viewmodels/NightReportViewModel.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ProjectsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_AnnotatePlugin)
Q_IMPORT_QML_PLUGIN(Orvella_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_WorkflowsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_CombinePlugin)

namespace {

using halvora::app::NightReportViewModel;
using halvora::bench::BenchWindow;

// One night: 1,000 frames of 30 s from 20:00 to 06:00, every fifth trailed or clouded and rejected.
void LoadNight(BenchWindow& window, int count) {
    std::vector<halvora::engine::FramePtr> results;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<halvora::engine::FrameResult>();
        char name[64];
        std::snprintf(name, sizeof name, "/night/M31_L_%04d.fits", i + 1);
        r->Path = name;
        r->ImageType = "LIGHT";
        r->Object = "M31";
        r->Filter = i % 3 == 0 ? "R" : "L";
        r->ExpTime = "30";
        const int seconds = 20 * 3600 + i * 36;
        char date[32];
        std::snprintf(date, sizeof date, "2024-10-%02dT%02d:%02d:%02d", 5 + seconds / 86400, (seconds / 3600) % 24,
                      (seconds / 60) % 60, seconds % 60);
        r->DateObs = date;
        r->Width = 4144;
        r->Height = 2822;
        r->Measured = true;
        r->NStars = 800 + i % 200;
        r->MedianFwhm = 2.4 + 0.001 * (i % 300);
        r->PixelScale = 1.2;
        r->Verdict = i % 5 == 4 ? "bad" : "good";
        if (i % 5 == 4) r->Reasons = {i % 10 == 4 ? "trailed stars" : "clouds"};
        results.push_back(r);
    }
    // The verdicts given here, before the rows take the session rules' own.
    const BenchWindow::Outcome outcome = BenchWindow::JudgedAsTheySay(results);
    window.TakeResults(results);
    window.RebuildTargets();
    window.ShowVerdicts(outcome);
    window.RebuildSessions();
    window.ApplyFilter();
}

void BM_StepReportFrame(benchmark::State& state) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    BenchWindow mainWindow;
    LoadNight(mainWindow, 1000);
    QQuickWindow window;
    window.resize(1440, 900);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/MainView.qml")));
    if (!component.isReady()) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    // Arg 2: the view model alone, without a window to update.
    std::unique_ptr<QObject> view(state.range(0) == 2 ? new QQuickItem
                                                      : component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(mainWindow.Model())}}));
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item) {
        state.SkipWithError("the main view did not build");
        return;
    }
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1440, 900));
    window.show();
    mainWindow.SetViewMode(3);
    QCoreApplication::processEvents();
    NightReportViewModel* const shown = mainWindow.Feature<NightReportViewModel>("Report");
    if (!shown) {
        state.SkipWithError("the window has no night report");
        return;
    }
    NightReportViewModel& night = *shown;
    const QObject* report = night.NightReport();
    const int frames = report ? report->property("frameCount").toInt() : 0;
    if (frames != 1000 || night.ReportFrameIndex() < 0) {
        state.SkipWithError("the night report does not hold the 1,000 frames");
        return;
    }
    // Arg 0: the inspector open beside the report; 1: folded to its strip.
    if (QObject* facts = item->findChild<QObject*>(QStringLiteral("InspectorFacts")))
        facts->setProperty("inspectorVisible", state.range(0) == 0);
    night.SetReportFrameIndex(0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        if (night.ReportFrameIndex() + 1 >= frames) night.SetReportFrameIndex(0);
        else night.StepReportFrame(+1);
        QCoreApplication::processEvents();
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_StepReportFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1000);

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
    halvora::app::report::NightReports::Install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
