/*
 * Builds the context menu for one frame row: the frame's state and the current picks go into a
 * FrameMenuInput, the callbacks into FrameMenuActions, and BuildFrameMenu turns both into the spec
 * of the single model_ that is reused for each menu.
 */
#include "viewmodels/MainViewModel.h"
#include "views/FrameMenus.h"

#include <exception>

#include <QCursor>

#include "screening/FrameRowsModel.h"
#include "shell/UiGuard.h"
#include "app/stacking/StackDialogViewModel.h"
#include "views/MenuBuilders.h"

namespace halvora::app::views {

CodeMenuModel* FrameMenus::frameMenu(int row) {
    if (!vm_ || row < 0 || row >= vm_->Rows()->rowCount()) return nullptr;
    const std::shared_ptr<FrameRow> frame = vm_->Rows()->At(row);
    FrameMenuInput input;
    input.ViewerMode = vm_->ViewerMode();
    input.IsLight = frame->IsLight();
    input.HasError = frame->HasError();
    input.Filter = frame->FilterText();
    input.Target = frame->TargetName();
    input.IsManual = frame->IsManual();
    if (controller_) {
        input.Picked = int(controller_->PickOrder().size());
        input.RowPicked = controller_->Selection()->isRowSelected(row);
    }
    // The actions can run after the frame or the view model has gone, so they hold guarded
    // pointers and a weak reference, and check them first.
    QPointer<MainViewModel> vm = vm_;
    QPointer<MainViewController> controller = controller_;
    const std::weak_ptr<FrameRow> weak = frame;
    ClipboardService* clipboard = clipboard_;
    FrameMenuActions actions;
    actions.OpenStackDialog = [vm](int set) {
        if (vm) vm->StackDialog()->Open(set);
    };
    actions.SelectRow = [controller, row] {
        if (controller) controller->pick(row, 0);
    };
    actions.SetVerdict = [vm](const std::optional<QString>& verdict) {
        if (!vm) return;
        // No verdict clears, "good" approves, and any other text rejects.
        if (!verdict) vm->ClearFrameVerdict();
        else if (*verdict == QLatin1String("good")) vm->ApproveFrame();
        else vm->RejectFrame();
    };
    actions.CopyPath = [vm, weak, clipboard] {
        const auto f = weak.lock();
        if (!vm || !f || !clipboard->Available()) return;
        try {
            clipboard->SetText(QString::fromStdString(f->Result().Path));
        } catch (const std::exception& e) {
            vm->SetStatus(QStringLiteral("Could not copy the path: ") + QString::fromUtf8(e.what()), true);
        }
    };
    model_.SetSpec(BuildFrameMenu(input, std::move(actions)));
    // The object stays owned by this one, and the next call replaces its contents.
    return &model_;
}

QPointF FrameMenus::pointerIn(QQuickItem* item) {
    // A null item gives the point (0, 0).
    if (!item) return {};
    return item->mapFromGlobal(QCursor::pos());
}

}  // namespace halvora::app::views
