/*
 * Brings a picture file or a saved project into an editor window. Both are read on a worker, which
 * returns either a source or an error sentence, and the result is taken up on the UI thread. There
 * the launcher finds a QML engine and the UI scale, then builds the view model, its controller and
 * its dialogs and hands them to the new window. Failures end as text in the status, and an empty
 * status after showing means success, which the project path relies on.
 */
#include "app/edit/EditorLauncher.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "app/edit/EditorDialogs.h"
#include "app/edit/EditorViewModel.h"
#include "app/edit/EditorWindowController.h"
#include "frames/FitsReader.h"
#include "projects/ProjectOpenerSource.h"
#include "solve/PlateSolution.h"
#include "shell/UiGuard.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

// What a worker hands back: Source is set on success, otherwise Error holds the sentence for the
// user. Exceptions are turned into this text on the worker, so the UI side only has to test
// Source.
struct Opened {
    std::optional<EditorSource> Source;
    QString Error;
};

// Takes the values by value and moves them on, so a caller that moves its vector in pays for no
// copy of the pixels.
engine::edit::SharedPlane PlaneOf(std::vector<float> values) {
    return std::make_shared<engine::edit::Plane>(std::move(values));
}

}  // namespace

// Touches no launcher state, so it can run on a worker. For /data/m31.fits the title and file stem
// are "m31" and the detail is "/data". Reader exceptions pass through to the caller.
EditorSource EditorLauncher::SourceFromFile(const std::filesystem::path& path) {
    engine::FitsImage image = engine::FitsReader::ReadInColour(path);
    EditorSource source;
    source.Title = QString::fromStdString(path.stem().string());
    source.FileStem = source.Title;
    source.Detail = QString::fromStdString(path.parent_path().string());
    source.Picture.Width = image.Width;
    source.Picture.Height = image.Height;
    // Separate colour planes are moved over one by one and ask for the full-resolution fit;
    // without them the picture has a single plane made from Pixels. The moves empty the image's
    // buffers, but its size and header remain valid for the plate below.
    if (image.Planes) {
        for (auto& plane : *image.Planes) source.Picture.Planes.push_back(PlaneOf(std::move(plane)));
        source.FitFullResolution = true;
    } else {
        source.Picture.Planes.push_back(PlaneOf(std::move(image.Pixels)));
    }
    // A plate is kept only when the header yields one that has a WCS; otherwise Plate stays unset.
    if (auto plate = engine::solve::PlateSolution::FromFitsHeader(image.Header, image.Width, image.Height);
        plate && plate->HasWcs())
        source.Plate = std::make_shared<const engine::solve::PlateSolution>(*plate);
    source.Inputs = std::make_shared<const QStringList>(QStringList{QString::fromStdString(path.string())});
    return source;
}

// Equal text emits nothing, so clearing an already empty status does not wake any bindings.
void EditorLauncher::SetStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit StatusChanged();
}

// One file at a time: a call made while another file is being read is dropped, not queued. The
// flag is cleared in the finished handler, whether the read succeeded or not.
void EditorLauncher::OpenFile(const QUrl& file) {
    if (opening_) return;
    // A URL without the file scheme falls back to its text, so a plain path such as /data/m31.fits
    // is still opened.
    const QString local = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (local.isEmpty()) return;
    opening_ = true;
    emit OpeningChanged();
    SetStatus(QStringLiteral("Opening ") + QFileInfo(local).fileName() + QStringLiteral("…"));
    const std::filesystem::path path = local.toStdString();
    // Owned by the launcher, so if the launcher goes first, the watcher and its connection go too
    // and the result is dropped.
    auto* watcher = new QFutureWatcher<Opened>(this);
    QPointer<EditorLauncher> self(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher] {
        watcher->deleteLater();
        if (!self) return;
        const Opened opened = watcher->result();
        // Cleared before the window is made, so a failure while showing cannot leave the launcher
        // refusing further files.
        self->opening_ = false;
        emit self->OpeningChanged();
        if (!opened.Source) return self->SetStatus(opened.Error);
        UiGuard::Run([&] { self->Show(*opened.Source); });
    });
    // Set after the connect, so a read that finishes quickly cannot signal before anyone listens.
    // The worker captures only its own copy of the path, never the launcher.
    watcher->setFuture(QtConcurrent::run([path] {
        Opened opened;
        try {
            opened.Source = SourceFromFile(path);
        } catch (const std::exception& e) {
            opened.Error = QStringLiteral("Could not open the picture: ") + QString::fromUtf8(e.what());
        }
        return opened;
    }));
}

