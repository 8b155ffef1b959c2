#include "views/ViewerPage.h"

#include <exception>

#include <QImage>

#include "shell/UiGuard.h"
#include "views/ClipboardService.h"

#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"

namespace halvora::app::views {

MainViewModel* ViewerPage::Vm() const { return vm_; }

ViewerPage::ViewerPage(QObject* parent) : QObject(parent) {}

void ViewerPage::SetVm(MainViewModel* vm) {
    if (vm == vm_) return;
    if (vm_) {
        disconnect(vm_, nullptr, this, nullptr);
        disconnect(vm_->StackingModel(), nullptr, this, nullptr);
        disconnect(vm_->Rows(), nullptr, this, nullptr);
    }
    vm_ = vm;
    if (vm_) {
        for (auto signal : {&MainViewModel::SelectedRowChanged, &MainViewModel::ViewerModeChanged,
                            &MainViewModel::ViewModeChanged})
            connect(vm_, signal, this, &ViewerPage::Changed);
        for (auto signal : {&StackingViewModel::StackShownChanged, &StackingViewModel::StackTabsChanged})
            connect(vm_->StackingModel(), signal, this, &ViewerPage::Changed);
        // A verdict pass or a verdict by hand rewrites the rows' texts in place.
        FrameRowsModel* rows = vm_->Rows();
        connect(rows, &QAbstractItemModel::dataChanged, this, &ViewerPage::Changed);
        connect(rows, &QAbstractItemModel::modelReset, this, &ViewerPage::Changed);
        connect(rows, &FrameRowsModel::CountChanged, this, &ViewerPage::Changed);
    }
    emit vmChanged();
    emit Changed();
}

QObject* ViewerPage::Viewer() const { return vm_ ? vm_->Viewer() : nullptr; }

// A frame or a stack is there to look at.
bool ViewerPage::HasSelection() const { return HasRow() || StackShown(); }

bool ViewerPage::HasRow() const { return vm_ && vm_->SelectedRow() != nullptr; }

QString ViewerPage::Name() const { return HasRow() ? vm_->SelectedRow()->Name() : QString(); }

QString ViewerPage::FullPath() const {
    return HasRow() ? QString::fromStdString(vm_->SelectedRow()->Result().Path) : QString();
}

QString ViewerPage::VerdictText() const { return HasRow() ? vm_->SelectedRow()->VerdictText() : QString(); }

QColor ViewerPage::VerdictForeground() const {
    return HasRow() ? vm_->SelectedRow()->VerdictForeground() : QColor(Qt::transparent);
}

QColor ViewerPage::VerdictBackground() const {
    return HasRow() ? vm_->SelectedRow()->VerdictBackground() : QColor(Qt::transparent);
}

bool ViewerPage::IsManual() const { return HasRow() && vm_->SelectedRow()->IsManual(); }
bool ViewerPage::IsUnreadable() const { return HasRow() && vm_->SelectedRow()->HasError(); }

QString ViewerPage::SelectedReasons() const { return HasRow() ? vm_->SelectedRow()->ReasonsText() : QString(); }

QString ViewerPage::SelectedWarnings() const { return HasRow() ? vm_->SelectedRow()->WarningsText() : QString(); }

bool ViewerPage::StackShown() const { return vm_ && vm_->StackShown(); }

bool ViewerPage::FrameActionsVisible() const { return HasRow() && !StackShown() && !vm_->ViewerMode(); }

QStringList ViewerPage::StackNotUsed() const { return StackShown() ? vm_->StackingModel()->StackNotUsed() : QStringList(); }

bool ViewerPage::CanBlinkStacks() const { return vm_ && vm_->StackingModel()->CanBlinkStacks(); }

bool ViewerPage::ShowPlayback() const { return vm_ && vm_->Rows()->Count() > 1; }

bool ViewerPage::IsSingleView() const { return vm_ && vm_->ViewMode() == 0; }

QString ViewerPage::NotUsedText(int count) {
    return count == 1 ? QStringLiteral("1 frame not used") : QStringLiteral("%1 frames not used").arg(count);
}

bool ViewerPage::Copy(const QString& what, const std::function<void(ClipboardService&)>& put) {
    ClipboardService& clipboard = clipboard_ ? *clipboard_ : ClipboardService::System();
    if (!vm_ || !clipboard.Available()) return false;
    bool copied = false;
    UiGuard::Run([&] {
        try {
            put(clipboard);
            copied = true;
        } catch (const std::exception& e) {
            vm_->SetStatus(QStringLiteral("Could not copy %1: %2").arg(what, QString::fromUtf8(e.what())), true);
        }
    });
    return copied;
}

bool ViewerPage::copyHeader() {
    if (!vm_) return false;
    const QString text = vm_->Viewer()->HeaderText();
    return Copy(QStringLiteral("the header"), [&](ClipboardService& clipboard) { clipboard.SetText(text); });
}

bool ViewerPage::copyPicture(const QVariant& picture) {
    const QImage image = picture.value<QImage>();
    if (image.isNull()) return false;
    return Copy(QStringLiteral("the picture"), [&](ClipboardService& clipboard) { clipboard.SetImage(image); });
}

}  // namespace halvora::app::views
