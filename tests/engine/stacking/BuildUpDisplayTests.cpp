// The build-up display: texts of a step, the close-up rectangle around the focus, the focus the
// user interface moves while the stacking worker reads it, and the accumulated rejection maps.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/stacking/BuildUpDisplay.h"

namespace halvora::engine::stacking {
namespace {

BuildUpStep Step(int added, int total, bool final = false) {
    BuildUpStep s;
    s.Added = added;
    s.Total = total;
    s.Final = final;
    s.SensorWidth = 6000;
    s.SensorHeight = 4000;
    s.CropWidth = 400;
    s.CropHeight = 300;
    return s;
}

TEST(BuildUpTest, TextsOfAStep) {
    EXPECT_EQ(BuildUpDisplay::Duration(89.6), "90 s");
    EXPECT_EQ(BuildUpDisplay::Duration(90), "2 min");
    EXPECT_EQ(BuildUpDisplay::Duration(3725), "1 h 02 min");
    EXPECT_EQ(BuildUpDisplay::Duration(3599), "60 min");
    EXPECT_EQ(BuildUpDisplay::DescribeStep(Step(3, 40)), "Frame 3 / 40");
    EXPECT_EQ(BuildUpDisplay::DescribeStep(Step(40, 40, true)), "Finished  \u00B7  40 frames, outliers left out");
    BuildUpStep s = Step(3, 40);
    s.Noise = 10;
    s.SingleNoise = 30;
    s.IdealNoise = 9.04;
    EXPECT_EQ(BuildUpDisplay::CleanerTip(s), "Noise 10.0 ADU, against 30.0 in one frame - 3.0x less. The best these "
                                             "frames could give, by their weights: 9.0.");
}

TEST(BuildUpTest, FocusAndCropRectangle) {
    BuildUpDisplay display;
    EXPECT_FALSE(display.SetFocus(0.5, 0.5).has_value());  // no step yet
    display.AddStep(Step(1, 10));
    const auto marker = display.SetFocus(1.0, 0.0);
    EXPECT_EQ(display.Focus()->X(), 5999);
    EXPECT_EQ(display.Focus()->Y(), 0);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, (CropMarkerRect{5600 / 6000.0, 0, 1, 300 / 4000.0}));
    const auto middle = display.CropToMiddle();
    EXPECT_EQ(display.Focus()->X(), -1);
    EXPECT_EQ(*middle, (CropMarkerRect{2800 / 6000.0, 1850 / 4000.0, 3200 / 6000.0, 2150 / 4000.0}));

    // Any focus coordinate below 0 stands for the middle of the sensor, as the stacker takes it.
    struct Case {
        int32_t x, y;
        int32_t cornerX, cornerY;
    };
    for (const Case& c : std::vector<Case>{{-1, -1, 2800, 1850}, {-5, -300, 2800, 1850}, {-2, 0, 2800, 0},
                                           {100, -9, 0, 1850}, {5999, 3999, 5600, 3700}}) {
        const FocusBox box = BuildUpDisplay::FocusRect(Step(1, 10), BuildUpFocus(c.x, c.y));
        EXPECT_EQ(box.X, c.cornerX) << c.x << "," << c.y;
        EXPECT_EQ(box.Y, c.cornerY) << c.x << "," << c.y;
    }

