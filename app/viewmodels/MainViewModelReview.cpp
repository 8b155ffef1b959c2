// Taking frames out of the results once they have left their place on disk.
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/UserNumbers.h"

namespace halvora::app {

FrameMoves* MainViewModel::Moves() {
    if (!moves_) moves_ = new FrameMoves(this);
    return moves_;
}

void MainViewModel::TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) {
    if (rows.empty()) return;
    RemoveRows(rows);
    ShowVerdictCounts();
    const int n = int(allRows_.size());
    if (n == 0) SetResultSummary(QString());
    else if (rows_.Count() == n) SetResultSummary(N0(n) + QStringLiteral(" frame") + Plural(n));
    else SetResultSummary(N0(rows_.Count()) + QStringLiteral(" of ") + N0(n) + QStringLiteral(" shown"));
    SetHasResults(n > 0);
    RebuildSessions();
    if (!selectedRow_) SetSelectedRow(rows_.Count() > 0 ? rows_.At(0) : nullptr);
}

}  // namespace halvora::app
