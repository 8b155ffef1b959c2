#include "app/edit/EditorDialogs.h"

#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

#include "projects/SaveProjectWindow.h"

namespace halvora::app {

QFuture<bool> EditorDialogs::AskStopStep(const QString& step) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto answer = [promise](bool stop) {
        promise->addResult(stop);
        promise->finish();
    };
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Edit/StopStepWindow.qml")));
    QObject* object = component.isReady()
                          ? component.createWithInitialProperties({{QStringLiteral("step"), step}, {QStringLiteral("uiScale"), uiScale_}})
                          : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning("The stop-step question could not be made: %s", qPrintable(component.errorString()));
        delete object;
        answer(false);
        return future;
    }
    if (owner_) window->setTransientParent(owner_);
    auto given = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::visibleChanged, window, [window, given, answer](bool visible) {
        if (visible || *given) return;
        *given = true;
        answer(window->property("stop").toBool());
        window->deleteLater();
    });
    window->show();
    return future;
}

QFuture<std::optional<EditorCloseChoice>> EditorDialogs::AskSaveProject(const std::optional<QString>& projectName,
                                                                        const QString& suggestedName) {
    auto promise = std::make_shared<QPromise<std::optional<EditorCloseChoice>>>();
    promise->start();
    QFuture<std::optional<EditorCloseChoice>> future = promise->future();
    SaveProjectWindow::Show(engine_, owner_, projectName, suggestedName, true, uiScale_,
                            [promise](const std::optional<SaveProjectChoice>& choice) {
                                std::optional<EditorCloseChoice> answer;
                                if (choice) answer = EditorCloseChoice{choice->Save, choice->Name};
                                promise->addResult(answer);
                                promise->finish();
                            });
    return future;
}

}  // namespace halvora::app
