// Building the main window's view (rail, top bar, centre pages, start page, overlays) offscreen,
// over the real view model: the goal is under 500 ms per build. And the main view's controller
// over 10,000 rows: a pick of 5,000, a Ctrl-click that rebuilds `SelectedRows`, a glyph refresh
// and a flick over a 5,000-tile sheet, each under 16 ms of model work, no tile asked twice.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include "screening/FrameImages.h"
#include "screening/FrameRow.h"
#include "support/BenchWindow.h"
#include "views/FrameCells.h"
#include "views/MainViewController.h"

// Each of these macros refers to a statically linked QML plugin by name, which makes the linker
// keep it; without that reference the matching QML import could not be resolved at run time.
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

// Engine, component and window are set up once, so loading MainView.qml is not timed. One
// iteration covers creating the view, parenting and sizing it, one pass of the event loop, and
// destroying it again as `view` leaves scope.
void BM_BuildMainView(benchmark::State& state) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    halvora::bench::BenchWindow mainWindow;
    QQuickWindow window;
    window.resize(1440, 900);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/MainView.qml")));
    if (!component.isReady()) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // `vm` goes in as an initial property so that the view's bindings already find it when
        // they are first evaluated; set after creation, they would run once against nothing.
        std::unique_ptr<QObject> view(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(mainWindow.Model())}}));
        auto* item = qobject_cast<QQuickItem*>(view.get());
        if (!item) {
            state.SkipWithError("the main view did not build");
            return;
        }
        // This sets the visual parent only. Ownership stays with `view`, whose deletion at the end
        // of the iteration also takes the item out of the window, so builds do not pile up.
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1440, 900));
        // Runs the work that creation and resizing have queued, so it counts towards the build.
        // The window is never shown, so no drawn frame is part of the time.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_BuildMainView)->Unit(benchmark::kMillisecond)->Iterations(10);

using halvora::app::FrameRow;
using halvora::app::views::MainViewController;
using halvora::bench::BenchWindow;

// Fills the window with `count` measured frames whose values depend only on the index, so every
// run sorts and shows the same data. Row 1 gets 50 + 7919 % 400 = 369 stars and a FWHM of 2.0 + 29
// / 100 = 2.29. `i * 104729` fits an int up to i = 20,505, so a larger load needs a wider type.
void Load(BenchWindow& window, int count) {
    std::vector<halvora::engine::FramePtr> results;
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<halvora::engine::FrameResult>();
        // Starting at 100000 gives all names six digits, so their text order is also their row
        // order.
        r->Path = "/night/M31_L_" + std::to_string(100000 + i) + ".fits";
        r->Measured = true;
        r->NStars = 50 + (i * 7919) % 400;
        r->MedianFwhm = 2.0 + double((i * 104729) % 300) / 100.0;
        r->Verdict = "good";
        results.push_back(r);
    }
    window.TakeResults(results);
}

