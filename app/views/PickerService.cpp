/*
 * Shows a Qt Quick file or folder dialog, built from a line of QML, and hands its answer to a
 * callback. Pick sets the dialog up from the request, connects its signals to a relay, opens it
 * and returns; the answer arrives later through the relay. Without an owner, an engine or a
 * dialog, the callback gets an empty answer at once. The dialog belongs to the owner window and
 * the relay to the dialog, so both go with the window.
 */
#include "views/PickerService.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include "shell/FileChoice.h"

namespace halvora::app::views {

// Gives entries such as "Images (*.png *.jpg)". The order of Types is kept, because positions in
// this list serve as type indexes both ways; the catch-all comes last so that it shifts none of
// them.
QStringList PickerService::NameFilters(const PickRequest& request) {
    QStringList filters;
    for (const FileType& type : request.Types)
        filters << type.Label + QStringLiteral(" (") + type.Patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    if (request.What == PickRequest::Kind::OpenFiles) filters << QStringLiteral("All (*.*)");
    return filters;
}

namespace {

// The dialog's answer, from the signals QML declares.
class PickRelay : public QObject {
    Q_OBJECT
public:
    PickRelay(QObject* dialog, std::function<void(bool)> finish) : QObject(dialog), finish_(std::move(finish)) {}
public slots:
    void Accepted() { finish_(true); }
    void Rejected() { finish_(false); }

private:
    std::function<void(bool)> finish_;
};

}  // namespace

void QuickPickerService::Pick(const PickRequest& request, std::function<void(PickAnswer)> done) {
    QQmlEngine* engine = owner_ ? qmlEngine(owner_) : nullptr;
    if (!engine) return done({});
    const bool folders = request.What == PickRequest::Kind::Folders;
    QQmlComponent component(engine);
    component.setData(folders ? "import QtQuick.Dialogs\nFolderDialog {}\n" : "import QtQuick.Dialogs\nFileDialog {}\n", QUrl());
    QObject* dialog = component.create();
    if (!dialog) return done({});
    // The component is local and ends with this call, so the dialog needs an owner of its own.
    dialog->setParent(owner_);
    dialog->setProperty("parentWindow", QVariant::fromValue(owner_.data()));
    dialog->setProperty("title", request.Title);
    if (!request.StartFolder.isEmpty() && QFileInfo(request.StartFolder).isDir())
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.StartFolder));
    if (!folders) {
        // The numbers are FileDialog's fileMode values: 0 opens one file, 1 several, 2 saves.
        const int mode = request.What == PickRequest::Kind::SaveFile ? 2 : request.Multiple ? 1 : 0;
        dialog->setProperty("fileMode", mode);
        dialog->setProperty("nameFilters", NameFilters(request));
        if (!request.DefaultSuffix.isEmpty()) dialog->setProperty("defaultSuffix", request.DefaultSuffix);
        // The type shown first is the suggested name's: what is written follows the type shown.
        const int type = FileChoice::TypeOfName(request.SuggestedName, NameFilters(request));
        if (auto* filter = dialog->property("selectedNameFilter").value<QObject*>(); filter && type > 0)
            filter->setProperty("index", type);
    }
    auto* choice = new FileChoice(dialog);
    choice->SetDialog(dialog);
    // A suggested name starts in the start folder when there is one, else in the home folder.
    if (!folders && !request.SuggestedName.isEmpty())
        choice->suggest(!request.StartFolder.isEmpty() && QFileInfo(request.StartFolder).isDir()
                            ? QDir(request.StartFolder).filePath(request.SuggestedName)
                            : request.SuggestedName);
    // Shared, because std::function may copy the closure and each copy must see the same flag;
    // only the first answer reaches the callback.
    auto answered = std::make_shared<bool>(false);
    const QStringList filters = NameFilters(request);
    auto finish = [dialog, choice, answered, done, folders, filters](bool accepted) {
        if (*answered) return;
        *answered = true;
        PickAnswer answer;
        if (accepted) {
            answer.Paths = choice->paths();
            // indexOf gives -1 for a filter not in the list, which becomes 0, the first type.
            if (!folders) answer.TypeIndex = std::max(0, int(filters.indexOf(choice->filter())));
        }
        // Deleted later, since this runs inside a signal of the dialog or its choice; the paths
        // are already copied into the answer.
        dialog->deleteLater();
        done(answer);
    };
    auto* relay = new PickRelay(dialog, std::move(finish));
    // The choice stands once a save onto an existing file has been agreed to.
    QObject::connect(choice, &FileChoice::chosen, relay, &PickRelay::Accepted);
    // The dialog's class is known only to QML, so its signal is connected by name, which needs a
    // real slot on the relay.
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(Rejected()));
    // Opened last, when both answers are already connected.
    QMetaObject::invokeMethod(dialog, "open");
}

}  // namespace halvora::app::views

#include "PickerService.moc"
