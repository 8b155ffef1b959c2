// The main window while a measuring scan runs, offscreen over the real view model and the real
// main view: how long the UI thread is ever away from its events while rows stream in and while
// the scan saves and builds its lists, how long a page switch takes from the command to the drawn
// frame (the rail's Table and Sheet, one after the other), and whether the contact sheet keeps the
// place it was scrolled to. Idle page switches are measured the same way after the scan, for
// comparison.
//
// Frames: ORVELLA_SCAN_WINDOW_DIR, or ORVELLA_SCAN_WINDOW_COUNT (default 400) frames of
// 1200 × 900 generated once into /tmp/orvella-scan-window by tests/fixtures/screening_frames.py.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include "shell/Command.h"
#include "stores/ScanCache.h"
#include "support/BenchWindow.h"
#include "support/TimedApplication.h"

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

namespace fs = std::filesystem;
using halvora::app::Command;
using halvora::app::ScanCache;
using halvora::bench::BenchWindow;

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

fs::path Folder() {
    static const fs::path dir = []() -> fs::path {
        const std::string given = Env("ORVELLA_SCAN_WINDOW_DIR", "");
        if (!given.empty()) return given;
        const int count = std::stoi(Env("ORVELLA_SCAN_WINDOW_COUNT", "400"));
        const fs::path out = fs::temp_directory_path() / "orvella-scan-window";
        std::error_code ec;
        int present = 0;
        if (fs::is_directory(out, ec))
            for (const auto& e : fs::directory_iterator(out, ec)) present += e.path().extension() == ".fits";
        if (present < count) {
            const std::string command = "PYENV_VERSION=system python3 " ORVELLA_SOURCE_DIR "/tests/fixtures/screening_frames.py --out '" +
                                        out.string() + "' --count " + std::to_string(count) + " --width 1200 --height 900 --stars 300";
            if (std::system(command.c_str()) != 0) return {};
        }
        return out;
    }();
    return dir;
}

// Runs the event loop until `done` holds, checking every 2 ms, as the application's loop runs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, limit;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(2);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return done();
}

// The longest gap between the ticks of a 5 ms timer on the UI thread, less the interval.
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void Start() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        timer_.start();
    }
    double WorstMs() {
        timer_.stop();
        return std::max<qint64>(worst_ - 5'000'000, 0) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, worst_ = 0;
};

QQuickItem* FindItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = FindItem(child, name)) return found;
    return nullptr;
}

// The main view in its own offscreen window over the view model, as the program shows it.
struct Window {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> view;
    explicit Window(const BenchWindow& model) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1600, 1000);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/MainView.qml")));
        view.reset(component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(model.Model())}}));
        if (auto* item = qobject_cast<QQuickItem*>(view.get())) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(1600, 1000));
        }
        window.show();
        WaitFor([&] { return window.isExposed(); }, 5000);
    }
    QQuickItem* Find(const QString& name) const { return FindItem(qobject_cast<QQuickItem*>(view.get()), name); }
};

