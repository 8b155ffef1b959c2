// The contact sheet on the main view model: the shown rows laid out in lines of a fixed number of
// tiles, rebuilt once per dispatcher pass however many rows change in it.
#include <algorithm>

#include <QCoreApplication>
#include <QEvent>

#include "viewmodels/MainViewModel.h"

namespace halvora::app {

namespace {

QEvent::Type SheetBuildEvent() {
    static const auto kind = QEvent::Type(QEvent::registerEventType());
    return kind;
}

}  // namespace

void MainViewModel::SetSheetColumns(int value) {
    if (value < 2) value = 1;
    if (SetProperty(sheetColumns_, value, Note<Self>{"SheetColumns", &Self::SheetColumnsChanged})) ScheduleSheet();
}

void MainViewModel::ScheduleSheet() {
    if (sheetPending_ || viewMode_ != 1) return;
    sheetPending_ = true;
    // Below input and painting, so a burst of rows costs one rebuild after it.
    QCoreApplication::postEvent(this, new QEvent(SheetBuildEvent()), Qt::LowEventPriority);
}

void MainViewModel::customEvent(QEvent* event) {
    if (event->type() != SheetBuildEvent()) {
        ShellViewModel::customEvent(event);
        return;
    }
    sheetPending_ = false;
    if (viewMode_ == 1) BuildSheet();
}

void MainViewModel::BuildSheet() {
    const int columns = sheetColumns_;
    const auto& rows = rows_.Items();
    std::vector<SheetRow> lines;
    lines.reserve((rows.size() + size_t(columns) - 1) / size_t(columns));
    for (size_t first = 0; first < rows.size(); first += size_t(columns)) {
        const size_t end = std::min(rows.size(), first + size_t(columns));
        lines.push_back({std::make_shared<const std::vector<std::shared_ptr<FrameRow>>>(rows.begin() + long(first),
                                                                                         rows.begin() + long(end))});
    }
    sheetRows_.ReplaceAll(std::move(lines));
}

int MainViewModel::SheetLineOf(const FrameRow* row) const {
    const int at = row ? rows_.IndexOf(row) : -1;
    return at < 0 ? -1 : at / sheetColumns_;
}

}  // namespace halvora::app
