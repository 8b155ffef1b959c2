#include "shell/App.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <QGuiApplication>
#include <QScreen>

#include "base/AppSettings.h"
#include "shell/AuthCallbackRouter.h"
#include "shell/DesktopServices.h"
#include "shell/FileOpenRouter.h"
#include "shell/InputConventions.h"
#include "shell/UiGuard.h"
#include "shell/UserCulture.h"
#include "shell/UriSchemeRegistrar.h"
#include "stores/ScanCache.h"

namespace halvora::app {

const char* App::MainQml = "qrc:/Orvella/Shell/Main.qml";

namespace {
App::ModelFactory& MainModelFactory() {
    static App::ModelFactory factory;
    return factory;
}
QString& MainPage() {
    static QString page;
    return page;
}
}  // namespace

void App::SetMainModel(ModelFactory factory, QString page) {
    MainModelFactory() = std::move(factory);
    MainPage() = std::move(page);
}

App::App(QObject* parent) : QObject(parent), conventions_(new InputConventions(this)) {
    saveTimer_.setInterval(500);
    saveTimer_.setSingleShot(true);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { UiGuard::Run([this] { PersistGeometry(); }); });
}

App::~App() {
    FileOpenRouter::Subscribe(nullptr);
}

bool App::Start() {
    // Before any view model or window formats a number for the user.
    UserCulture::Install();
    UriSchemeRegistrar::EnsureRegistered();
    model_ = MainModelFactory() ? MainModelFactory()(this) : new ShellViewModel(this);
    // Without scans.db every frame is simply measured again; the window still opens.
    model_->SetCache(ScanCache::TryOpen());
    // A damaged scans.db that was moved aside, or one that cannot be opened, is said at once.
    if (const ScanCache::OpenReport opened = ScanCache::LastOpen(); !opened.Notice.empty() || !opened.Problem.empty())
        model_->SetStatus(QString::fromStdString(opened.Notice.empty() ? ScanCache::UnavailableText() : opened.Notice));
    engine_.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(model_.data())},
                                  {QStringLiteral("app"), QVariant::fromValue(this)},
                                  {QStringLiteral("page"), MainPage()}});
    // Qt 6.4 does not look for modules in the resources by itself; the pages of other modules
    // import the styled controls of Orvella.Shell from there.
    engine_.addImportPath(QStringLiteral("qrc:/"));
    engine_.load(QUrl(QString::fromLatin1(MainQml)));
    const auto roots = engine_.rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window_) {
        std::fputs("Orvella could not build its main window.\n", stderr);
        return false;
    }
    RestoreGeometry();
    TrackGeometry();
    ApplyAutoScale();
    connect(window_, &QWindow::screenChanged, this, [this] { UiGuard::Run([this] { ApplyAutoScale(); }); });
    connect(window_, &QWindow::activeChanged, this, [this] {
        if (window_->isActive() && model_) UiGuard::Run([this] { model_->WindowActivated(); });
    });
    // The router may call from the pipe listener's thread: hop to the UI thread first.
    FileOpenRouter::Subscribe([this](const std::vector<std::string>& paths) {
        QStringList list;
        for (const std::string& p : paths) list << QString::fromStdString(p);
        UiGuard::Post(this, [this, list] { OpenFiles(list); });
    });
    return true;
}

void App::OpenFiles(const QStringList& paths) {
    if (!window_ || !model_) return;
    if (window_->visibility() == QWindow::Minimized) window_->showNormal();
    // Headless platforms cannot raise a window (and say so on every call).
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) window_->raise();
    window_->requestActivate();
    model_->OpenFilesAsync(paths);
}

void App::OnAbout() {
    if (!model_) return;
    model_->OpenAboutCommand()->execute();
}

bool App::OnNightVision() {
    if (!model_) return AppSettings::Current().NightVision;
    model_->ToggleNightVisionCommand()->execute();
    return AppSettings::Current().NightVision;
}

