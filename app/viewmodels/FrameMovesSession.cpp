// The move menu's entries for the line selected in the rail, beside those for every frame scanned.
#include "screening/FrameRow.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/FrameMovesWindow.h"

namespace halvora::app {

bool FrameMoves::HasRejected() const { return window_->BadCount() > 0; }
bool FrameMoves::HasGood() const { return window_->GoodCount() > 0; }
bool FrameMoves::HasSessionMove() const { return window_->HasSelectedLine(); }

std::vector<std::shared_ptr<FrameRow>> FrameMoves::SessionFramesFor(const std::string& verdict) const {
    std::vector<std::shared_ptr<FrameRow>> out;
    // Without a selected line the list is empty, so the counts built on it are 0 and opening a
    // move ends in OpenMove's "No … frames to move." status.
    if (!window_->HasSelectedLine()) return out;
    for (const auto& row : window_->SelectedLineFrames())
        if (row && !row->HasError() && row->Verdicts().Verdict == verdict) out.push_back(row);
    return out;
}

QString FrameMoves::SessionMoveLabel(int n, const QString& word) const {
    const QString label = window_->HasSelectedLine() ? window_->SelectedLineLabel() : QString();
    // Only 1 is singular: 0 gives "Move 0 good frames from …". With no line selected the label
    // after "from" is empty.
    return QStringLiteral("Move ") + QString::number(n) + QLatin1Char(' ') + word + QStringLiteral(" frame") +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from ") + label +
           QStringLiteral("\u2026");
}

// Goes through OpenMove like the entries for all frames, so the refusal while busy and the
// remembered subfolder work the same way.
void FrameMoves::OpenSessionMoveRejected() { OpenMove(SessionFramesFor("bad"), QStringLiteral("rejected")); }
void FrameMoves::OpenSessionMoveGood() { OpenMove(SessionFramesFor("good"), QStringLiteral("good")); }

}  // namespace halvora::app
