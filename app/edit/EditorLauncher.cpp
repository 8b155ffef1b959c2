#include "app/edit/EditorLauncher.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "app/edit/EditorViewModel.h"
#include "frames/FitsReader.h"
#include "shell/UiGuard.h"

namespace halvora::app {

namespace {

struct Opened {
    std::optional<EditorSource> Source;
    QString Error;
};

engine::edit::SharedPlane PlaneOf(std::vector<float> values) {
    return std::make_shared<engine::edit::Plane>(std::move(values));
}

}  // namespace

EditorSource EditorLauncher::SourceFromFile(const std::filesystem::path& path) {
    engine::FitsImage image = engine::FitsReader::Read(path);
    EditorSource source;
    source.Title = QString::fromStdString(path.stem().string());
    source.FileStem = source.Title;
    source.Detail = QString::fromStdString(path.parent_path().string());
    source.Picture.Width = image.Width;
    source.Picture.Height = image.Height;
    if (image.Planes) {
        for (auto& plane : *image.Planes) source.Picture.Planes.push_back(PlaneOf(std::move(plane)));
        source.FitFullResolution = true;
    } else {
        source.Picture.Planes.push_back(PlaneOf(std::move(image.Pixels)));
    }
    source.Inputs = std::make_shared<const QStringList>(QStringList{QString::fromStdString(path.string())});
    return source;
}

void EditorLauncher::SetStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit StatusChanged();
}

void EditorLauncher::OpenFile(const QUrl& file) {
    if (opening_) return;
    const QString local = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (local.isEmpty()) return;
    opening_ = true;
    emit OpeningChanged();
    SetStatus(QStringLiteral("Opening ") + QFileInfo(local).fileName() + QStringLiteral("…"));
    const std::filesystem::path path = local.toStdString();
    auto* watcher = new QFutureWatcher<Opened>(this);
    QPointer<EditorLauncher> self(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher] {
        watcher->deleteLater();
        if (!self) return;
        const Opened opened = watcher->result();
        self->opening_ = false;
        emit self->OpeningChanged();
        if (!opened.Source) return self->SetStatus(opened.Error);
        UiGuard::Run([&] { self->Show(*opened.Source); });
    });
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

void EditorLauncher::Show(const EditorSource& source) {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return SetStatus(QStringLiteral("Could not open the picture: there is no window to show it in."));
    std::unique_ptr<EditorViewModel> vm;
    try {
        vm = std::make_unique<EditorViewModel>(source);
    } catch (const std::exception& e) {
        return SetStatus(QStringLiteral("Could not open the picture: ") + QString::fromUtf8(e.what()));
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorWindow.qml")));
    QObject* window = component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(vm.get())}});
    if (!window) return SetStatus(QStringLiteral("Could not open the picture: ") + component.errorString());
    vm->setParent(window);  // the editor lives as long as its window
    vm.release();
    SetStatus(QString());
}

}  // namespace halvora::app
