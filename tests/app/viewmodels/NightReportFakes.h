#pragma once
// A night report view model without the main window, for tests of the report alone: a screening
// source holding the rows a test gives it, and a host that selects rows on that source and
// remembers the view it was asked for.
#include <memory>
#include <vector>

#include "measure/FrameResult.h"
#include "FakeScreening.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportViewModel.h"

namespace halvora::app::report_fakes {

using FakeScreening = fakes::FakeScreening;

// What the fake window was asked; the test keeps it, the view model the host.
struct HostState {
    bool SingleView = false;
    std::vector<std::shared_ptr<engine::FrameResult>> Stored;
};

class FakeHost final : public NightReportHost {
public:
    FakeHost(FakeScreening& screening, std::shared_ptr<HostState> state)
        : screening_(screening), state_(std::move(state)) {}

    RailNode* SelectedSession() const override { return nullptr; }
    void ClearSelectedSession() override {}
    void SelectRow(const std::shared_ptr<FrameRow>& row) override { screening_.Select(row); }
    void ShowSingleView() override { state_->SingleView = true; }
    const std::vector<std::shared_ptr<engine::FrameResult>>& StoredRigFrames() const override { return state_->Stored; }
    FilterTypeStore* FilterTypes() const override { return nullptr; }

private:
    FakeScreening& screening_;
    std::shared_ptr<HostState> state_;
};

// A night report view model on a fake screening source and window.
struct FakeReport {
    FakeScreening Screening;
    std::shared_ptr<HostState> Host = std::make_shared<HostState>();
    NightReportViewModel Model{Screening, std::make_unique<FakeHost>(Screening, Host), nullptr};
};

}  // namespace halvora::app::report_fakes
