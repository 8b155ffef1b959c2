// The main view model's change hooks: what they announce and notify, in their order, before the
// property's own change notification.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QString>

#include "shell/Command.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingHost.h"
#include "app/stacking/StackingSession.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/SummaryViewModel.h"
#include "MainViewModelAccess.h"
#include "MeasuredLight.h"

namespace halvora::app {
namespace {

// The names a change of the main view model announces (its own, the move actions' and the
// rail's), the commands it notifies and the recent stacks it asks for, in one list in the order
// they arrive; only the entries named in `watched` are kept.
std::vector<std::string> RecordHooks(MainViewModel& vm, std::initializer_list<const char*> watched, const std::function<void()>& change) {
    std::vector<std::string> events;
    auto keep = [&](const QString& entry) {
        for (const char* w : watched)
            if (entry == QLatin1String(w)) events.push_back(entry.toStdString());
    };
    std::vector<QMetaObject::Connection> connections;
    for (ObservableObject* o : {static_cast<ObservableObject*>(&vm), static_cast<ObservableObject*>(vm.Moves()),
                                static_cast<ObservableObject*>(vm.RailModel())})
        connections.push_back(QObject::connect(o, &ObservableObject::PropertyChanged, keep));
    connections.push_back(QObject::connect(vm.ClearScanCommand(), &Command::CanExecuteChanged,
                                           [&] { keep(QStringLiteral("notify ClearScanCommand")); }));
    connections.push_back(QObject::connect(vm.SummaryModel()->MoveOutCommand(), &Command::CanExecuteChanged,
                                           [&] { keep(QStringLiteral("notify MoveOutCommand")); }));
    connections.push_back(QObject::connect(&vm, &MainViewModel::RecentStacksWanted,
                                           [&] { keep(QStringLiteral("RefreshRecentStacks")); }));
    change();
    for (const auto& c : connections) QObject::disconnect(c);
    return events;
}

TEST(ChangeHooksTest, ScanAndResultsAnnounceTheMoveActionsAndTheStartPageInOrder) {
    MainViewModel vm;
    using Set = std::function<void(MainViewModel&)>;
    const struct {
        const char* Name;
        Set Change;
        std::vector<std::string> Expected;
        bool Placeholder;  // afterwards
    } cases[] = {
        {"a scan starts", [](MainViewModel& m) { MainViewModelTestAccess::Scanning(m, true); },
         {"notify ClearScanCommand", "notify MoveOutCommand", "ShowEmptyPlaceholder", "IsRunning"}, false},
        {"results arrive", [](MainViewModel& m) { MainViewModelTestAccess::Results(m, true); },
         {"notify ClearScanCommand", "ShowMoveActions", "ShowEmptyPlaceholder", "HasResults"}, false},
        {"the scan ends", [](MainViewModel& m) { MainViewModelTestAccess::Scanning(m, false); },
         {"notify ClearScanCommand", "notify MoveOutCommand", "ShowEmptyPlaceholder", "IsRunning"}, false},
        {"the results are gone",
         [](MainViewModel& m) { MainViewModelTestAccess::Results(m, false); },
         {"notify ClearScanCommand", "ShowMoveActions", "ShowEmptyPlaceholder", "RefreshRecentStacks", "HasResults"},
         true},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> events =
            RecordHooks(vm,
                   {"notify ClearScanCommand", "notify MoveOutCommand", "ShowMoveActions", "ShowEmptyPlaceholder",
                    "RefreshRecentStacks", "IsRunning", "HasResults"},
                   [&] { c.Change(vm); });
        EXPECT_EQ(events, c.Expected) << c.Name;
        EXPECT_EQ(vm.ShowEmptyPlaceholder(), c.Placeholder) << c.Name;
    }
}

// Viewer mode hides the rail and the move actions: both are announced before the mode itself.
TEST(ChangeHooksTest, ViewerModeAnnouncesTheRailAndTheMoveActions) {
    MainViewModel vm;
    for (const auto& r : {testing_rows::MeasuredLight("/n/a.fits"), testing_rows::MeasuredLight("/n/b.fits")})
        vm.Enqueue(r, vm.ScanGeneration());
    vm.DrainPending();
    vm.RebuildSessions();
    ASSERT_TRUE(vm.RailModel()->ShowRail() || vm.RailModel()->ShowRailStrip());
    ASSERT_TRUE(vm.Moves()->ShowMoveActions());
    for (const bool on : {true, false}) {
        const std::vector<std::string> events =
            RecordHooks(vm, {"ShowRail", "ShowMoveActions", "ViewerMode"}, [&] { vm.SetViewerMode(on); });
        EXPECT_EQ(events, (std::vector<std::string>{"ShowRail", "ShowMoveActions", "ViewerMode"})) << on;
        EXPECT_EQ(vm.RailModel()->ShowRail() || vm.RailModel()->ShowRailStrip(), !on) << on;
        EXPECT_EQ(vm.Moves()->ShowMoveActions(), !on) << on;
    }
}

// The start page shows only with nothing listed, no scan and outside the library views, and the
// view mode announces it.
TEST(ChangeHooksTest, TheStartPageFollowsResultsScanAndView) {
    const struct {
        bool Results, Running;
        int ViewMode;
        bool Shows;
    } cases[] = {
        {false, false, 0, true}, {false, false, 4, true}, {false, false, 5, false}, {false, false, 8, false},
        {true, false, 0, false}, {false, true, 0, false}, {true, true, 1, false},
    };
    for (const auto& c : cases) {
        MainViewModel vm;
        MainViewModelTestAccess::Results(vm, c.Results);
        MainViewModelTestAccess::Scanning(vm, c.Running);
        const std::vector<std::string> events =
            RecordHooks(vm, {"ShowEmptyPlaceholder", "ViewMode"}, [&] { vm.SetViewMode(c.ViewMode); });
        EXPECT_EQ(vm.ShowEmptyPlaceholder(), c.Shows) << c.Results << c.Running << c.ViewMode;
        if (c.ViewMode != 0) {
            EXPECT_EQ(events, (std::vector<std::string>{"ShowEmptyPlaceholder", "ViewMode"})) << c.ViewMode;
        }
        MainViewModelTestAccess::Scanning(vm, false);
    }
}

// The frames list shows in the frame view alone, and every change of view announces it after the
// rail and before the view mode itself.
TEST(ChangeHooksTest, TheFramesPaneShowsInTheFrameViewOnly) {
    MainViewModel vm;
    for (const int mode : {1, 2, 3, 4, 5, 6, 7, 8, 0}) {
        const std::vector<std::string> events =
            RecordHooks(vm, {"ShowRail", "ShowFramesPane", "ViewMode"}, [&] { vm.SetViewMode(mode); });
        EXPECT_EQ(events, (std::vector<std::string>{"ShowRail", "ShowFramesPane", "ViewMode"})) << mode;
        EXPECT_EQ(vm.ShowFramesPane(), mode == 0) << mode;
        EXPECT_EQ(vm.property("ShowFramesPane").toBool(), mode == 0) << mode;
    }
}

// The stack dialog's window, keeping the build-up steps it is asked to show.
class StepsHost final : public StackingHost {
public:
    StackingSession& Stacking() override { return session_; }
    bool IsScanRunning() const override { return false; }
    bool HasSelectedFrame() const override { return false; }
    std::shared_ptr<SessionGroup> SelectedSession() const override { return nullptr; }
    std::optional<engine::stacking::CropMarkerRect> CropMarker() const override { return std::nullopt; }
    bool ShowingStandaloneStack() const override { return false; }
    void OpenStackDialog(std::optional<int>) override {}
    void SelectStackFrames() override {}
    void RefreshMasterChoices(bool) override {}
    void RefreshDarkFlatChoices() override {}
    void RefreshStackNights() override {}
    void RunStack() override {}
    void CancelStack() override {}
    void FindMastersNear() override {}
    void FindMastersIn(const QString&) override {}
    void AutoAssignMasters() override {}
    MasterLibrary* Library() override { return nullptr; }
    void ShowStep(int index) override { Shown.push_back(index); }
    void SetBuildUpFocus(double, double) override {}
    void ShowFrame() override {}

