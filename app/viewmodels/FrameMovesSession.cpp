// The move menu's entries for the line selected in the rail, beside those for every frame scanned.
#include "screening/FrameRow.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {

bool FrameMoves::HasRejected() const { return owner_->BadCount() > 0; }
bool FrameMoves::HasGood() const { return owner_->GoodCount() > 0; }
bool FrameMoves::HasSessionMove() const { return owner_->RailModel()->SelectedSession() != nullptr; }

std::vector<std::shared_ptr<FrameRow>> FrameMoves::SessionFramesFor(const std::string& verdict) const {
    std::vector<std::shared_ptr<FrameRow>> out;
    const RailNode* node = owner_->RailModel()->SelectedSession();
    if (!node) return out;
    for (const auto& row : node->Frames())
        if (row && !row->HasError() && row->Verdicts().Verdict == verdict) out.push_back(row);
    return out;
}

QString FrameMoves::SessionMoveLabel(int n, const QString& word) const {
    const RailNode* node = owner_->RailModel()->SelectedSession();
    return QStringLiteral("Move ") + QString::number(n) + QLatin1Char(' ') + word + QStringLiteral(" frame") +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from ") + (node ? node->Label() : QString()) +
           QStringLiteral("\u2026");
}

void FrameMoves::OpenSessionMoveRejected() { OpenMove(SessionFramesFor("bad"), QStringLiteral("rejected")); }
void FrameMoves::OpenSessionMoveGood() { OpenMove(SessionFramesFor("good"), QStringLiteral("good")); }

}  // namespace halvora::app
