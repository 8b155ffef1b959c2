// The window as the screening rules see it: its status line, its confirmation dialog, the
// re-judge of the scanned frames and the viewer's preview.
#include "screening/ScreeningRulesHost.h"
#include "screening/ScreeningRulesViewModel.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

class MainViewModel::MainRulesHost final : public ScreeningRulesHost {
public:
    explicit MainRulesHost(MainViewModel& window) : window_(window) {}

    void SetStatus(const QString& text, bool isError) override { window_.SetStatus(text, isError); }
    void RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                        const QString& actionText, bool destructive) override {
        window_.ConfirmationModel()->RequestConfirm(title, message, std::move(action), actionText, destructive);
    }
    void Rejudge() override { window_.Rejudge(); }
    void RefreshPreview() override { window_.Viewer()->SchedulePreviewRefresh(); }

private:
    MainViewModel& window_;
};

// Made in the constructor once every member is in place: starting on the saved profile already
// asks for a re-judge and a preview.
ScreeningRulesViewModel* MainViewModel::MakeRules() {
    return new ScreeningRulesViewModel(std::make_unique<MainRulesHost>(*this), this);
}

}  // namespace halvora::app