    std::vector<int> Shown;

private:
    StackingSession session_;
};

// The build-up slider shows the step it points at (halves to the even step) once the run is over;
// a new stretch or comparison shows the step on screen again, and only once a step was shown.
TEST(ChangeHooksTest, TheBuildUpShowsTheStepTheSliderAndItsOptionsAskFor) {
    using Change = std::function<void(StackDialogViewModel&)>;
    const struct {
        const char* Name;
        bool Visible;
        int ShownStep;
        bool Stacking;
        Change Set;
        std::vector<int> Expected;
    } cases[] = {
        {"slider at 2.5", true, 0, false, [](StackDialogViewModel& d) { d.SetBuildUpIndex(2.5); }, {1}},
        {"slider at 3.5", true, 0, false, [](StackDialogViewModel& d) { d.SetBuildUpIndex(3.5); }, {3}},
        {"slider at 4", true, 0, false, [](StackDialogViewModel& d) { d.SetBuildUpIndex(4); }, {3}},
        {"slider during a run", true, 0, true, [](StackDialogViewModel& d) { d.SetBuildUpIndex(3); }, {}},
        {"slider moved by the run", true, 0, false, [](StackDialogViewModel& d) { d.PutBuildUpIndex(3); }, {}},
        {"stretch, step 2 shown", true, 2, false, [](StackDialogViewModel& d) { d.SetBuildUpStretchValue(1); }, {2}},
        {"stretch, no step shown", true, -1, false, [](StackDialogViewModel& d) { d.SetBuildUpStretchValue(1); }, {}},
        {"stretch, build-up hidden", false, 2, false, [](StackDialogViewModel& d) { d.SetBuildUpStretchValue(2); }, {}},
        {"compare, step 2 shown", true, 2, false, [](StackDialogViewModel& d) { d.SetBuildUpCompare(true); }, {2}},
        {"compare, no step shown", true, -1, false, [](StackDialogViewModel& d) { d.SetBuildUpCompare(true); }, {}},
    };
    for (const auto& c : cases) {
        StepsHost host;
        StackDialogViewModel d(host, nullptr);
        d.SetBuildUpVisible(c.Visible);
        d.SetShownStep(c.ShownStep);
        d.SetIsStacking(c.Stacking);
        c.Set(d);
        EXPECT_EQ(host.Shown, c.Expected) << c.Name;
    }
}

}  // namespace
}  // namespace halvora::app
