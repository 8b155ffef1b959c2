#pragma once
// A night report view model without the main window, for tests of the report alone: a screening
// source holding the rows a test gives it, a host that selects rows on that source and remembers
// the view it was asked for, and a report maker that stands in for the reports module.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QObject>
#include <QVariant>

#include "measure/FrameResult.h"
#include "screening/FrameRow.h"
#include "FakeScreening.h"
#include "screening/ScreeningSource.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportMaker.h"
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

// Reports every row it is given as one entry, in order; remembers what it was asked.
class StandInReports : public NightReportMaker {
public:
    mutable int Builds = 0;
    mutable std::string Target, Night;
    mutable std::vector<std::string> Paths;
    mutable std::vector<OpticsEntry> Optics;

    Report Build(const std::string& target, const std::string& night,
                 std::span<const std::shared_ptr<FrameRow>> rows) const override {
        ++Builds;
        Target = target;
        Night = night;
        Paths.clear();
        Report report;
        report.Object = std::make_unique<QObject>();
        report.Object->setObjectName(QString::fromStdString(target));
        for (const auto& row : rows) {
            Paths.push_back(row->Result().Path);
            report.Frames.push_back({row->Shared(), row->Verdicts().Verdict != "bad"});
        }
        return report;
    }
    std::unique_ptr<QObject> BuildOptics(const engine::FrameResult&, const std::string&,
                                         std::span<const OpticsEntry> entries) const override {
        Optics.assign(entries.begin(), entries.end());
        return std::make_unique<QObject>();
    }
    QVariant FrameValue(const QObject&, int index) const override { return index; }
};

// A measured light frame of `target` through an L filter, judged `verdict`, taken at `date`.
inline engine::FramePtr Light(const std::string& path, const std::string& target, const std::string& verdict,
                              const std::string& date = "2024-10-05T22:00:00") {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = target;
    r->Filter = "L";
    r->ExpTime = "60";
    r->DateObs = date;
    r->Verdict = verdict;
    return r;
}

}  // namespace halvora::app::report_fakes
