// The viewer's sort table beside the table's columns, and the thresholds as properties: what each
// announces, in which order, and that every real change re-judges the frames.
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QTest>

#include "core/NumberFormat.h"
#include "viewmodels/MainViewModel.h"
#include "MeasuredLight.h"
#include "ScreeningRulesFakes.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

// The frame comes back through a shared pointer, so a test can still set header fields such as
// ExpTime or DateObs on it before handing it to Show.
FramePtr Light(const std::string& path) { return testing_rows::MeasuredLight(path); }

// Frames are queued under the current scan generation, then drained into the table, and the filter
// runs last so that Rows() reflects them when a test reads it.
void Show(MainViewModel& vm, const std::vector<FramePtr>& results) {
    for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
    vm.DrainPending();
    vm.ApplyFilter();
}

// Names come in displayed order, so comparing the whole list checks the sort as well as the
// filter.
std::vector<std::string> ShownNames(MainViewModel& vm) {
    std::vector<std::string> names;
    for (const auto& row : vm.Rows()->Items()) names.push_back(row->Name().toStdString());
    return names;
}

// What the objects announce during `change`, in one list in the order they announce it.
std::vector<QString> Record(std::initializer_list<ObservableObject*> objects, const std::function<void()>& change) {
    // One list is shared by the connections of every object, which is what makes the order between
    // two objects comparable. Only what is announced before `change` returns is kept; the end of
    // work still running then is not recorded.
    std::vector<QString> events;
    std::vector<QMetaObject::Connection> connections;
    for (ObservableObject* o : objects) {
        connections.push_back(QObject::connect(o, &ObservableObject::PropertyChanging,
                                               [&](const QString& n) { events.push_back("changing " + n); }));
        connections.push_back(QObject::connect(o, &ObservableObject::PropertyChanged,
                                               [&](const QString& n) { events.push_back("changed " + n); }));
    }
    change();
    // The slots hold a reference to the local list, so they must be gone before it is returned:
    // the objects outlive this call and may announce again.
    for (const auto& c : connections) QObject::disconnect(c);
    return events;
}

std::vector<QString> Record(ObservableObject& o, const std::function<void()>& change) { return Record({&o}, change); }

