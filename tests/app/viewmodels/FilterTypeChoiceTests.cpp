// What the workflow masters window's choices keep: the frame set of each row in the settings and
// the filter type of a colour camera's targets in the scan store (read back through a store opened
// afresh on the same database), and whether sessions hold a colour camera's frames at all.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/FilterTypeStore.h"
#include "stores/ScanCache.h"
#include "app/stacking/ColourPictures.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingSession.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using Pairs = std::vector<std::pair<std::string, std::string>>;

FilterTypeChoice Row(int type, int original, bool needs, Pairs pairs) {
    FilterTypeChoice row;
    row.HasTypeChoice = true;
    row.TypeIndex = type;
    row.OriginalTypeIndex = original;
    row.NeedsType = needs;
    row.TargetFilters = std::move(pairs);
    return row;
}

TEST(FilterTypeChoiceTest, PairsOfARow) {
    struct Case {
        FilterTypeChoice Row;
        std::vector<std::string> Joined;
        Pairs Expected;
    };
    FilterTypeChoice mono = Row(1, 0, true, {{"M31", "Duo"}});
    mono.HasTypeChoice = false;
    const std::vector<Case> cases = {
        // Left as it was with every filter known: nothing written.
        {Row(1, 1, false, {{"M31", "Duo"}}), {}, {}},
        // Left as it was, but a filter had no type yet.
        {Row(0, 0, true, {{"M31", "Duo"}}), {}, {{"M31", "Duo"}}},
        // Changed: its own pairs, then each joined target's base name per filter, no repeats.
        {Row(2, 1, false, {{"M31", "Duo"}, {"M31", "Tri"}}),
         {"M31_panel_2", "M 33"},
         {{"M31", "Duo"}, {"M31", "Tri"}, {"M 33", "Duo"}, {"M 33", "Tri"}}},
        // A mono stack has no type to remember.
        {mono, {"M 33"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FilterTypePairs(c.Row, c.Joined), c.Expected);
}

TEST(FilterTypeChoiceTest, FrameSetsGoToTheSettingsAndTypesToTheScanStore) {
    Scratch dir;
    MainViewModel vm;
    vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
    ASSERT_NE(vm.FilterTypes(), nullptr);
    int saves = 0;
    vm.Stacking().SaveSettings = [&saves] { ++saves; };

    FilterTypeChoice changed = Row(int(CameraFilterType::SiiOiii), 0, false, {{"NGC 7000", "Duo"}});
    changed.Key = "NGC 7000|Duo";
    changed.FrameSetIndex = 1;
    FilterTypeChoice same = Row(0, 0, false, {{"NGC 7000", "UVIR"}});
    same.Key = "NGC 7000|UVIR";
    vm.RememberFilterTypes({changed, same}, {"NGC 7000_panel_1", "IC 5070"});

    EXPECT_EQ(saves, 1);
    const int32_t* kept = AppSettings::Current().WorkflowFrameSets.Find("NGC 7000|Duo");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, 1);
    ASSERT_NE(AppSettings::Current().WorkflowFrameSets.Find("NGC 7000|UVIR"), nullptr);

    FilterTypeStore reread(vm.Cache()->DatabasePath());
    EXPECT_EQ(reread.Get("NGC 7000", "Duo"), CameraFilterType::SiiOiii);
    EXPECT_EQ(reread.Get("IC 5070", "Duo"), CameraFilterType::SiiOiii);
    EXPECT_FALSE(reread.Get("NGC 7000", "UVIR").has_value()) << "an unchanged row writes nothing";
}

TEST(FilterTypeChoiceTest, WithoutAScanStoreOnlyTheFrameSetsAreKept) {
    MainViewModel vm;
    int saves = 0;
    vm.Stacking().SaveSettings = [&saves] { ++saves; };
    FilterTypeChoice row = Row(1, 0, false, {{"M 42", "Duo"}});
    row.Key = "M 42|Duo";
    row.FrameSetIndex = 0;
    vm.RememberFilterTypes({row}, {});
    EXPECT_EQ(saves, 1);
    ASSERT_NE(AppSettings::Current().WorkflowFrameSets.Find("M 42|Duo"), nullptr);
    EXPECT_EQ(vm.FilterTypes(), nullptr);
}

TEST(FilterTypeChoiceTest, CameraFramesAreThoseOfAColourCamera) {
    const auto sessionOf = [](const std::string& filter, int bin) {
        auto s = Session("k" + filter, QStringLiteral("M 31"), filter, "2024-10-05");
        for (int i = 0; i < 3; ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = "/n/" + filter + std::to_string(i) + ".fits";
            r->Measured = true;
            r->AnalysisBin = bin;
            r->Filter = filter;
            r->Verdict = "good";
            auto row = std::make_shared<FrameRow>(r);
            row->SetSession(s);
            s->Frames.push_back(row);
        }
        return s;
    };
    const FilterTypeRules rules;
    EXPECT_FALSE(HasCameraFrames({sessionOf("Ha", 1), sessionOf("OIII", 1)}, rules)) << "mono filters";
    EXPECT_TRUE(HasCameraFrames({sessionOf("OIII", 1), sessionOf("Ha", 2)}, rules)) << "a colour camera's line filter";
    EXPECT_TRUE(HasCameraFrames({sessionOf("UVIR", 2)}, rules)) << "a colour camera's broadband";
    EXPECT_FALSE(HasCameraFrames({}, rules));
}

}  // namespace
}  // namespace halvora::app
