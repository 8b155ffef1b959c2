// The window's upkeep parts on the main view model: the confirmation dialog and the stored-scan
// upkeep it makes, and the window as the upkeep sees it.
#include "stores/ScanCache.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/MainViewModel.h"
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

}  // namespace halvora::app