// The controller over 10,000 rows, with the grids' headers as the layout gives them.
struct Picking {
    // Declared before the controller and therefore destroyed after it: the controller holds a
    // pointer to this window's view model.
    BenchWindow window;
    MainViewController controller;
    bool ready = false;
    Picking() {
        Load(window, 10'000);
        // Titles and sort paths are two lists in the same column order, seven entries each here
        // and ten each for the results; a column added to one needs its partner in the other.
        controller.FrameHeaders()->SetTitles({"Frame", "Trail", "FWHM", "Stars", "Cloud", "AI", "Reasons"});
        controller.FrameHeaders()->SetSortPaths({"Name", "TrailEllip", "Fwhm", "Stars", "Cloud", "Cnn", "Reasons"});
        controller.ResultHeaders()->SetTitles(
            {"Frame", "Verdict", "Reasons", "Trail", "Angle", "FWHM", "Stars", "Cloud", "Altitude", "AI"});
        controller.ResultHeaders()->SetSortPaths(
            {"Name", "VerdictText", "Reasons", "TrailEllip", "TrailAngle", "Fwhm", "Stars", "Cloud", "Altitude", "Cnn"});
        // As the main view hands the controller its view model.
        controller.setProperty("viewModel", QVariant::fromValue(window.Model()));
        // A property set by name can fail without stopping the program, so it is read back and
        // compared. The benchmarks check `ready` first and skip rather than time a controller
        // without its model.
        ready = controller.property("viewModel").value<QObject*>() == window.Model();
    }
};

void BM_PickHalfOfTenThousand(benchmark::State& state) {
    Picking p;
    if (!p.ready) {
        state.SkipWithError("the controller did not take the view model");
        return;
    }
    QList<int> half;
    for (int r = 0; r < 10'000; r += 2) half << r;
    for (auto _ : state) {
        // The same 5,000 even rows are handed over each time, so from the second iteration on they
        // are already the picked ones.
        p.controller.pickRows(half);
        benchmark::DoNotOptimize(p.window.Screening().SelectedRows().size());
    }
}
BENCHMARK(BM_PickHalfOfTenThousand)->Unit(benchmark::kMillisecond);

void BM_CtrlClickAmongFiveThousand(benchmark::State& state) {
    Picking p;
    if (!p.ready) {
        state.SkipWithError("the controller did not take the view model");
        return;
    }
    QList<int> half;
    for (int r = 0; r < 10'000; r += 2) half << r;
    p.controller.pickRows(half);
    int row = 1;
    for (auto _ : state) {
        // Adds an odd row, then takes it off again: `SelectedRows` is rebuilt each time.
        p.controller.pick(row, Qt::ControlModifier);
        p.controller.pick(row, Qt::ControlModifier);
        // Keeps the row odd, and so outside the picked even rows: after 9,999 comes 10,001 %
        // 10,000 = 1. On an even row the first click would take away instead of add.
        row = (row + 2) % 10'000;
    }
    // The reported time covers both clicks; halve it to compare with the goal for one.
    state.counters["clicks per iteration"] = 2;
}
BENCHMARK(BM_CtrlClickAmongFiveThousand)->Unit(benchmark::kMillisecond);

void BM_GlyphRefresh(benchmark::State& state) {
    Picking p;
    if (!p.ready) {
        state.SkipWithError("the controller did not take the view model");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        // Ten values cover the ten result columns. The frame grid has seven, so 7, 8 and 9 match
        // none of its columns. Step 13, for example, gives column 3 ascending, as 13 % 3 is 1.
        const int active = step % 10;
        const bool descending = step % 3 == 0;
        p.controller.FrameHeaders()->ApplySort(active, descending);
        p.controller.ResultHeaders()->ApplySort(active, descending);
        ++step;
    }
}
BENCHMARK(BM_GlyphRefresh)->Unit(benchmark::kMicrosecond);

// A flick down a 5,000-tile sheet: each frame reads every tile of one screen and the screen
// kept built below it, as the tiles do; the loader is held still so that requests can be counted.
void BM_FlickFiveThousandTiles(benchmark::State& state) {
    halvora::app::FrameImages images(4);
    images.SetPaused(true);
    // A static pointer to a local object: it is set before the rows are loaded and has to be
    // cleared before this function returns.
    FrameRow::Images = &images;
    BenchWindow window;
    Load(window, 5'000);
    halvora::app::FrameRowsModel* const rows = window.Rows();
    constexpr int kColumns = 6;
    window.Model()->setProperty("SheetColumns", kColumns);
    window.Model()->setProperty("ViewMode", 1);
    halvora::app::views::SheetLinesModel sheet;
    sheet.SetRows(rows);
    sheet.SetLines(window.Model()->property("SheetRows").value<halvora::app::SheetRowsModel*>());
    const QHash<int, QByteArray> names = sheet.roleNames();
    QList<int> roles;
    // Role numbers are looked up by name. A name the model does not have yields -1 and is left
    // out, so a renamed role shortens the work without an error.
    for (const char* name : {"thumbnail", "isThumbnailLoaded", "noPreview", "hasProfile", "profile", "name", "verdictMark",
                             "tileStats", "filterBrush", "rowTint"})
        if (const int role = names.key(name, -1); role >= 0) roles << role;
    const int linesOnScreen = 8, linesStep = 3;
    std::vector<int> requests(size_t(rows->Count()), 0);
    int frames = 0;
    double slowest = 0, total = 0;
    for (auto _ : state) {
        for (int top = 0; top < sheet.LineCount(); top += linesStep) {
            const auto start = std::chrono::steady_clock::now();
            for (int line = top; line < std::min(top + 2 * linesOnScreen, sheet.LineCount()); ++line) {
                const QModelIndex parent = sheet.index(line, 0);
                for (int t = 0; t < sheet.rowCount(parent); ++t) {
                    const int row = line * kColumns + t;
                    const bool before = rows->At(row)->ImagesRequested();
                    for (int role : roles) benchmark::DoNotOptimize(sheet.data(sheet.index(t, 0, parent), role));
                    // Counts only the change from not requested to requested during this tile's
                    // reads, so reading a tile whose request still stands adds nothing.
                    if (!before && rows->At(row)->ImagesRequested()) ++requests[size_t(row)];
                }
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, ms);
            total += ms;
            ++frames;
        }
    }
    // Each row asks for its pictures once per flick, however often its tile is read.
    int asked = 0, twice = 0;
    for (const int n : requests) {
        asked += n > 0;
        // The counts run over all iterations. With three flicks a row may reach 3; a count of 4
        // proves that one flick asked twice.
        twice += n > int(state.iterations());
    }
    // Cleared while `images` still exists, or later users of the pointer would reach a destroyed
    // object.
    FrameRow::Images = nullptr;
    state.counters["ms per frame"] = total / std::max(frames, 1);
    state.counters["ms slowest frame"] = slowest;
    state.counters["rows asked"] = asked;
    state.counters["rows asked twice in a flick"] = twice;
}
BENCHMARK(BM_FlickFiveThousandTiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Own per-user folders, so the view model reads no real settings or scan cache.
    QTemporaryDir home;
    // The folders and the platform choices below must be in the environment before the application
    // object and the view model look them up. `home` is declared before `app`, so the folder is
    // removed after the application has gone.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    // A value already set is kept, so the same program can be run on a real display or another
    // renderer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // Qt takes its own options out of `argc` and `argv` here, leaving the rest for the benchmark
    // library to parse.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