TEST(ViewerSortTest, ViewerChoicesSortByTheirKeys) {
    MainViewModel vm;
    // The tester follows the model's signals through each re-sort below and aborts the run if the
    // model contradicts itself.
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    FramePtr a = Light("/n/a.fits"), b = Light("/n/b.fits"), c = Light("/n/c.fits"), d = Light("/n/d.fits");
    a->ExpTime = "300";
    b->ExpTime = "60.5";
    c->ExpTime = "abc";
    a->DateObs = "2024-10-05T23:00:00";
    c->DateObs = "2024-10-05T21:00:00";
    a->Altitude = 40;
    b->Altitude = 10;
    Show(vm, {a, b, c, d});
    // Sets the table's own column first, so that the end of the test can see it come back when
    // viewer mode is left.
    vm.SetSort(MainViewModel::Fwhm, false);
    EXPECT_EQ(vm.ActiveSortIndex(), int(MainViewModel::Fwhm));

    vm.SetViewerMode(true);
    EXPECT_EQ(vm.ViewerSortIndex(), 0);
    EXPECT_EQ(vm.Sort(), int(MainViewModel::CaptureTime));
    EXPECT_EQ(vm.ActiveSortIndex(), -1);
    // Turning viewer mode on re-sorts by capture time; rows without one come last.
    EXPECT_EQ(ShownNames(vm), (std::vector<std::string>{"c.fits", "a.fits", "b.fits", "d.fits"}));

    struct Case {
        int Key;
        bool Descending;
        int ViewerIndex;  // after the call
        int Active;
        std::vector<std::string> Order;
    };
    // The cases build on each other and must stay in this order. The Verdict case expects the
    // index, order and ascending direction that the Exposure case left, because a key the viewer
    // does not offer changes nothing. The active index is -1 for a viewer choice such as Exposure
    // and the key itself for Altitude and Name.
    const Case cases[] = {
        {MainViewModel::Exposure, false, 4, -1, {"b.fits", "a.fits", "c.fits", "d.fits"}},  // 60.5, 300, then unparsable
        {MainViewModel::Verdict, true, 4, -1, {"b.fits", "a.fits", "c.fits", "d.fits"}},    // not a viewer choice
        {MainViewModel::Altitude, false, 5, MainViewModel::Altitude, {"b.fits", "a.fits", "c.fits", "d.fits"}},
        {MainViewModel::Name, true, 1, MainViewModel::Name, {"d.fits", "c.fits", "b.fits", "a.fits"}},
    };
    for (const Case& k : cases) {
        const int passes = vm.FilterPasses();
        vm.SetSort(k.Key, k.Descending);
        EXPECT_EQ(vm.ViewerSortIndex(), k.ViewerIndex) << "key " << k.Key;
        EXPECT_EQ(vm.ActiveSortIndex(), k.Active) << "key " << k.Key;
        EXPECT_EQ(ShownNames(vm), k.Order) << "key " << k.Key;
        // The counter runs on over the life of the model, so the difference is compared: one pass
        // for an accepted key, none for Verdict.
        EXPECT_EQ(vm.FilterPasses() - passes, k.Key == MainViewModel::Verdict ? 0 : 1) << "key " << k.Key;
    }
    // The table's own column is left alone by viewer sorts.
    EXPECT_EQ(vm.SortIndex(), int(MainViewModel::Fwhm));

    // Below 0 the index comes back to 0, and the table is filtered once.
    const int passes = vm.FilterPasses();
    // The last case left the index at 1, so coming back to 0 is a real change and costs one pass.
    vm.SetViewerSortIndex(-1);
    EXPECT_EQ(vm.ViewerSortIndex(), 0);
    EXPECT_EQ(vm.FilterPasses() - passes, 1);

    vm.SetViewerMode(false);
    EXPECT_EQ(vm.Sort(), int(MainViewModel::Fwhm));
    EXPECT_EQ(vm.ActiveSortIndex(), int(MainViewModel::Fwhm));
    EXPECT_EQ(vm.ViewerSortLabels().size(), 8);
    EXPECT_EQ(vm.ViewerSortLabels().at(4), QStringLiteral("Exposure"));
}

TEST(ThresholdTest, TrailPercentLimit) {
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    EXPECT_EQ(vm.TrailThreshold(), 0.15);
    EXPECT_EQ(vm.TrailPercentLimit(), 16);
    // 16.3 rounds to the 16 already shown, so the finer 0.15 is kept and not replaced by the
    // threshold that 16 stands for.
    vm.SetTrailPercentLimit(16.3);  // shows 16 already
    EXPECT_EQ(vm.TrailThreshold(), 0.15);
    vm.SetTrailPercentLimit(17);
    EXPECT_EQ(vm.TrailThreshold(), 0.1557);
    vm.SetTrailPercentLimit(16);
    // For an axis ratio r the threshold is (r² - 1) / (r² + 1), to four places: 1.16 gives 0.3456
    // / 2.3456 = 0.1473, and 1.17 gives 0.1557. The way back from 0.15 is √(1.15 / 0.85) = 1.163,
    // shown as 16. Going to 17 and back therefore ends at 0.1473, not at the starting 0.15.
    EXPECT_EQ(vm.TrailThreshold(), 0.1473);
    EXPECT_EQ(vm.TrailPercentLimit(), 16);
}

TEST(ThresholdTest, MaxFwhmTextAndUnit) {
    // Fixes the decimal sign for the texts compared below, whatever the machine's locale.
    const engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("off"));
    EXPECT_TRUE(vm.MaxFwhmInArcsec());
    vm.SetMaxFwhm(3.5);
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("3.5″"));
    // Switching the unit keeps the number: 3.5″ becomes 3.5 px without conversion. The two unit
    // properties are opposites, so setting one announces both, along with the text.
    const auto events = Record(vm, [&] { vm.SetMaxFwhmInArcsec(false); });
    EXPECT_TRUE(vm.MaxFwhmInPixels());
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("3.5 px"));
    const std::vector<QString> expected = {"changing MaxFwhmInPixels", "changing MaxFwhmText", "changing MaxFwhmInArcsec",
                                           "changed MaxFwhmInPixels",  "changed MaxFwhmText",  "changed MaxFwhmInArcsec"};
    EXPECT_EQ(events, expected);
    vm.SetMaxFwhm(-1);
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("off"));
}

