/*
 * Keeps the grids' selection and the view model's selected frames in step, and looks after sort
 * marks, drops, pane widths, threshold drags and copying. A selection has three parts that change
 * together: selection_ marks the rows, order_ holds them in the order picked and anchor_ is where
 * a Shift range starts. While they change picking_ is set, so that the handlers for the view
 * model's own changes do not answer back. SetViewModel makes the connections all this rests on and
 * clears the state of the previous model. Handlers that change the view model mostly run inside
 * UiGuard.
 */
#include "viewmodels/MainViewModel.h"
#include "views/MainViewController.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include <QMouseEvent>
#include <QTimer>

#include "screening/ScreeningRulesViewModel.h"
#include "shell/FileOpenRouter.h"
#include "shell/UiGuard.h"
#include "viewmodels/PanelsViewModel.h"
#include "views/CrashReportText.h"
#include "views/FailureReason.h"

namespace halvora::app::views {

MainViewModel* MainViewController::ViewModel() const { return vm_; }

namespace {

// The limits splitterMoved clamps each pane to.
constexpr double kRailMin = 180, kRailMax = 560, kListMin = 220, kListMax = 900, kInspectorMin = 240,
                 kInspectorMax = 640;

// The topmost visible item under a scene point, children before their parents.
QQuickItem* DeepestAt(QQuickItem* item, const QPointF& scene) {
    // An invisible item hides its whole subtree, so its children are not searched.
    if (!item || !item->isVisible()) return nullptr;
    const QList<QQuickItem*> children = item->childItems();
    // Backwards, because of siblings at the same height the later one is painted on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (QQuickItem* hit = DeepestAt(*it, scene)) return hit;
    // Tested after the children, so a child that sticks out of its parent is still found. The
    // point has to be mapped into the item's own coordinates first.
    return item->contains(item->mapFromScene(scene)) ? item : nullptr;
}

// The item under the pointer is usually a part of the slider, such as its handle, so the parents
// are searched too.
bool InsideSlider(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickSlider") || item->inherits("QQuickRangeSlider")) return true;
    return false;
}

}  // namespace

MainViewController::MainViewController(QObject* parent) : QObject(parent) {
    frameHeaders_.setObjectName(QStringLiteral("FrameHeaders"));
    resultHeaders_.setObjectName(QStringLiteral("ResultHeaders"));
}

MainViewController::~MainViewController() {
    if (window_) window_->removeEventFilter(this);
}

void MainViewController::SetViewModel(MainViewModel* vm) {
    if (vm_ == vm) return;
    // The old model may live on after the change; without this its signals would still move the
    // grids.
    for (const auto& hook : hooks_) disconnect(hook);
    hooks_.clear();
    // A timer still running belongs to the old model's frames. The signals go out only if there
    // was one to stop.
    if (blinkTimer_ || playTimer_) {
        blinkTimer_.reset();
        playTimer_.reset();
        SetAlignTransform({});
        emit blinkingChanged();
        emit playingChanged();
    }
    vm_ = vm;
    viewer_ = vm ? vm->Viewer() : nullptr;
    stacking_ = vm ? vm->StackingModel() : nullptr;
    rows_ = vm ? vm->Rows() : nullptr;
    screening_ = vm;
    // A selection model drops its selection when it gets another model, so order_ and anchor_ are
    // emptied with it; their row numbers would mean nothing in the new list.
    selection_.setModel(vm ? vm->Rows() : nullptr);
    order_.clear();
    anchor_ = -1;
    if (vm) {
        hooks_.push_back(connect(vm, &MainViewModel::SortIndexChanged, this, &MainViewController::UpdateSortIndicators));
        hooks_.push_back(connect(vm, &MainViewModel::SortDescendingChanged, this, &MainViewController::UpdateSortIndicators));
        hooks_.push_back(connect(vm, &MainViewModel::ActiveSortIndexChanged, this, &MainViewController::UpdateSortIndicators));
        hooks_.push_back(connect(vm, &MainViewModel::SelectedRowChanged, this, &MainViewController::OnSelectedRowChanged));
        hooks_.push_back(connect(vm, &MainViewModel::SheetColumnsChanged, this, &MainViewController::sheetColumnsChanged));
        hooks_.push_back(connect(vm, &MainViewModel::ViewerModeChanged, this, [this] {
            // viewerColumns_ remembers the mode last announced, so the columns are laid out again
            // only when it differs.
            if (!vm_ || viewerColumns_ == vm_->ViewerMode()) return;
            viewerColumns_ = vm_->ViewerMode();
            emit viewerColumnsChanged();
        }));
        // Rows re-ordered or filtered: the picked frames keep their places by frame, not by row.
        auto reindex = [this] {
            // Skipped during a pick, when order_ and selection_ are half changed.
            if (!vm_ || picking_) return;
            const auto& items = vm_->Rows()->Items();
            std::unordered_map<const FrameRow*, int> at;
            // Looking rows up by frame keeps this linear in the rows, also with thousands of
            // picks. Frames picked at rows 2 and 5 that now stand at 9 and 0 become the picks 9,
            // 0, in the order they were made.
            for (size_t i = 0; i < items.size(); ++i) at.emplace(items[i].get(), int(i));
            std::vector<int> order;
            for (const auto& row : vm_->SelectedRows())
                if (auto found = at.find(row.get()); found != at.end()) order.push_back(found->second);
            // When none of the picked frames is left in the list, the selected frame alone is
            // picked, if the list still has it.
            if (order.empty())
                if (const int selected = selectedIndex(); selected >= 0) order.push_back(selected);
            pickRows(QList<int>(order.begin(), order.end()));
        };
        auto* rows = vm->Rows();
        hooks_.push_back(connect(rows, &QAbstractItemModel::modelReset, this, reindex));
        hooks_.push_back(connect(rows, &QAbstractItemModel::rowsRemoved, this, reindex));
        hooks_.push_back(connect(rows, &QAbstractItemModel::rowsMoved, this, reindex));
        // The columns follow changes of the viewer mode only: a list that starts in viewer mode
        // keeps the layout's columns until the mode first changes.
        viewerColumns_ = false;
        emit viewerColumnsChanged();
        hooks_.push_back(connect(vm, &MainViewModel::ViewModeChanged, this, &MainViewController::OnViewModeChanged));
        HookPlayback();
    }
    // Also runs for a null model, so the headers and bindings do not keep the last one's state.
    UpdateSortIndicators();
    emit sheetColumnsChanged();
    emit viewModelChanged();
}

// Blinking and playback belong to the single view: another view stops them.
void MainViewController::OnViewModeChanged() {
    // Mode 0 is the single view, where both may go on.
    if (!vm_ || vm_->ViewMode() == 0) return;
    stopBlink();
    stopPlayback();
}

void MainViewController::UpdateSortIndicators() {
    // Both headers get the same sort, so the two grids agree; without a view model the index is
    // -1.
    const int active = vm_ ? vm_->ActiveSortIndex() : -1;
    const bool descending = vm_ && vm_->SortDescending();
    resultHeaders_.ApplySort(active, descending);
    frameHeaders_.ApplySort(active, descending);
}

std::shared_ptr<FrameRow> MainViewController::RowAt(int row) const {
    // A row outside the list gives null, so callers can pass on numbers that a shorter list has
    // overtaken.
    if (!vm_ || row < 0 || row >= vm_->Rows()->rowCount()) return {};
    return vm_->Rows()->At(row);
}

// Searches by frame and returns -1 both when no frame is selected and when the list does not hold
// it, for example while it is filtered out.
int MainViewController::selectedIndex() const {
    if (!vm_ || !vm_->SelectedRow()) return -1;
    const auto& items = vm_->Rows()->Items();
    const auto found = std::find(items.begin(), items.end(), vm_->SelectedRow());
    return found == items.end() ? -1 : int(found - items.begin());
}

// Takes 14 off the width and counts 202 for each tile: 1024 gives 1010 / 202 = 5 columns, 1000
// gives 4 as the fraction is cut off, and 100 still gives 1.
int MainViewController::SheetColumnsFor(double width) { return std::max(1, int((width - 14) / 202)); }

bool MainViewController::sortRequested(const QString& sortPath) {
    // A path that belongs to no sortable column gives a negative index, and false tells the caller
    // that nothing was sorted.
    const int index = SortHeaderModel::IndexFor(sortPath);
    if (!vm_ || index < 0) return false;
    UiGuard::Run([&] {
        // Another column sorts ascending; the sorted one flips.
        const bool descending = index == vm_->ActiveSortIndex() && !vm_->SortDescending();
        // With column 3 sorted ascending, a click on it gives descending and a second click
        // ascending again; a click on column 5 gives ascending whatever column 3 had.
        vm_->SetSort(index, descending);
    });
    return true;
}

// Plain click picks one row, Ctrl toggles a row, Shift picks from the anchor to the row, and
// Ctrl+Shift adds that range to what is picked. Shift without a usable anchor falls back to the
// other two.
void MainViewController::pick(int row, int modifiers) {
    if (!vm_) return;
    UiGuard::Run([&] {
        const int count = vm_->Rows()->rowCount();
        if (row < 0 || row >= count) return;
        const bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
        const auto rows = QItemSelectionModel::Rows;
        picking_ = true;
        // The anchor stays put here, so a further Shift click stretches from the same row: with
        // the anchor at 2, a click on 5 picks 2 to 5 and a click on 0 then picks 0 to 2.
        if (shift && anchor_ >= 0 && anchor_ < count) {
            const int lo = std::min(anchor_, row), hi = std::max(anchor_, row);
            const QItemSelection range(vm_->Rows()->index(lo), vm_->Rows()->index(hi));
            // Marks the rows already in order_, so that a range laid over earlier picks does not
            // list a row twice.
            std::vector<char> in(size_t(count), 0);
            if (ctrl)
                for (int r : order_) in[size_t(r)] = 1;
            else
                order_.clear();
            // Walks from the anchor towards the click, since order_ keeps the order of picking:
            // anchor 5 and click 2 give 5, 4, 3, 2.
            const int step = row >= anchor_ ? 1 : -1;
            for (int r = anchor_;; r += step) {
                if (!in[size_t(r)]) order_.push_back(r), in[size_t(r)] = 1;
                if (r == row) break;
            }
            selection_.select(range, (ctrl ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | rows);
        } else if (ctrl) {
            const QModelIndex index = vm_->Rows()->index(row);
            if (selection_.isRowSelected(row)) {
                selection_.select(index, QItemSelectionModel::Deselect | rows);
                order_.erase(std::remove(order_.begin(), order_.end(), row), order_.end());
            } else {
                selection_.select(index, QItemSelectionModel::Select | rows);
                order_.push_back(row);
            }
            // Set even when Ctrl has just removed the row, so the next Shift range starts from it.
            anchor_ = row;
        } else {
            selection_.select(vm_->Rows()->index(row), QItemSelectionModel::ClearAndSelect | rows);
            order_.assign(1, row);
            anchor_ = row;
        }
        // NoUpdate moves the current row and leaves the selection made above as it is.
        selection_.setCurrentIndex(vm_->Rows()->index(row), QItemSelectionModel::NoUpdate);
        const bool kept = std::find(order_.begin(), order_.end(), row) != order_.end();
        // The clicked row is shown if it is still picked. If Ctrl removed it, the one picked last
        // takes its place, and with nothing picked there is no selected frame.
        vm_->SetSelectedRow(kept ? RowAt(row) : order_.empty() ? nullptr : RowAt(order_.back()));
        PublishPicks();
        picking_ = false;
    });
    // A step that throws skips the reset inside the block. Left set, picking_ would keep the grids
    // from following the view model.
    picking_ = false;
}

// Replaces the selection with the given rows, in the given order. Rows outside the list are
// dropped, and an empty list clears everything.
void MainViewController::pickRows(const QList<int>& picked) {
    if (!vm_) return;
    UiGuard::Run([&] {
        const int count = vm_->Rows()->rowCount();
        std::vector<int> order;
        for (int r : picked)
            if (r >= 0 && r < count) order.push_back(r);
        // One selection of runs of neighbouring rows: a single change however many rows.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        // The rows are a one-column list, so each run is whole rows already and the selection is
        // handed over without widening to rows: the widening merges range by range, quadratic in
        // thousands of scattered picks.
        QItemSelection selection;
        // Picks 7, 3, 4 sort to 3, 4, 7 and become the two ranges 3 to 4 and 7.
        for (size_t i = 0; i < sorted.size();) {
            size_t j = i;
            while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
            selection.append(QItemSelectionRange(vm_->Rows()->index(sorted[i]), vm_->Rows()->index(sorted[j])));
            i = j + 1;
        }
        picking_ = true;
        if (selection.isEmpty()) {
            // This way out announces the change by itself; the quiet reset below relies on a
            // selection that follows it.
            selection_.clearSelection();
        } else {
            // Emptied quietly first: the one change then announces the new picks without comparing
            // them range by range with the old ones (thousands of scattered rows would take a
            // fifth of a second). The grids re-read every cell at any change.
            selection_.reset();
            selection_.select(selection, QItemSelectionModel::Select);
        }
        order_ = std::move(order);
        // The last pick becomes the anchor, while the first becomes the selected frame: for 7, 3,
        // 4 the anchor is row 4 and row 7 is shown.
        anchor_ = order_.empty() ? -1 : order_.back();
        vm_->SetSelectedRow(order_.empty() ? nullptr : RowAt(order_.front()));
        PublishPicks();
        picking_ = false;
    });
    picking_ = false;
}

void MainViewController::PublishPicks() {
    std::vector<std::shared_ptr<FrameRow>> rows;
    rows.reserve(order_.size());
    // Hands the frames over in the order they were picked, not in list order, and passes over
    // numbers that no longer have a row.
    for (int r : order_)
        if (auto row = RowAt(r)) rows.push_back(std::move(row));
    vm_->SetSelectedRows(std::move(rows));
}

void MainViewController::OnSelectedRowChanged() {
    if (!vm_ || !vm_->SelectedRow()) return;
    const int row = selectedIndex();
    if (row < 0) return;
    // When the frame is already among the picks, a selection of several rows is left whole and the
    // grids only scroll. During a pick this handler is reached through SetSelectedRow and must not
    // replace what pick is building.
    if (!picking_ && !selection_.isRowSelected(row)) {
        // Chosen elsewhere (keys, the end of a scan): the grids follow.
        picking_ = true;
        selection_.select(vm_->Rows()->index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        order_.assign(1, row);
        anchor_ = row;
        PublishPicks();
        picking_ = false;
    }
    emit scrollToRow(row);
    // In the sheet the scrolling goes by lines of tiles, so the row is turned into its line.
    if (vm_->ViewMode() == 1) emit scrollToSheetLine(vm_->SheetLineOf(vm_->Rows()->At(row).get()));
}

void MainViewController::openSelected() {
    if (!vm_) return;
    UiGuard::Run([&] {
        // Without a selected frame the view stays as it is.
        if (vm_->SelectedRow()) vm_->SetViewMode(0);
    });
}

void MainViewController::tilePressed(int row) {
    if (!vm_ || row < 0 || row >= vm_->Rows()->rowCount()) return;
    // Passes no modifiers, so a press on a tile picks that tile alone, also with Ctrl or Shift
    // held.
    pick(row, 0);
}

void MainViewController::tileDoubleClicked(int row) {
    // The tile is picked first, so the frame that opens is the one clicked.
    tilePressed(row);
    openSelected();
}

int MainViewController::SheetColumns() const { return vm_ ? vm_->SheetColumns() : 1; }

void MainViewController::sheetResized(double width) {
    // Setting the count on the view model comes back as its SheetColumnsChanged, which is what
    // tells the view.
    if (vm_) vm_->SetSheetColumns(SheetColumnsFor(width));
}

double MainViewController::columnWidth(int column, double layoutWidth, double available) const {
    // With the viewer's columns on, the first column takes all the available width and the others
    // shrink to 0, so the list shows one column. A negative available width counts as 0.
    if (!viewerColumns_) return layoutWidth;
    return column == 0 ? std::max(available, 0.0) : 0.0;
}

bool MainViewController::acceptsDrop(const QList<QUrl>& urls) const {
    // One local file is enough to accept a mixed drop; openDropped then leaves out the other
    // addresses.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void MainViewController::openDropped(const QList<QUrl>& urls) {
    if (!vm_) return;
    UiGuard::Run([&] {
        std::vector<std::string> texts;
        for (const QUrl& url : urls)
            if (url.isLocalFile()) texts.push_back(url.toLocalFile().toStdString());
        const std::vector<std::string> files = FileOpenRouter::FilesIn(texts);
        // Reached when the drop had no local file as well as when the router took none of them.
        if (files.empty()) {
            vm_->SetStatus(QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."),
                           true);
            return;
        }
        QStringList paths;
        for (const std::string& f : files) paths << QString::fromStdString(f);
        vm_->OpenFilesAsync(paths);
    });
}

void MainViewController::watchWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    // eventFilter compares with watched_, so it has to change together with window_.
    watched_ = window;
    if (window_) window_->installEventFilter(this);
}

bool MainViewController::eventFilter(QObject* watched, QEvent* event) {
    if (!vm_ || watched != watched_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Asks what lies under the pointer because the filter sits on the window and sees the
        // press before any item has taken it.
        if (InsideSlider(DeepestAt(window_->contentItem(), mouse->scenePosition()))) {
            thresholdDrag_ = true;
            vm_->RulesModel()->BeginThresholdDrag();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::WindowDeactivate:
    case QEvent::TouchCancel:
        // The release reaches the window wherever it happens, also outside it; losing the
        // window ends the drag as well. The drag ends once the slider has taken the release
        // (its last value change), so that value joins the one re-judge.
        if (thresholdDrag_) {
            // Cleared at once, before the posted end has run, so a release followed by the window
            // losing focus ends the drag only once.
            thresholdDrag_ = false;
            UiGuard::Post(this, [this] {
                // The view model is tested again, as it may be gone by the time the posted call
                // runs.
                if (vm_) vm_->RulesModel()->EndThresholdDrag();
            });
        }
        break;
    default:
        break;
    }
    // The filter only looks on: the sliders and other items still get the events.
    return false;
}

void MainViewController::aboutBackdropPressed() {
    if (!vm_) return;
    UiGuard::Run([&] { vm_->CloseAboutCommand()->execute(); });
}

void MainViewController::SetCopyReportText(const QString& text) {
    if (copyReportText_ == text) return;
    copyReportText_ = text;
    emit copyReportTextChanged();
}

void MainViewController::copyCrashReport() {
    if (!vm_ || !clipboard_->Available()) return;
    // A failing clipboard goes to the handler of unexpected UI failures, as any other handler's.
    UiGuard::Run([&] {
        clipboard_->SetText(CrashReportText::read(vm_->PanelsModel()->CrashReportPath()));
        SetCopyReportText(QStringLiteral("Copied"));
        // The timer is tied to this object, so it does not fire into one that has been destroyed.
        QTimer::singleShot(copiedMs_, this, [this] { SetCopyReportText(QStringLiteral("Copy report")); });
    });
}

// Returns true only when the clipboard took the text without throwing.
bool MainViewController::copyText(const QString& text, const QString& what) {
    if (!vm_ || !clipboard_->Available()) return false;
    bool copied = false;
    UiGuard::Run([&] {
        try {
            clipboard_->SetText(text);
            copied = true;
        } catch (...) {
            // Caught here, inside the guard, so that the failure is told in the status line with
            // its reason instead of going to the general handler.
            vm_->SetStatus(QStringLiteral("Could not copy %1: %2").arg(what, FailureReason(std::current_exception())), true);
        }
    });
    return copied;
}

void MainViewController::splitterPressed(int which, double x) {
    // A number outside the known splitters counts as none, and the moves that follow are then
    // refused.
    splitter_ = which >= RailSplitter && which <= InspectorSplitter ? Splitter(which) : NoSplitter;
    splitterX_ = x;
}

bool MainViewController::splitterMoved(double x) {
    if (splitter_ == NoSplitter || !vm_) return false;
    const double d = x - splitterX_;
    // Each move is measured from the one before, not from the press.
    splitterX_ = x;
    auto set = [this](double& width, double value, void (MainViewController::*changed)()) {
        // At a limit the clamped width stays the same and no signal goes out: a rail at 180
        // dragged further left remains 180.
        if (value == width) return;
        width = value;
        emit(this->*changed)();
    };
    switch (splitter_) {
    case RailSplitter:
        set(railWidth_, std::clamp(railWidth_ + d, kRailMin, kRailMax), &MainViewController::railWidthChanged);
        break;
    case ListSplitter:
        set(listPaneWidth_, std::clamp(listPaneWidth_ + d, kListMin, kListMax), &MainViewController::listPaneWidthChanged);
        break;
    case InspectorSplitter:
        set(inspectorWidth_, std::clamp(inspectorWidth_ - d, kInspectorMin, kInspectorMax),
            &MainViewController::inspectorWidthChanged);
        break;
    case NoSplitter:
        break;
    }
    return true;
}

// Moves after this return false until the next press.
void MainViewController::splitterReleased() { splitter_ = NoSplitter; }

}  // namespace halvora::app::views
