// The main view model's change hooks: what they announce and notify, in their order, before the
// property's own change notification.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QString>

#include "shell/Command.h"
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

}  // namespace
}  // namespace halvora::app
