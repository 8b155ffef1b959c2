#pragma once
// A stacking view model without the main window, for tests of stacking alone: a screening source
// holding the rows a test gives it, and a window that opens the stores on a given database and
// keeps the last status line.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QImage>
#include <QSize>
#include <QString>

#include "FakeScreening.h"
#include "screening/ScreeningSource.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackingWindow.h"

namespace halvora::app::stacking_fakes {

using FakeScreening = fakes::FakeScreening;

// What the fake window was given and what it tells; the test keeps it, the view model the window.
struct WindowState {
    std::string Database;
    QString Status;
    bool StatusIsError = false;
    // Whether the display is at full resolution, and the size of the last stored stack's picture.
    bool FullResolution = false;
    QSize StoredPicture;
    // What selecting a session to stack does: the test selects one of its rows and says so; none:
    // the window finds nothing to select.
    std::function<bool(const std::shared_ptr<SessionGroup>&)> SelectSession;
};

class FakeWindow final : public StackingWindow {
public:
    explicit FakeWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

    std::string StoresDatabase() const override { return state_->Database; }
    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->StatusIsError = isError;
    }
    bool IsScanRunning() const override { return false; }
    bool ViewerMode() const override { return false; }
    bool FullResolutionDisplay() const override { return state_->FullResolution; }
    bool ShowsSkyAnnotations() const override { return false; }
    Async MeasureStackFramesAsync(std::shared_ptr<bool>) override { co_return; }
    void StackStored(const std::shared_ptr<SessionGroup>&, const std::string&, int, const QImage& picture, bool,
                     const std::shared_ptr<engine::solve::PlateSolution>&) override {
        state_->StoredPicture = picture.size();
    }
    void RefreshRailStacks() override {}
    bool SelectSessionToStack(const std::shared_ptr<SessionGroup>& session, bool) override {
        return state_->SelectSession && state_->SelectSession(session);
    }
    void ShowSky() override {}
    void ShowSingleView() override {}
    Async SaveColourAsync(std::shared_ptr<const ColourPicture>, QString) override { co_return; }
    void UpdateSkyOverlay() override {}

private:
    std::shared_ptr<WindowState> state_;
};

// A stacking view model on a fake screening source and window, with what the window was told.
struct FakeStacking {
    FakeScreening Screening;
    std::shared_ptr<WindowState> Window = std::make_shared<WindowState>();
    StackingViewModel Model{Screening, std::make_unique<FakeWindow>(Window), nullptr};

    FakeStacking() = default;
    explicit FakeStacking(std::string database) { Window->Database = std::move(database); }
};

}  // namespace halvora::app::stacking_fakes
