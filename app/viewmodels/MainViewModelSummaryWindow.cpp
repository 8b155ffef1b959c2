// The summary view on the main view model: the summary view model it makes, the window that view
// model sees, and what the window's rows and views owe to the summary (its focus, its table).
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "viewmodels/SummaryWindow.h"
#include "app/stacking/StackingViewModel.h"

namespace halvora::app {

// The main window as the summary view model sees it.
class MainViewModel::MainSummaryWindow final : public SummaryWindow {
public:
    explicit MainSummaryWindow(MainViewModel& vm) : vm_(vm) {}

    bool SummaryShown() const override { return vm_.IsSummaryView(); }
    bool IsScanRunning() const override { return vm_.IsRunning(); }
    bool IsStacking() const override { return vm_.StackingModel()->IsStacking(); }
    bool CalculateMetrics() const override { return vm_.CalculateMetrics(); }
    int GoodCount() const override { return vm_.GoodCount(); }
    int BadCount() const override { return vm_.BadCount(); }
    FrameMoves& Moves() override { return *vm_.Moves(); }
    void ShowEverySession() override {
        vm_.RailModel()->SetSelectedSession(nullptr);
        if (vm_.VerdictFilter() != 0) vm_.SetVerdictFilter(0);
    }
    void RefilterRows() override { vm_.ApplyFilter(); }
    void ShowFocusedSheet() override {
        vm_.SetSelectedRow(vm_.rows_.Count() > 0 ? vm_.rows_.At(0) : nullptr);
        vm_.SetViewMode(1);
    }
    void SetView(const QString& name) override { vm_.SetView(name); }
    void RescanWithMetrics() override {
        vm_.SetCalculateMetrics(true);
        vm_.AnalyseAsync();
    }

private:
    MainViewModel& vm_;
};

SummaryViewModel* MainViewModel::MakeSummaryModel() {
    auto* model = new SummaryViewModel(*this, std::make_unique<MainSummaryWindow>(*this), this);
    connect(this, &MainViewModel::GoodCountChanged, model, &SummaryViewModel::RecountNextSteps);
    connect(this, &MainViewModel::BadCountChanged, model, &SummaryViewModel::RecountNextSteps);
    return model;
}

bool MainViewModel::Admits(const FrameRow& row) const {
    if (const RailNode* node = railModel_->SelectedSession(); node && !node->Contains(row)) return false;
    return summaryModel_->InFocus(row);
}

// Leaving or opening a view ends the next-steps offer; the summary is rebuilt as it opens.
void MainViewModel::OnViewModeChanged() {
    summaryModel_->EndNextStepsOffer();
    railModel_->AnnounceVisibility();
    if (viewMode_ == 4) summaryModel_->RefreshStorage();
    if (viewMode_ == 3) reportModel_->RefreshReport();
}

}  // namespace halvora::app