    BuildUpStep wide = Step(1, 10);
    wide.CropWidth = 6000;
    EXPECT_EQ(BuildUpDisplay::FocusRect(wide, BuildUpFocus()).X, 0);
    wide.CropWidth = 7000;  // larger than the sensor: pinned to the corner
    EXPECT_EQ(BuildUpDisplay::FocusRect(wide, BuildUpFocus(100, 100)).X, 0);
    const double nan = std::nan("");
    EXPECT_EQ((CropMarkerRect{nan, 0, 1, 1}), (CropMarkerRect{nan, 0, 1, 1}));
    EXPECT_NE((CropMarkerRect{0.1, 0, 1, 1}), (CropMarkerRect{0.2, 0, 1, 1}));
}

// The UI thread moves the focus while the stacking worker reads it for its next crops.
TEST(BuildUpTest, FocusWrittenOnOneThreadIsReadWholeOnAnother) {
    BuildUpDisplay display;
    display.AddStep(Step(1, 10));
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread worker([&, focus = display.Focus()] {
        while (!done.load()) {
            const int x = focus->X(), y = focus->Y();
            if (x < -1 || x > 5999 || y < -1 || y > 3999) badReads.fetch_add(1);
            const auto box = BuildUpDisplay::FocusRect(Step(1, 10), *focus);
            if (box.X < 0 || box.X > 5600) badReads.fetch_add(1);
        }
    });
    for (int i = 0; i <= 2000; ++i) {
        if (i % 7 == 0) display.CropToMiddle();
        else display.SetFocus(i / 2000.0, 1.0 - i / 2000.0);
    }
    done = true;
    worker.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(display.Focus()->X(), 5999);
}

BuildUpRejection Rejection(int cells, int bin, int64_t rejected, int cropX) {
    BuildUpRejection r;
    r.FramePath = "/d/light_7.fits";
    r.Map.assign(size_t(cells), 0);
    r.Map[3] = 50;  // far above mean + 4·√mean + 2
    r.Map[4] = 1;   // noise
    r.Bin = bin;
    r.Rejected = rejected;
    r.CropX = cropX;
    r.CropWidth = 4;
    r.CropHeight = 3;
    r.CropMap.assign(12, 0);
    r.CropMap[0] = r.CropMap[1] = 1;  // two neighbours: kept
    r.CropMap[11] = 1;                // alone: dropped
    return r;
}

TEST(BuildUpTest, RejectionsAccumulateUntilTheCropMoves) {
    BuildUpDisplay display;
    display.AddStep(Step(1, 10));
    EXPECT_EQ(display.AddRejection(Rejection(1000, 2, 40, 0)), "1.00 % left out");  // 40 of 1 000 × 2 × 2
    EXPECT_EQ(display.RejectionTip(), "light_7.fits: 40 values left out (1.00 %).");
    EXPECT_EQ((*display.RejectionMap())[3], 50);
    EXPECT_EQ((*display.RejectionMap())[4], 0);
    EXPECT_EQ((*display.CropRejections())[0], 1);
    EXPECT_EQ((*display.CropRejections())[11], 0);

    display.AddRejection(Rejection(1000, 2, 12345, 0));
    EXPECT_EQ((*display.RejectionMap())[3], 100);
    EXPECT_EQ(display.RejectionTip(), "light_7.fits: 12,345 values left out (308.63 %).");
    BuildUpRejection moved = Rejection(1000, 2, 1, 8);
    moved.CropMap.assign(12, 0);
    display.AddRejection(moved);
    EXPECT_EQ((*display.CropRejections())[0], 0);  // a new crop map for the moved rectangle
    EXPECT_EQ((*display.RejectionMap())[3], 150);

    // A colour stack divides by its channels too.
    BuildUpStep colour = Step(2, 10);
    colour.Channels = 3;
    display.AddStep(colour);
    EXPECT_EQ(display.AddRejection(Rejection(1000, 1, 30, 0)), "1.00 % left out");
    display.Clear();
    EXPECT_EQ(display.RejectionMap(), nullptr);
    EXPECT_EQ(display.Focus()->X(), -1);
}

// A tally made on the stacking worker and adopted by the display is the tally the display makes
// itself, report by report; no tally changes once made, so a render may keep reading the old one.
TEST(BuildUpTest, TalliesMadeElsewhereMatchTheDisplaysOwnAndNeverChange) {
    const std::vector<BuildUpRejection> reports = {Rejection(1000, 2, 40, 0), Rejection(1000, 2, 12345, 0),
                                                   Rejection(1000, 2, 7, 8), Rejection(500, 2, 3, 8)};
    BuildUpDisplay own, adopting;
    own.AddStep(Step(1, 10));
    adopting.AddStep(Step(1, 10));
    RejectionTally running;
    for (const auto& report : reports) {
        const RejectionTally before = running;
        const std::vector<int32_t> mapBefore = before.Map ? *before.Map : std::vector<int32_t>{};
        const std::vector<uint8_t> cropBefore = before.CropMap ? *before.CropMap : std::vector<uint8_t>{};
        running = RejectionTally::Next(running, report, adopting.Channels());
        EXPECT_EQ(adopting.AdoptRejections(running), own.AddRejection(report));
        // Adopted, not copied.
        EXPECT_EQ(adopting.RejectionMap().get(), running.Map.get());
        EXPECT_EQ(*adopting.RejectionMap(), *own.RejectionMap());
        EXPECT_EQ(*adopting.CropRejections(), *own.CropRejections());
        EXPECT_EQ(adopting.RejectionCrop(), own.RejectionCrop());
        EXPECT_EQ(adopting.RejectionTip(), own.RejectionTip());
        EXPECT_EQ(*adopting.LastRejection(), *own.LastRejection());
        EXPECT_EQ(*adopting.LastRejection(), BuildUpDisplay::Significant(report));
        // The previous tally is as it was.
        if (before.Map) {
            EXPECT_NE(before.Map.get(), running.Map.get());
            EXPECT_EQ(*before.Map, mapBefore);
            EXPECT_EQ(*before.CropMap, cropBefore);
        }
    }
    // Sums by hand: cell 3 carries 50 in each of the three reports of 1000 cells; the fourth report
    // (500 cells) starts a new map.
    const RejectionTally threeOf1000 = RejectionTally::Next(
        RejectionTally::Next(RejectionTally::Next({}, reports[0], 1), reports[1], 1), reports[2], 1);
    EXPECT_EQ((*threeOf1000.Map)[3], 150);
    EXPECT_EQ((*threeOf1000.Map)[4], 0);
    EXPECT_EQ(running.Map->size(), 500u);
    EXPECT_EQ((*running.Map)[3], 50);
    EXPECT_EQ(running.Detail(), "0.15 % left out");  // 3 of 500 × 2 × 2
}

// Map arrays given up by old tallies are used again for new ones: what they held never leaks in.
TEST(BuildUpTest, RecycledMapsStartFromTheirOwnReport) {
    BuildUpRejection heavy = Rejection(1000, 2, 40, 0);
    for (size_t i = 0; i < heavy.Map.size(); ++i) heavy.Map[i] = i % 2 ? 0 : 1000;  // even cells significant
    {
        RejectionTally dropped;
        for (int i = 0; i < 6; ++i) dropped = RejectionTally::Next(dropped, heavy, 1);
        EXPECT_EQ((*dropped.Map)[0], 6000);
    }
    const RejectionTally fresh = RejectionTally::Next({}, Rejection(1000, 2, 40, 0), 1);
    std::vector<int32_t> expected(1000, 0);
    expected[3] = 50;
    EXPECT_EQ(*fresh.Map, expected);
    EXPECT_EQ(fresh.Last->Map, expected);
}

// A render holds its step while the display moves on: cleared, replaced or grown, the step it
// holds stays whole and the same.
TEST(BuildUpTest, AStepHeldByARenderOutlivesTheList) {
    BuildUpDisplay display;
    BuildUpStep first = Step(1, 3);
    first.Preview.assign(64, Half(7.0f));
    display.AddStep(first);
    auto second = std::make_shared<const BuildUpStep>(Step(2, 3));
    display.AddStep(second);
    EXPECT_EQ(display.SharedStep(1).get(), second.get());  // shared, not copied
    EXPECT_EQ(&display.Steps()[1], second.get());

    const std::shared_ptr<const BuildUpStep> held = display.SharedStep(0);
    for (int i = 3; i < 40; ++i) display.AddStep(Step(i, 40));
    display.ReplaceStep(0, Step(1, 3, true));
    EXPECT_TRUE(display.Steps()[0].Final);
    EXPECT_EQ(*held, first);
    display.Clear();
    EXPECT_TRUE(display.Steps().empty());
    EXPECT_EQ(*held, first);

    // The list reads like a vector, in arrival order.
    for (int i = 1; i <= 3; ++i) display.AddStep(Step(i, 3, i == 3));
    std::vector<int> added;
    for (const BuildUpStep& step : display.Steps()) added.push_back(step.Added);
    EXPECT_EQ(added, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(display.Steps().size(), 3u);
    EXPECT_EQ(display.Steps().front().Added, 1);
    EXPECT_TRUE(display.Steps().back().Final);
    EXPECT_THROW((void)display.Steps().at(3), std::out_of_range);
}


}  // namespace
}  // namespace halvora::engine::stacking
