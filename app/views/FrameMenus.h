#pragma once
// The frame lists' right-click menu, built for the row under the pointer from the frame and the
// picked rows around it, with its actions on the view model, the grids' picks and the clipboard.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "views/ClipboardService.h"
#include "views/CodeMenuModel.h"
#include "views/MainViewController.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

class FrameMenus : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel MEMBER vm_ NOTIFY changed)
    Q_PROPERTY(halvora::app::views::MainViewController* controller MEMBER controller_ NOTIFY changed)

public:
    explicit FrameMenus(QObject* parent = nullptr) : QObject(parent), model_(this) {}
    void SetClipboard(ClipboardService* clipboard) { clipboard_ = clipboard; }

    // The menu of shown row `row` (the row has been picked already when it was not); null when
    // there is no such row.
    Q_INVOKABLE halvora::app::views::CodeMenuModel* frameMenu(int row);
    // Where the pointer is in the item, for a menu opened by a right-click.
    Q_INVOKABLE static QPointF pointerIn(QQuickItem* item);

signals:
    void changed();

private:
    QPointer<MainViewModel> vm_;
    QPointer<MainViewController> controller_;
    ClipboardService* clipboard_ = &ClipboardService::System();
    CodeMenuModel model_;
};

}  // namespace halvora::app::views
