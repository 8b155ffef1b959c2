// The night report on the main view model: the report view model it makes, the window that view
// model sees, and when the report on screen is built again.
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NightReportHost.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/RailViewModel.h"

namespace halvora::app {

// The main window as the night report sees it.
class MainViewModel::MainReportHost final : public NightReportHost {
public:
    explicit MainReportHost(MainViewModel& vm) : vm_(vm) {}

    RailNode* SelectedSession() const override { return vm_.RailModel()->SelectedSession(); }
    void ClearSelectedSession() override { vm_.RailModel()->SetSelectedSession(nullptr); }
    void SelectRow(const std::shared_ptr<FrameRow>& row) override { vm_.SetSelectedRow(row); }
    void ShowSingleView() override { vm_.SetViewMode(0); }
    const std::vector<engine::FramePtr>& StoredRigFrames() const override { return vm_.rigHistory_; }
    FilterTypeStore* FilterTypes() const override { return vm_.FilterTypes(); }

private:
    MainViewModel& vm_;
};

NightReportViewModel* MainViewModel::MakeReportModel() {
    auto* model = new NightReportViewModel(*this, std::make_unique<MainReportHost>(*this), this);
    // The report on screen follows another session of the rail, and the end of a scan or of its
    // results; the verdict passes refresh it themselves.
    connect(railModel_, &RailViewModel::SelectedSessionChanged, model, [this, model] {
        if (viewMode_ == 3) model->RefreshReport();
    });
    for (auto signal : {&Self::IsRunningChanged, &Self::HasResultsChanged})
        connect(this, signal, model, [this, model] {
            if (viewMode_ == 3 && !isRunning_) model->RefreshReport();
        });
    return model;
}

}  // namespace halvora::app
