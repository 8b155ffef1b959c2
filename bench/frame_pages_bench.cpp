// Reading a night's frames in the main window's pages, offscreen over the real view model:
// 10,000 rows re-sorted and re-filtered (goal: one reset of the table's column view and under
// 10 ms of model work per change), a page of the results table scrolled and drawn (goal: under
// 16 ms per frame with delegates reused, the live row count bounded), and a 5,000-tile contact
// sheet scrolled end to end with a bounded number of live tiles.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include "support/BenchWindow.h"
#include "views/FrameCells.h"

Q_IMPORT_QML_PLUGIN(Orvella_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Orvella_EditPlugin)

namespace {

using halvora::bench::BenchWindow;
using halvora::engine::FramePtr;

void Load(BenchWindow& window, int count) {
    std::vector<FramePtr> results;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<halvora::engine::FrameResult>();
        r->Path = "/night/M31_L_" + std::to_string(100000 + i) + ".fits";
        r->Measured = true;
        r->NStars = 50 + (i * 7919) % 400;
        r->MedianFwhm = 2.0 + double((i * 104729) % 300) / 100.0;
        r->Object = "M31";
        r->Filter = "L";
        r->Verdict = i % 9 == 0 ? "bad" : "good";
        results.push_back(r);
    }
    window.TakeResults(results);
    window.ShowVerdicts(BenchWindow::JudgedAsTheySay(results));
}

// A page of the main view built over the view model, in its own offscreen window.
struct Page {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> item;
    Page(const BenchWindow& mainWindow, const char* file) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1440, 900);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/") + QString::fromLatin1(file)));
        item.reset(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(mainWindow.Model())}}));
        if (auto* quick = qobject_cast<QQuickItem*>(item.get())) {
            quick->setParentItem(window.contentItem());
            quick->setSize(QSizeF(1440, 900));
            quick->setVisible(true);
        }
        window.show();
        QCoreApplication::processEvents();
    }
    QQuickItem* Find(const char* name) const {
        return item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    // Live delegates: the views hang them off their content as visual children only.
    int Live(const char* name) const {
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                count += child->objectName() == QLatin1String(name);
                walk(child);
            }
        };
        if (auto* quick = qobject_cast<QQuickItem*>(item.get())) walk(quick);
        return count;
    }
};

void BM_ResortAndRefilter(benchmark::State& state) {
    BenchWindow window;
    Load(window, 10'000);
    halvora::app::views::FrameColumnsModel columns;
    columns.SetRows(window.Rows());
    QSignalSpy resets(&columns, &QAbstractItemModel::modelReset);
    int step = 0;
    for (auto _ : state) {
        if (step % 2 == 0) window.SetSortIndex(step % 4 == 0 ? BenchWindow::kSortFwhm : BenchWindow::kSortStars);
        else window.SetFilter(step % 4 == 1 ? QStringLiteral("good") : QStringLiteral("all"));
        ++step;
    }
    state.counters["resets per change"] = double(resets.count()) / double(std::max(step, 1));
}
BENCHMARK(BM_ResortAndRefilter)->Unit(benchmark::kMillisecond);

void BM_ScrollResultsPage(benchmark::State& state) {
    BenchWindow window;
    Load(window, 10'000);
    window.SetViewMode(2);
    Page page(window, "ResultsPage.qml");
    QQuickItem* grid = page.Find("ResultsGrid");
    if (!grid) {
        state.SkipWithError("the results table did not build");
        return;
    }
    const double pageHeight = grid->height();
    double y = 0;
    int most = 0;
    for (auto _ : state) {
        y += pageHeight;
        if (y > grid->property("contentHeight").toDouble() - pageHeight) y = 0;
        grid->setProperty("contentY", y);
        benchmark::DoNotOptimize(page.window.grabWindow());
        most = std::max(most, page.Live("VerdictPill"));
    }
    state.counters["live rows (most)"] = most;
}
BENCHMARK(BM_ScrollResultsPage)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ScrollContactSheet(benchmark::State& state) {
    BenchWindow window;
    Load(window, 5'000);
    window.SetViewMode(1);
    Page page(window, "ContactSheetPage.qml");
    QQuickItem* lines = page.Find("ContactSheetLines");
    if (!lines) {
        state.SkipWithError("the contact sheet did not build");
        return;
    }
    int most = 0;
    for (auto _ : state) {
        // End to end, a screen at a time.
        const double end = lines->property("contentHeight").toDouble() - lines->height();
        for (double y = 0; y <= end; y += lines->height()) {
            lines->setProperty("contentY", y);
            QCoreApplication::processEvents();
            most = std::max(most, page.Live("TileBox"));
        }
        lines->setProperty("contentY", 0.0);
    }
    state.counters["live tiles (most)"] = most;
}
BENCHMARK(BM_ScrollContactSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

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
