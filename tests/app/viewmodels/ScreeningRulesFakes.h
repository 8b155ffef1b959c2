#pragma once
// Screening rules without the main window, for tests of the rules alone: a host that keeps the
// last status line and the open confirmation, and counts the re-judges and previews asked of it.
#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "screening/ScreeningRulesHost.h"
#include "screening/ScreeningRulesViewModel.h"

namespace halvora::app::rules_fakes {

// What the fake host was told; the test keeps it, the rules the host.
struct HostState {
    QString Status;
    bool StatusIsError = false;
    bool ConfirmVisible = false;
    QString ConfirmTitle;
    std::function<void()> ConfirmAction;
    int Rejudges = 0, Previews = 0;

    // The confirmation's action button: the action runs and the dialog closes.
    void Confirm() {
        ConfirmVisible = false;
        if (auto action = std::exchange(ConfirmAction, {})) action();
    }
};

class FakeHost final : public ScreeningRulesHost {
public:
    explicit FakeHost(std::shared_ptr<HostState> state) : state_(std::move(state)) {}

    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->StatusIsError = isError;
    }
    void RequestConfirm(const QString& title, const QString&, std::function<void()> action, const QString&, bool) override {
        state_->ConfirmVisible = true;
        state_->ConfirmTitle = title;
        state_->ConfirmAction = std::move(action);
    }
    void Rejudge() override { ++state_->Rejudges; }
    void RefreshPreview() override { ++state_->Previews; }

private:
    std::shared_ptr<HostState> state_;
};

// Screening rules on a fake host, with what the host was told.
struct FakeRules {
    std::shared_ptr<HostState> Host = std::make_shared<HostState>();
    ScreeningRulesViewModel Model{std::make_unique<FakeHost>(Host)};
};

}  // namespace halvora::app::rules_fakes