TEST(ThresholdTest, EveryRealChangeRejudges) {
    MainViewModel vm;
    ScreeningRulesViewModel& rules = *vm.RulesModel();
    Show(vm, {Light("/n/a.fits"), Light("/n/b.fits")});
    struct Case {
        const char* Name;
        std::function<void()> Change;
        bool Rejudges;
    };
    // Order matters here too. The unit is first switched while no ceiling is set, where it cannot
    // alter a verdict, and again once the ceiling is 4, where it can.
    const Case cases[] = {
        {"trail", [&] { rules.SetTrailThreshold(0.2); }, true},
        {"trail again", [&] { rules.SetTrailThreshold(0.2); }, false},
        {"cloud", [&] { rules.SetCloudThreshold(0.3); }, true},
        {"altitude", [&] { rules.SetMinAltitude(30); }, true},
        {"halo", [&] { rules.SetHaloRatio(1.5); }, true},
        {"dimmer", [&] { rules.SetDimmerStarsPercent(25); }, true},
        {"unit without a ceiling", [&] { rules.SetMaxFwhmInPixels(true); }, false},
        {"ceiling", [&] { rules.SetMaxFwhm(4); }, true},
        {"unit with a ceiling", [&] { rules.SetMaxFwhmInPixels(false); }, true},
    };
    for (const Case& c : cases) {
        const auto events = Record({&vm, &rules}, c.Change);
        const bool rejudged = std::find(events.begin(), events.end(), QStringLiteral("changed IsRejudging")) != events.end();
        EXPECT_EQ(rejudged, c.Rejudges) << c.Name;
        // Waiting lets this re-judge finish, so its closing announcements cannot land in the next
        // case's list and count as a re-judge there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRejudging(); }, 10000)) << c.Name;
    }
    const engine::RuleSettings s = rules.CurrentSettings();
    EXPECT_EQ(s.TrailThreshold, 0.2);
    EXPECT_EQ(s.CloudThreshold, 0.3);
    EXPECT_EQ(s.MinAltitude, 30);
    EXPECT_EQ(s.HaloRatioLimit, 1.5);
    // The slider takes a percentage and the rules take a fraction, so 25 arrives as 0.25.
    EXPECT_EQ(s.DimmerStarsFraction, 0.25);
    EXPECT_EQ(s.MaxFwhm, 4);
    EXPECT_FALSE(s.MaxFwhmInPixels);
}

TEST(ThresholdTest, TrailPercentIsAnnouncedBeforeTheRejudge) {
    MainViewModel vm;
    ScreeningRulesViewModel& rules = *vm.RulesModel();
    Show(vm, {Light("/n/a.fits")});
    // From 0.15 to 0.1 the shown percentage really moves, from 16 to 11, so it has to be
    // announced.
    const auto events = Record({&vm, &rules}, [&] { rules.SetTrailThreshold(0.1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRejudging(); }, 10000));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], QStringLiteral("changing TrailThreshold"));
    EXPECT_EQ(events[1], QStringLiteral("changed TrailPercentLimit"));
    // The change by hand selects the Custom profile before the re-judge starts.
    const auto rejudging = std::find(events.begin(), events.end(), QStringLiteral("changing IsRejudging"));
    ASSERT_NE(rejudging, events.end());
    EXPECT_GT(rejudging - events.begin(), 1);
    // The threshold's own pair encloses everything else, so the re-judge has already started when
    // listeners hear that the threshold has changed.
    EXPECT_EQ(events.back(), QStringLiteral("changed TrailThreshold"));
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("changing TrailPercentLimit")), 0);
}

}  // namespace
}  // namespace halvora::app
