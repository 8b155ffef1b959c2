#include "combine/CombineWindow.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

#include <memory>

#include "combine/CombineStacksViewModel.h"

namespace halvora::app {

QWindow* MakeCombineWindow(QQmlEngine& engine, const QStringList& files, double uiScale, CombinedHandOff handOff,
                           QString* error, const QString& stacksFolder) {
    auto vm = std::make_unique<CombineStacksViewModel>(files);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Combine/CombineStacksWindow.qml")));
    // Qt 6.4 crashes when a component that did not load is asked for its required properties.
    if (!component.isReady()) {
        if (error) *error = component.errorString().trimmed();
        return nullptr;
    }
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(vm.get())}, {QStringLiteral("uiScale"), uiScale > 0 ? uiScale : 1.0}});
    auto* window = qobject_cast<QWindow*>(made);
    if (!window) {
        delete made;
        if (error) *error = component.errorString().trimmed();
        return nullptr;
    }
    // "Add stacks…" starts where the stacks are; later it opens where the user left it.
    if (QObject* add = window->findChild<QObject*>(QStringLiteral("combineAddDialog")); add && !stacksFolder.isEmpty())
        add->setProperty("currentFolder", QUrl::fromLocalFile(stacksFolder));
    CombineStacksViewModel* model = vm.release();
    model->setParent(window);
    QPointer<QWindow> guard(window);
    // The hand-off runs while the window still exists; then the window closes.
    QObject::connect(model, &CombineStacksViewModel::Combined, window, [model, guard, handOff = std::move(handOff)] {
        const CombineStacksViewModel::Outcome& outcome = model->LastOutcome();
        if (handOff && outcome.Result && outcome.Palette) handOff(*outcome.Result, *outcome.Palette, outcome.Paths);
        if (guard) guard->close();
    });
    return window;
}

void AddCombineFiles(QWindow* window, const QStringList& files) {
    if (CombineStacksViewModel* vm = CombineViewModelOf(window); vm && !files.isEmpty()) vm->AddFilesAsync(files);
}

CombineStacksViewModel* CombineViewModelOf(QWindow* window) {
    return window ? window->property("vm").value<CombineStacksViewModel*>() : nullptr;
}

}  // namespace halvora::app
