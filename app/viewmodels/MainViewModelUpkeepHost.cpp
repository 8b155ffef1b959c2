// The window's upkeep parts on the main view model: the confirmation dialog, the stored-scan
// upkeep and the scan's notices it makes, and the window as the last two see it.
#include "stores/ScanCache.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"

namespace halvora::app {

ConfirmViewModel* MainViewModel::MakeConfirmation() { return new ConfirmViewModel(this); }

// The main window as the stored-scan upkeep sees it.
class MainViewModel::MainUpkeepHost final : public ScanUpkeepHost {
public:
    explicit MainUpkeepHost(MainViewModel& vm) : vm_(vm) {}

    ScanCache* Cache() const override { return vm_.Cache(); }
    void SetStatus(const QString& text, bool isError) override { vm_.SetStatus(text, isError); }
    Async LoadRigHistoryAsync() override { return vm_.LoadRigHistoryAsync(); }
    QFuture<void> RefreshVerdicts() override { return vm_.RefreshVerdicts(); }

private:
    MainViewModel& vm_;
};

ScanUpkeepViewModel* MainViewModel::MakeUpkeepModel() {
    return new ScanUpkeepViewModel(std::make_unique<MainUpkeepHost>(*this), *confirmation_, this);
}

// The main window as the notices see it: the viewer's star database prompt.
class MainViewModel::MainNoticesHost final : public NoticesHost {
public:
    explicit MainNoticesHost(const MainViewModel& vm) : vm_(vm) {}

    bool HasStarDbPrompt() const override {
        const FrameViewer* viewer = vm_.Viewer();
        return viewer && viewer->HasStarDbPrompt();
    }

private:
    const MainViewModel& vm_;
};

NoticesViewModel* MainViewModel::MakeNoticesModel() {
    return new NoticesViewModel(*this, std::make_unique<MainNoticesHost>(*this), this);
}

}  // namespace halvora::app
