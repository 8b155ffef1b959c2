#pragma once
// A move dialog without the main window, for tests and benchmarks of moving alone: a screening
// source holding the rows a test gives it, and a window that reports the states a test sets, keeps
// the last status line and takes moved rows out of the source.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "screening/FrameRow.h"
#include "FakeScreening.h"
#include "screening/ScreeningSource.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/FrameMovesWindow.h"

namespace halvora::app::moves_fakes {

using FakeScreening = fakes::FakeScreening;

// What the fake window is set to and what it was told; the test keeps it, the dialog the window.
struct WindowState {
    int Good = 0, Bad = 0;
    bool Scanning = false, Stacking = false;
    bool HasLine = false;
    QString LineLabel;
    std::vector<std::shared_ptr<FrameRow>> LineFrames;
    std::set<std::string> Roots;
    std::unique_ptr<ScanCache> Cache;
    QString Status;
    bool StatusIsError = false;
};

class FakeWindow final : public FrameMovesWindow {
public:
    FakeWindow(std::shared_ptr<WindowState> state, FakeScreening& screening)
        : state_(std::move(state)), screening_(screening) {}

    int GoodCount() const override { return state_->Good; }
    int BadCount() const override { return state_->Bad; }
    bool HasResults() const override { return !screening_.Rows.empty(); }
    bool ViewerMode() const override { return false; }
    bool IsScanRunning() const override { return state_->Scanning; }
    bool IsStacking() const override { return state_->Stacking; }
    bool HasSelectedLine() const override { return state_->HasLine; }
    QString SelectedLineLabel() const override { return state_->LineLabel; }
    std::vector<std::shared_ptr<FrameRow>> SelectedLineFrames() const override { return state_->LineFrames; }
    const std::set<std::string>& ScannedRoots() const override { return state_->Roots; }
    ScanCache* Cache() override { return state_->Cache.get(); }
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->StatusIsError = isError;
    }
    void TakeOutRows(const std::vector<std::shared_ptr<FrameRow>>& rows) override {
        auto& all = screening_.Rows;
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const auto& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); }),
                  all.end());
    }

private:
    std::shared_ptr<WindowState> state_;
    FakeScreening& screening_;
};

// A move dialog on a fake screening source and window, with what the window was told.
struct FakeMoves {
    FakeScreening Screening;
    std::shared_ptr<WindowState> Window = std::make_shared<WindowState>();
    FrameMoves Moves{Screening, std::make_unique<FakeWindow>(Window, Screening), nullptr};
};

// A measured light frame's row with the verdict the checks gave it.
inline std::shared_ptr<FrameRow> JudgedRow(std::shared_ptr<engine::FrameResult> result, const std::string& verdict) {
    result->Measured = true;
    result->Verdict = verdict;
    auto row = std::make_shared<FrameRow>(std::move(result));
    FrameRow::Judged judged = row->Verdicts();
    judged.Verdict = verdict;
    row->SetVerdicts(judged);
    return row;
}

}  // namespace halvora::app::moves_fakes