// The time from asking for a page (as the rail's button does) to the next drawn frame, in ms.
double SwitchPage(Window& window, Command* setView, const QString& word) {
    bool drawn = false;
    const auto connection = QObject::connect(&window.window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    QElapsedTimer clock;
    clock.start();
    setView->execute(word);
    // The frame that shows the page: the next one drawn after the command has run.
    WaitFor([&] { return drawn; }, 20'000);
    QObject::disconnect(connection);
    return clock.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PagesWhileScanning(benchmark::State& state) {
    const fs::path folder = Folder();
    if (folder.empty()) {
        state.SkipWithError("the frames could not be generated");
        return;
    }
    double streamStall = 0, endStall = 0, switchWorst = 0, idleWorst = 0, frames = 0, sheetKept = 0, sheetTries = 0;
    std::vector<double> switches, idleSwitches;
    double longest = 0, longestCpu = 0, endMs = 0;
    std::string what;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir store;
        BenchWindow model;
        model.Shell().SetCache(ScanCache::TryOpen((store.path() + QStringLiteral("/scans.db")).toStdString()));
        model.ChooseFolder(folder.string(), true);
        Window window(model);
        auto* setView = model.Model()->property("SetViewCommand").value<Command*>();
        if (!setView) {
            state.SkipWithError("the view model has no SetViewCommand");
            return;
        }
        model.SetViewMode(1);
        state.ResumeTiming();

        TimedApplication::Instance()->Open();
        model.StartScan();
        if (!WaitFor([&] { return !model.IsListing() || !model.IsRunning(); }, 600'000)) state.SkipWithError("the listing did not end");
        StallProbe probe;
        probe.Start();
        // Rows stream in: every 300 ms a page switch, Table and Sheet in turn; on the sheet, a
        // scroll down, looked at again before the next switch.
        bool toTable = true, scrolled = false;
        QElapsedTimer tick;
        tick.start();
        while (model.IsRunning() && !model.IsListing()) {
            WaitFor([&] { return !model.IsRunning() || model.IsListing() || tick.elapsed() >= 300; }, 10'000);
            if (!model.IsRunning() || model.IsListing()) break;
            tick.restart();
            // On the sheet since the last switch, scrolled down then: is it still there?
            if (toTable && scrolled) {
                if (auto* lines = window.Find(QStringLiteral("ContactSheetLines"))) {
                    ++sheetTries;
                    sheetKept += lines->property("contentY").toDouble() >= 199;
                }
            }
            scrolled = false;
            const double ms = SwitchPage(window, setView, toTable ? QStringLiteral("table") : QStringLiteral("grid"));
            switches.push_back(ms);
            switchWorst = std::max(switchWorst, ms);
            if (!toTable)
                if (auto* lines = window.Find(QStringLiteral("ContactSheetLines")); lines && lines->property("contentHeight").toDouble() > 1500) {
                    lines->setProperty("contentY", 200.0);
                    scrolled = true;
                }
            toTable = !toTable;
        }
        streamStall = std::max(streamStall, probe.WorstMs());
        probe.Start();
        QElapsedTimer ending;
        ending.start();
        if (!WaitFor([&] { return !model.IsRunning(); }, 600'000)) state.SkipWithError("the scan did not end");
        endMs = std::max(endMs, ending.nsecsElapsed() / 1e6);
        endStall = std::max(endStall, probe.WorstMs());
        if (TimedApplication::Instance()->LongestMs() > longest) {
            longest = TimedApplication::Instance()->LongestMs();
            what = TimedApplication::Instance()->What();
            longestCpu = TimedApplication::Instance()->LongestCpuMs();
        }
        state.PauseTiming();
        frames = double(model.Screening().AllRows().size());
        for (int i = 0; i < 6; ++i) {
            const double ms = SwitchPage(window, setView, i % 2 == 0 ? QStringLiteral("table") : QStringLiteral("grid"));
            idleSwitches.push_back(ms);
            idleWorst = std::max(idleWorst, ms);
        }
        model.Shell().Cache()->Flush();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["stall streaming ms"] = streamStall;
    state.counters["stall end ms"] = endStall;
    state.counters["end ms"] = endMs;
    state.counters["switch median ms"] = Median(switches);
    state.counters["switch worst ms"] = switchWorst;
    state.counters["idle switch median ms"] = Median(idleSwitches);
    state.counters["idle switch worst ms"] = idleWorst;
    state.counters["longest event ms"] = longest;
    state.counters["longest event cpu ms"] = longestCpu;
    state.SetLabel("longest: " + what);
    state.counters["sheet scroll kept %"] = sheetTries > 0 ? 100.0 * sheetKept / sheetTries : 0;
}

}  // namespace

BENCHMARK(BM_PagesWhileScanning)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    // Own per-user folders, so the view model reads no real settings or scan cache.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
