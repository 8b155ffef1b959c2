// The move dialog on a small screening source and window, without the main window: a move is
// refused, with its one sentence on the status line and no dialog, while the window is busy or
// when there is nothing to move; the rail line's entries follow the window's chosen line.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FrameMovesFakes.h"

namespace halvora::app::frame_moves_refusal {
namespace {

using moves_fakes::FakeMoves;

std::shared_ptr<FrameRow> Row(const std::string& path, const std::string& verdict) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = path;
    return moves_fakes::JudgedRow(result, verdict);
}

struct RefusalCase {
    const char* Name;
    bool Scanning, Stacking, AnyRejected;
    const char* Status;  // empty: the dialog opens
};

const RefusalCase kRefusals[] = {
    {"idle", false, false, true, ""},
    {"scanning", true, false, true, "Frames cannot be moved while a scan is running."},
    {"stacking", false, true, true, "Frames cannot be moved while a stack is being made."},
    {"scanning and stacking", true, true, true, "Frames cannot be moved while a scan is running."},
    {"nothing rejected", false, false, false, "No rejected frames to move."},
};

TEST(FrameMovesRefusal, BusyOrEmptyOpensNoDialogAndSaysWhy) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.Name);
        FakeMoves f;
        f.Screening.Rows = {Row("/night/a.fits", "good"), Row("/night/b.fits", c.AnyRejected ? "bad" : "good")};
        f.Window->Roots = {"/night"};
        f.Window->Scanning = c.Scanning;
        f.Window->Stacking = c.Stacking;
        f.Moves.OpenMoveRejected();
        const bool refused = *c.Status != '\0';
        EXPECT_EQ(f.Moves.IsMoveVisible(), !refused);
        EXPECT_EQ(f.Window->Status, QString::fromUtf8(c.Status));
        EXPECT_EQ(f.Window->StatusIsError, refused);
        if (!refused) {
            EXPECT_EQ(f.Moves.MoveTitle(), QStringLiteral("Move 1 rejected frame"));
        }
    }
}

TEST(FrameMovesRefusal, TheRailLinesEntriesFollowTheWindowsLine) {
    FakeMoves f;
    EXPECT_FALSE(f.Moves.HasSessionMove());
    EXPECT_TRUE(f.Moves.SessionFramesFor("bad").empty());
    f.Window->HasLine = true;
    f.Window->LineLabel = QStringLiteral("M 31");
    f.Window->LineFrames = {Row("/night/a.fits", "bad"), Row("/night/b.fits", "good"), Row("/night/c.fits", "bad")};
    EXPECT_TRUE(f.Moves.HasSessionMove());
    EXPECT_EQ(f.Moves.SessionFramesFor("bad").size(), 2u);
    EXPECT_EQ(f.Moves.SessionMoveRejectedLabel(), QStringLiteral("Move 2 rejected frames from M 31\u2026"));
    EXPECT_EQ(f.Moves.SessionMoveGoodLabel(), QStringLiteral("Move 1 good frame from M 31\u2026"));
}

}  // namespace
}  // namespace halvora::app::frame_moves_refusal
