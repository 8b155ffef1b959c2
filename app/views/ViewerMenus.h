#pragma once
// The frame viewer's code-built menus: "Open with", one entry per outside program, each handing
// the stack or frame on screen to that program through the "Open with" view model.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "views/CodeMenuModel.h"

namespace halvora::app {
class OpenWithViewModel;
}

namespace halvora::app::views {

class ViewerMenus : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/OpenWithViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::OpenWithViewModel* viewModel MEMBER vm_ NOTIFY changed)

public:
    explicit ViewerMenus(QObject* parent = nullptr) : QObject(parent), openWith_(this) {}

    // Built afresh at each click, so it names what is on screen now; null without a view model.
    Q_INVOKABLE halvora::app::views::CodeMenuModel* openWithMenu();

signals:
    void changed();

private:
    QPointer<OpenWithViewModel> vm_;
    CodeMenuModel openWith_;
};

}  // namespace halvora::app::views
