// Quitting with editors open: the application's quit waits while each changed editor asks its
// closing question in turn, and stops when one of them is cancelled. Without the guard every
// window would ask at once as the application closes them all.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>

#include "app/edit/EditorWindowController.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

class QuitGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || letGo_) return false;
        if (asking_) return true;
        const std::vector<EditorWindowController*>& open = EditorWindowController::Open();
        if (open.empty()) return false;
        asking_ = true;
        QPointer<QuitGuard> self(this);
        QFuture<bool> answered = EditorWindowController::ConfirmQuit(open);
        answered.then(UiThreadObject(), GuardedByOwner(this, [this, self](bool quit) {
            if (!self) return;
            asking_ = false;
            if (!quit) return;
            letGo_ = true;
            QCoreApplication::quit();
            letGo_ = false;
        }));
        return true;
    }

private:
    bool asking_ = false;
    bool letGo_ = false;
};

}  // namespace

std::vector<EditorWindowController*>& EditorWindowController::OpenList() {
    static std::vector<EditorWindowController*> open;
    return open;
}

const std::vector<EditorWindowController*>& EditorWindowController::Open() { return OpenList(); }

EditorWindowController::~EditorWindowController() {
    auto& open = OpenList();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void EditorWindowController::GuardQuit() {
    auto* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QStringLiteral("EditorQuitGuard"), Qt::FindDirectChildrenOnly)) return;
    auto* guard = new QuitGuard(app);
    guard->setObjectName(QStringLiteral("EditorQuitGuard"));
    app->installEventFilter(guard);
}

}  // namespace halvora::app
