#pragma once
// A frame viewer without the main window, for tests of the viewer alone: a screening source holding
// the rows a test gives it (selecting one tells the viewer, as the window does), and a window that
// shows no stack and keeps a trailing threshold and a sky solution the test may set.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Rounding.h"
#include "measure/FieldMapper.h"
#include "screening/FrameRow.h"
#include "FakeScreening.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/FrameViewerHost.h"

namespace halvora::app::viewer_fakes {

using FakeScreening = fakes::FakeScreening;

// What the fake window holds; the test keeps it, the viewer the window.
struct HostState {
    std::vector<std::shared_ptr<FrameRow>> Table;  // the frame table's rows, in its order
    double TrailThreshold = 0.15;
    std::optional<engine::solve::PlateSolution> Solution;  // the sky solution of what is on screen
    QString Status;                                        // the last status line, and whether it was an error
    bool StatusIsError = false;
    bool StackShown = false;   // a stack is on the stack view
    bool ColourShown = false;  // and it is a colour picture
    QImage ColourPicture;      // the colour picture as drawn
    std::optional<FrameViewerHost::StackFile> StackFile;  // the stored stack's file, when one is shown
};

class FakeHost final : public FrameViewerHost {
public:
    explicit FakeHost(std::shared_ptr<HostState> state) : state_(std::move(state)) {}

    const std::vector<std::shared_ptr<FrameRow>>& TableRows() const override { return state_->Table; }
    double TrailThreshold() const override { return state_->TrailThreshold; }
    double TrailPercentLimit() const override {
        return engine::core::RoundHalfEven(engine::Elongation::Percent(state_->TrailThreshold));
    }
    bool StackShown() const override { return state_->StackShown; }
    bool ColourPictureShown() const override { return state_->StackShown && state_->ColourShown; }
    QImage ShownColourPicture() const override { return ColourPictureShown() ? state_->ColourPicture : QImage(); }
    std::optional<StackFile> ShownStackFile() const override {
        return state_->StackShown ? state_->StackFile : std::nullopt;
    }
    bool IsStacking() const override { return false; }
    std::shared_ptr<const std::atomic<bool>> StackRunning() const override { return running_; }
    Async RedrawStackAsync() override { co_return; }
    bool NeedsMeasuringForSky() const override { return false; }
    Async MeasureShownForSkyAsync() override { co_return; }
    std::optional<engine::solve::PlateSolution> ShownSolution() const override { return state_->Solution; }
    bool StackPictureShown() const override { return false; }
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->StatusIsError = isError;
    }

private:
    std::shared_ptr<HostState> state_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// A frame viewer on a fake screening source and window. `Load` puts rows in the table (and among
// all rows) in the order given.
struct FakeViewer {
    FakeScreening Screening;
    std::shared_ptr<HostState> Host = std::make_shared<HostState>();
    FrameViewer Viewer{Screening, std::make_unique<FakeHost>(Host)};

    std::vector<std::shared_ptr<FrameRow>> Load(const std::vector<engine::FramePtr>& results) {
        for (const auto& result : results) {
            auto row = std::make_shared<FrameRow>(result);
            Screening.Rows.push_back(row);
            Host->Table.push_back(row);
        }
        emit Screening.Events().RowsChanged();
        return Host->Table;
    }
    std::shared_ptr<FrameRow> RowOf(const std::string& path) const {
        for (const auto& row : Screening.Rows)
            if (row->Result().Path == path) return row;
        return nullptr;
    }
};

}  // namespace halvora::app::viewer_fakes