void App::RestoreGeometry() {
    std::vector<WindowGeometry::Area> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        screens.push_back({double(a.x()), double(a.y()), double(a.width()), double(a.height())});
    }
    AppSettings& settings = AppSettings::Current();
    const auto restored = WindowGeometry::Restore(settings, screens);
    window_->resize(int(restored.Width), int(restored.Height));
    if (restored.X && restored.Y) {
        window_->setPosition(*restored.X, *restored.Y);
    } else if (QScreen* screen = window_->screen()) {
        // First start: fit into 95 % of the working area and centre.
        const QRect a = screen->availableGeometry();
        const int w = int(std::max(WindowGeometry::MinWidth, std::min(restored.Width, a.width() * 0.95)));
        const int h = int(std::max(WindowGeometry::MinHeight, std::min(restored.Height, a.height() * 0.95)));
        window_->resize(std::max(w, 1), std::max(h, 1));
        window_->setPosition(a.x() + (a.width() - w) / 2, a.y() + (a.height() - h) / 2);
    }
    if (restored.Maximized) window_->showMaximized();
    else window_->show();
}

namespace {

// The platform's physical density, when it knows one: headless platforms and screens that report
// no physical size do not.
std::optional<double> PhysicalDpi(QScreen* screen) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return std::nullopt;
    if (screen->physicalSize().width() <= 0 || screen->physicalSize().height() <= 0) return std::nullopt;
    const double dpi = screen->physicalDotsPerInch() * screen->devicePixelRatio();
    if (!(dpi > 0) || !std::isfinite(dpi)) return std::nullopt;
    return dpi;
}

}  // namespace

void App::ApplyAutoScale() {
    if (!window_ || !model_) return;
    const AppSettings& settings = AppSettings::Current();
    if (settings.UiScalePicked) return;
    QScreen* screen = window_->screen();
    const double render = window_->devicePixelRatio();
    std::optional<AutoUiScale::ScreenInfo> info;
    if (screen) {
        const QRect a = screen->availableGeometry();
        info = AutoUiScale::ScreenInfo{PhysicalDpi(screen), a.width() * render, a.height() * render};
    }
    const double scale = AutoUiScale::Pick(info, {1, 1.25, 1.5, 1.75, 2}, render);
    model_->ApplyAutoUiScale(scale);
    // First start: fit the scaled window into the working area and centre it.
    if (!settings.X && screen && window_->visibility() == QWindow::Windowed) {
        const QRect a = screen->availableGeometry();
        const double savedW = std::isfinite(settings.Width) ? settings.Width : 1280;
        const double savedH = std::isfinite(settings.Height) ? settings.Height : 800;
        // Never below the window's minimum, even on a screen smaller than that.
        const int w = int(std::max(WindowGeometry::MinWidth, std::min(savedW * scale, a.width() * 0.95)));
        const int h = int(std::max(WindowGeometry::MinHeight, std::min(savedH * scale, a.height() * 0.95)));
        window_->resize(std::max(w, 1), std::max(h, 1));
        window_->setPosition(a.x() + int((a.width() - w) * 0.5), a.y() + int((a.height() - h) * 0.5));
    }
}

void App::TrackGeometry() {
    auto changed = [this] {
        geometry_.OnGeometryChanged(window_->visibility() == QWindow::Windowed, window_->width(), window_->height(),
                                    window_->x(), window_->y());
        saveTimer_.start();
    };
    connect(window_, &QWindow::widthChanged, this, changed);
    connect(window_, &QWindow::heightChanged, this, changed);
    connect(window_, &QWindow::xChanged, this, changed);
    connect(window_, &QWindow::yChanged, this, changed);
    // The size and place the window opened with in the normal state report no change, yet they
    // are its normal geometry: maximised later and closed, it must come back to them.
    if (window_->visibility() == QWindow::Windowed)
        geometry_.OnGeometryChanged(true, window_->width(), window_->height(), window_->x(), window_->y());
}

void App::OnClosing() {
    saveTimer_.stop();
    PersistGeometry();
    if (model_) model_->Closing();
}

void App::PersistGeometry() {
    if (!window_) return;
    AppSettings& settings = AppSettings::Current();
    geometry_.Persist(settings, window_->width(), window_->height(), window_->x(), window_->y(),
                      window_->visibility() == QWindow::Maximized);
    settings.Save();
}

}  // namespace halvora::app