// Unlike OpenFile this neither checks nor sets the opening flag; the outcome goes to the caller
// through the future. The read runs on a worker and the continuation on the UI thread, where
// windows may be made.
QFuture<std::optional<QString>> EditorLauncher::OpenProjectAsync(const QString& folder) {
    QPointer<EditorLauncher> self(this);
    const std::filesystem::path path = folder.toStdString();
    return QtConcurrent::run([path] {
               Opened opened;
               try {
                   opened.Source = OpenProjectForEditor(path, QString());
               } catch (const std::exception& e) {
                   opened.Error = QStringLiteral("Could not open the project: ") + QString::fromUtf8(e.what());
               }
               return opened;
           })
        .then(UiThreadObject(), GuardedByOwner(this, [self](const Opened& opened) -> std::optional<QString> {
            // Checked before the launcher itself, because the error text needs nothing from it and
            // can still reach the caller.
            if (!opened.Source) return opened.Error;
            if (!self) return std::nullopt;
            UiGuard::Run([&] { self->Show(*opened.Source); });
            // Show leaves its sentence in the status when the window could not be made.
            return self->status_.isEmpty() ? std::nullopt : std::optional<QString>(self->status_);
        }));
}

namespace {

// The engine of the program's windows: the launcher made in C++ (for files handed to the program)
// is no QML object, so it finds the engine through the windows QML made.
QQmlEngine* EngineFor(QObject* launcher) {
    // A launcher made by QML knows its engine. One made in C++ gets null here and takes the engine
    // of the first top-level window that has one.
    if (QQmlEngine* engine = qmlEngine(launcher)) return engine;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (QQmlEngine* engine = qmlEngine(window)) return engine;
    return nullptr;
}

// The application's UI scale: the main view model's, found beside the launcher or behind the
// main window.
double UiScaleFor(QObject* launcher) {
    // Without a parent, or with a parent lacking this property, the value is invalid and the
    // windows are searched. The search stops at the first valid value.
    QVariant scale = launcher->parent() ? launcher->parent()->property("UiScale") : QVariant();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (scale.isValid()) break;
        if (auto* vm = window->property("vm").value<QObject*>()) scale = vm->property("UiScale");
    }
    // An invalid value converts to 0, so a missing scale, like a zero or negative one, ends up as
    // 1.0.
    const double value = scale.toDouble();
    return value > 0 ? value : 1.0;
}

}  // namespace

void EditorLauncher::Show(const EditorSource& source) {
    QQmlEngine* engine = EngineFor(this);
    if (!engine) return SetStatus(QStringLiteral("Could not open the picture: there is no window to show it in."));
    ShowSource(*engine, source, UiScaleFor(this));
}

// Builds the parts in order of need: view model, dialogs, controller, then the window that
// receives them as initial properties. Until the window exists this function owns them; afterwards
// the window does. Returns null with the reason in the status when the view model throws or the
// window cannot be created.
QWindow* EditorLauncher::ShowSource(QQmlEngine& engine, const EditorSource& source, double uiScale) {
    std::unique_ptr<EditorViewModel> vm;
    try {
        vm = std::make_unique<EditorViewModel>(source);
    } catch (const std::exception& e) {
        SetStatus(QStringLiteral("Could not open the picture: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
    auto dialogs = std::make_shared<EditorDialogs>(engine, uiScale);
    EditorViewModel* editor = vm.get();
    // The controller gets plain pointers to the editor and the dialogs, so both have to stay alive
    // as long as it does. The ownership set up after the window is made takes care of that.
    auto* controller = new EditorWindowController(editor, dialogs.get(), [editor](const std::optional<QString>& name) {
        return editor->SaveProjectAsync(name);
    });
    controller->SetProjectNames(editor->ProjectName(), editor->SuggestedProjectName());
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
    QObject* window = component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(editor)},
                                                             {QStringLiteral("controller"), QVariant::fromValue(controller)},
                                                             {QStringLiteral("uiScale"), uiScale}});
    if (!window) {
        // Deleted by hand since it has no parent yet. It goes before the view model and the
        // dialogs it points to, which are freed when the function returns.
        delete controller;
        SetStatus(QStringLiteral("Could not open the picture: ") + component.errorString());
        return nullptr;
    }
    // The editor, its controller and its questions live as long as the window.
    vm->setParent(window);
    // The window is the parent by now, so the unique pointer must give up its claim or the editor
    // would be deleted twice.
    vm.release();
    controller->setParent(window);
    // Possible only now: the dialogs had to exist before the window, because the controller that
    // the window receives needs them.
    dialogs->SetOwner(qobject_cast<QWindow*>(window));
    // The lambda does nothing when called; its capture matters. The connection holds a share of
    // the dialogs, which are no QObject and cannot be parented, and so keeps them alive with the
    // window.
    QObject::connect(window, &QObject::destroyed, [dialogs] {});
    // Hiding the window ends it, and with it the editor and controller. The deletion is deferred
    // because the window is still emitting this signal.
    QObject::connect(qobject_cast<QQuickWindow*>(window), &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible) window->deleteLater();
    });
    // Clears any earlier sentence, so that OpenProjectAsync, which returns a non-empty status as
    // an error, reports success.
    SetStatus(QString());
    return qobject_cast<QWindow*>(window);
}

}  // namespace halvora::app
