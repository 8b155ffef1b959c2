#include "shell/Program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

#include "base/AppSettings.h"
#include "base/ServiceRecords.h"
#include "base/SyncPaths.h"
#include "core/Error.h"
#include "core/Leftovers.h"
#include "core/RunFolder.h"
#include "gpu-engine/GpuHandOff.h"
#include "pictures/PictureFiles.h"
#include "shell/App.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/CrashReports.h"
#include "shell/FileOpenRouter.h"
#include "shell/GaiaCatalogue.h"
#include "shell/NightVision.h"
#include "shell/OutsideTools.h"
#include "shell/SingleInstance.h"
#include "shell/UiGuard.h"
#include "stores/FrameFiles.h"

namespace halvora::app {

namespace {

bool HasArgument(const std::vector<std::string>& args, const char* word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

// What killed runs of this program left: settings temporaries at once (they are small), scratch
// folders of stacks and outside tools in the background (they can hold gigabytes).
void SweepLeftovers() {
    try {
        engine::core::SweepOwnTemporaries(SyncPaths::Directory());
        engine::core::SweepOwnTemporaries(SyncPaths::LocalDirectory());
    } catch (const std::exception&) {
        // housekeeping only
    }
    // On the pool, which the application waits for when it quits: no sweep is cut off halfway.
    QThreadPool::globalInstance()->start([root = engine::core::TemporaryRoot::Current()] {
        try {
            engine::core::SweepScratchFolders(root);
        } catch (const std::exception&) {
        }
    });
}

// Time the program has, once its window is closed, to finish what it is writing. A worker held
// by the system (a read from a file system that no longer answers) must not keep a process with
// no window alive, and holding on to the instance guard, for good.
constexpr std::chrono::seconds kExitGrace{20};

int RunDesktop(int argc, char** argv, bool softwareRendering, const std::function<void()>& windowClosed) {
    if (softwareRendering) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Fusion with the dark palette set on the window in QML: the one style that takes it fully.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    GuardedApplication application(argc, argv);
    Program::NameApplication();
    QGuiApplication::setApplicationVersion(QString::fromStdString(CrashReports::Version()));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/orvella.svg")));
    if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
    }
    App app;
    if (!app.Start()) return 1;
    const int code = application.exec();
    windowClosed();
    std::thread([code] {
        std::this_thread::sleep_for(kExitGrace);
        std::fprintf(stderr, "Orvella ended without waiting any longer for work still held up after its window closed.\n");
        std::fflush(stderr);
        std::_Exit(code);
    }).detach();
    return code;
}

}  // namespace

void Program::NameApplication() {
    QGuiApplication::setApplicationName(QStringLiteral("Orvella"));
    // The installed desktop entry's name: the desktop matches the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvella.Orvella"));
}

bool Program::SoftwareRendering(const std::vector<std::string>& args, const char* environmentValue) {
    return HasArgument(args, "--software-rendering") || (environmentValue && std::string(environmentValue) == "1");
}

std::vector<std::string> Program::ForwardList(const std::vector<std::string>& args, const std::vector<std::string>& files) {
    std::vector<std::string> list;
    for (const std::string& a : args)
        if (AuthCallbackRouter::IsAuthCallback(a)) {
            list.push_back(a);
            break;
        }
    list.insert(list.end(), files.begin(), files.end());
    return list;
}

int Program::Main(int argc, char** argv) {
    // Answered before anything reads settings, takes the instance lock or opens a window, so that
    // it works on any machine, with or without a display.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--version") {
            std::printf("Orvella %s\n", CrashReports::Version().c_str());
            return 0;
        }
    SyncPaths::SetFolderName("Halvora");
    // Before anything reads sync.json: its BaseUrl falls back to this build's service address.
    SyncSettings::SetDefaultBaseUrl(ORVELLA_SERVICE_BASE_URL);
    CrashReports::Install();
    PictureFiles::Install();
    // Offers the GPU engine to stacking; the device itself is looked for on the first stack.
    engine::gpu::InstallGpuHandOff();
    // Outside tools: locations, licences, routing and the temporary folder from app.json;
    // GraXpert for mosaic panels; rc-astro's tool list read in the background.
    OutsideTools::Start(AppSettings::Current());
    GaiaCatalogue::Configure();
    FrameFiles::SetIncludeRaw(true);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    NightVision::SetEnabled(HasArgument(args, "--night") || AppSettings::Current().NightVision);
    const std::vector<std::string> files = FileOpenRouter::FilesIn(args);

    SingleInstance instance;
    bool primary = true;
    try {
        primary = instance.Start();
    } catch (const engine::Error& e) {
        // Only a lock that another instance holds means "second start"; anything else must not
        // stop the program from appearing.
        std::fprintf(stderr, "%s Orvella starts without the single-instance guard.\n", e.what());
    }
    if (primary && !instance.ListenerError().empty())
        std::fprintf(stderr, "%s Files from later starts cannot be received.\n", instance.ListenerError().c_str());

    if (!primary) {
        // Nothing to hand over: the running instance is left alone and this start just ends.
        const std::vector<std::string> forward = ForwardList(args, files);
        if (forward.empty()) return 0;
        // Handed over only to an instance that answers; one that does not (its window gone, or
        // held up) is taken over: this start opens its own window with its own files, which
        // would otherwise be lost.
        std::string error;
        if (SingleInstance::Forward(forward, &error)) return 0;
        std::fprintf(stderr, "Orvella is already running but does not answer, so this start opens its own window. %s\n",
                     error.c_str());
    }

    SweepLeftovers();
    const bool software = SoftwareRendering(args, std::getenv("TAVIREL_SOFTWARE_RENDERING"));
    for (const std::string& a : args) AuthCallbackRouter::Dispatch(a);
    FileOpenRouter::Dispatch(files);
    // The guard goes as soon as the window closes, so a later start never hands its files to a
    // process that is only ending.
    const int code = RunDesktop(argc, argv, software, [&instance] { instance.Dispose(); });
    instance.Dispose();
    return code;
}

}  // namespace halvora::app
