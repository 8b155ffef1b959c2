/*
 * Gathers what the viewer page shows from the window's model and raises one signal when any of it
 * may have changed. SetVm finds the model's parts, accepts them together or not at all, and
 * rewires the signals; the getters then read live from those parts and keep no copies. Without a
 * model they return empty, false or transparent values. The copy methods share one helper that
 * picks the clipboard and reports failures on the status line.
 */
#include "views/ViewerPage.h"

#include <exception>

#include <QImage>
#include <QMetaProperty>

#include "shell/UiGuard.h"
#include "views/ClipboardService.h"

#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "screening/ScreeningSource.h"
#include "shell/ShellViewModel.h"
#include "viewmodels/FrameViewer.h"
#include "app/stacking/StackingViewModel.h"
#include "views/WindowFeatures.h"

namespace halvora::app::views {

QObject* ViewerPage::Vm() const { return vm_; }

ViewerPage::ViewerPage(QObject* parent) : QObject(parent) {}

void ViewerPage::SetVm(QObject* model) {
    auto* vm = qobject_cast<ShellViewModel*>(model);
    // A cast across to the interface; a null vm gives null here, so a wrong or missing model ends
    // in the check below.
    const auto* screening = dynamic_cast<const ScreeningSource*>(vm);
    auto* stacking = WindowFeature<StackingViewModel>(vm, "Stacking");
    auto* viewer = WindowFeature<FrameViewer>(vm, "Viewer");
    auto* rows = WindowFeature<FrameRowsModel>(vm, "Rows");
    // Without all of them the page shows nothing.
    if (!screening || !stacking || !viewer || !rows) vm = nullptr;
    // Setting the same model again leaves the connections alone and emits nothing.
    if (vm == vm_) return;
    // The old model's parts are disconnected before the pointers move on; otherwise they would go
    // on raising Changed for a model the page no longer shows.
    if (screening_) disconnect(&screening_->Events(), nullptr, this, nullptr);
    if (stacking_) disconnect(stacking_, nullptr, this, nullptr);
    if (rows_) disconnect(rows_, nullptr, this, nullptr);
    if (vm_) disconnect(vm_, nullptr, this, nullptr);
    vm_ = vm;
    screening_ = vm ? screening : nullptr;
    stacking_ = vm ? stacking : nullptr;
    viewer_ = vm ? viewer : nullptr;
    rows_ = vm ? rows : nullptr;
    if (vm_) {
        connect(&screening_->Events(), &ScreeningEvents::SelectionChanged, this, &ViewerPage::Changed);
        for (auto signal : {&StackingViewModel::StackShownChanged, &StackingViewModel::StackTabsChanged})
            connect(stacking_, signal, this, &ViewerPage::Changed);
        // A verdict pass or a verdict by hand rewrites the rows' texts in place.
        connect(rows_, &QAbstractItemModel::dataChanged, this, &ViewerPage::Changed);
        // A reset replaces the rows without dataChanged, so it needs its own connection.
        connect(rows_, &QAbstractItemModel::modelReset, this, &ViewerPage::Changed);
        connect(rows_, &FrameRowsModel::CountChanged, this, &ViewerPage::Changed);
        // The playback bar follows the number of frames, shown by the filter or not.
        const QMetaObject* meta = vm_->metaObject();
        // FrameCount is looked up by name at run time. An unknown name yields an invalid property
        // without a notify signal, so the connection is then skipped.
        const QMetaProperty frameCount = meta->property(meta->indexOfProperty("FrameCount"));
        if (frameCount.hasNotifySignal())
            connect(vm_, frameCount.notifySignal(), this, metaObject()->method(metaObject()->indexOfSignal("Changed()")));
    }
    // Emitted only after every pointer is replaced, so a binding that re-reads at once sees the
    // new model throughout. Vm and Viewer follow vmChanged, the other properties Changed.
    emit vmChanged();
    emit Changed();
}

void ViewerPage::SetViewMode(int mode) {
    // An unchanged value stays silent, which spares the page re-reading every property bound to
    // Changed.
    if (mode == viewMode_) return;
    viewMode_ = mode;
    emit Changed();
}

void ViewerPage::SetViewerMode(bool on) {
    if (on == viewerMode_) return;
    viewerMode_ = on;
    emit Changed();
}

QObject* ViewerPage::Viewer() const { return vm_ ? viewer_.data() : nullptr; }

// A frame or a stack is there to look at.
bool ViewerPage::HasSelection() const { return HasRow() || StackShown(); }

// vm_ is tested first: it clears itself when the model is destroyed, while screening_ is a plain
// pointer and must not be followed after that. The row getters go through this check before they
// dereference the selected row.
bool ViewerPage::HasRow() const { return vm_ && screening_->SelectedRow() != nullptr; }

QString ViewerPage::Name() const { return HasRow() ? screening_->SelectedRow()->Name() : QString(); }

QString ViewerPage::FullPath() const {
    // The path is held as a std::string and is read as UTF-8.
    return HasRow() ? QString::fromStdString(screening_->SelectedRow()->Result().Path) : QString();
}

QString ViewerPage::VerdictText() const { return HasRow() ? screening_->SelectedRow()->VerdictText() : QString(); }

QColor ViewerPage::VerdictForeground() const {
    return HasRow() ? screening_->SelectedRow()->VerdictForeground() : QColor(Qt::transparent);
}

QColor ViewerPage::VerdictBackground() const {
    return HasRow() ? screening_->SelectedRow()->VerdictBackground() : QColor(Qt::transparent);
}

bool ViewerPage::IsManual() const { return HasRow() && screening_->SelectedRow()->IsManual(); }

QString ViewerPage::SelectedReasons() const { return HasRow() ? screening_->SelectedRow()->ReasonsText() : QString(); }

QString ViewerPage::SelectedWarnings() const { return HasRow() ? screening_->SelectedRow()->WarningsText() : QString(); }

bool ViewerPage::StackShown() const { return vm_ && stacking_->StackShown(); }

// A selected row is not enough: while a stack is on screen the picture is not that frame, so its
// actions stay hidden.
bool ViewerPage::FrameActionsVisible() const { return HasRow() && !StackShown() && !viewerMode_; }

QStringList ViewerPage::StackNotUsed() const { return StackShown() ? stacking_->StackNotUsed() : QStringList(); }

bool ViewerPage::CanBlinkStacks() const { return vm_ && stacking_->CanBlinkStacks(); }

// Playback needs at least two frames. A missing property converts to 0 and hides the bar.
bool ViewerPage::ShowPlayback() const { return vm_ && vm_->property("FrameCount").toInt() > 1; }

bool ViewerPage::IsSingleView() const { return vm_ && viewMode_ == 0; }

QString ViewerPage::NotUsedText(int count) {
    // Only 1 is singular; 0 gives "0 frames not used".
    return count == 1 ? QStringLiteral("1 frame not used") : QStringLiteral("%1 frames not used").arg(count);
}

bool ViewerPage::Copy(const QString& what, const std::function<void(ClipboardService&)>& put) {
    // A clipboard set from outside is not owned here and must outlive its use.
    ClipboardService& clipboard = clipboard_ ? *clipboard_ : ClipboardService::System();
    if (!vm_ || !clipboard.Available()) return false;
    bool copied = false;
    UiGuard::Run([&] {
        // Caught inside the guarded call, so the failure reaches the status line with the name of
        // what was being copied, and copied stays false.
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
    const QString text = viewer_->HeaderText();
    return Copy(QStringLiteral("the header"), [&](ClipboardService& clipboard) { clipboard.SetText(text); });
}

bool ViewerPage::copyPicture(const QVariant& picture) {
    // A variant that holds no image converts to a null one, which ends here without a status
    // message.
    const QImage image = picture.value<QImage>();
    if (image.isNull()) return false;
    return Copy(QStringLiteral("the picture"), [&](ClipboardService& clipboard) { clipboard.SetImage(image); });
}

}  // namespace halvora::app::views
