/*
 * Works out the folder line for a typed project name and shows the QML window that asks for it.
 * The window leaves its answer in its own properties and hides; the visibility handler then reads
 * them, calls the callback and schedules the window's deletion. Hiding and destruction can both
 * deliver the answer, and a shared flag lets only the first do so.
 */
#include "projects/SaveProjectWindow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

#include "projects/ProjectStore.h"
#include "shell/ScreenFit.h"

namespace halvora::app {

QString SaveProjectNaming::whereText(const QString& name) {
    // A blank name is previewed as "Project", so there is a path to show while canSave still
    // refuses the blank name.
    const std::string text = name.trimmed().isEmpty() ? std::string("Project") : name.toStdString();
    const std::filesystem::path folder = ProjectStore::NewFolder(text);
    const QString path = QString::fromStdString(folder.string());
    // With "M31" taken, NewFolder gives a folder such as "M31 (2)", and the text names it above
    // the full path.
    if (ProjectStore::Exists(name.toStdString()))
        return QStringLiteral("A project of this name exists: this one goes into \"") +
               QString::fromStdString(folder.filename().string()) + QStringLiteral("\".\n") + path;
    return path;
}

QQuickWindow* SaveProjectWindow::Show(QQmlEngine& engine, QWindow* owner, const std::optional<QString>& projectName,
                                      const QString& suggestedName, bool offerDiscard, double uiScale,
                                      Answer answer) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Projects/SaveProjectWindow.qml")));
    QVariantMap properties{{QStringLiteral("isNew"), !projectName.has_value()},
                           {QStringLiteral("projectName"), projectName.value_or(QString())},
                           {QStringLiteral("suggestedName"), suggestedName},
                           {QStringLiteral("offerDiscard"), offerDiscard},
                           {QStringLiteral("uiScale"), uiScale}};
    // A component that failed to load cannot be created at all.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    // Reached when the component is not ready and also when its root object is no window. The
    // delete frees such an object and does nothing on null; the callback has already run with no
    // answer when Show returns nullptr.
    if (!window) {
        qWarning("The save-project window could not be made: %s", qPrintable(component.errorString()));
        delete object;
        answer(std::nullopt);
        return nullptr;
    }
    if (owner) {
        window->setTransientParent(owner);
        // Over the middle of its owner, at the height its content gives it; the fitting as it
        // shows keeps it on the screen.
        ScreenFit::LayOut(*window);
        window->setPosition(owner->geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
    // The QML records its answer on the window and closes it; closing by any other means leaves
    // no answer.
    auto given = std::make_shared<bool>(false);
    // Both handlers run after Show has returned, so they share ownership of the callback and of
    // the flag.
    auto done = std::make_shared<Answer>(std::move(answer));
    QObject::connect(window, &QQuickWindow::visibleChanged, window, [window, given, done](bool visible) {
        if (visible || *given) return;
        *given = true;
        std::optional<SaveProjectChoice> choice;
        if (window->property("hasAnswer").toBool())
            choice = SaveProjectChoice{window->property("answerSave").toBool(), window->property("answerName").toString()};
        (*done)(choice);
        window->deleteLater();
    });
    // Covers a window destroyed without being hidden first. It captures no window pointer, because
    // destroyed is emitted while the object is being torn down and its properties can no longer be
    // read.
    QObject::connect(window, &QObject::destroyed, [given, done] {
        if (!*given) {
            *given = true;
            (*done)(std::nullopt);
        }
    });
    window->show();
    return window;
}

}  // namespace halvora::app
