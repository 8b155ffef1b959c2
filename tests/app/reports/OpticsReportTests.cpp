// Optics notes and field drawings.
#include <cmath>

#include <gtest/gtest.h>

#include "ReportTestRows.h"
#include "reports/OpticsReport.h"
#include "reports/ReportPaint.h"
#include "shell/NightVision.h"

using namespace halvora::app::report;
using halvora::app::Palette;
using halvora::engine::FieldOptics;
using reports_test::MakeRow;

namespace {

// Lets the cases give stretch in percent, the unit of the limits they probe, while FieldOptics
// stores ellipticity.
double Ellipticity(double percent) { return halvora::engine::Elongation::Ellipticity(percent); }

// Notes come in a fixed order, tilt first. The blocks build on each other: the tilt stays
// confirmed until the fresh "even" field at the end.
TEST(OpticsReport, NoteOrder) {
    FieldOptics tilted;
    tilted.Tilt = 0.12;
    tilted.TiltAngle = 135;
    tilted.TiltConfirmed = true;
    tilted.CenterEllip = Ellipticity(3);
    auto notes = OpticsReport::Describe(tilted);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Title, "Tilt");
    EXPECT_EQ(notes[0].Brush, Palette::Warn());
    const std::string start = "Stars towards the " + halvora::engine::FieldMapper::Side(135) + " are 12% larger than on the opposite side, ";
    // The text is printed on failure, since a failed prefix search alone shows only a position.
    EXPECT_EQ(notes[0].Text.rfind(start, 0), 0u) << notes[0].Text;

    tilted.CenterEllip = Ellipticity(6);
    notes = OpticsReport::Describe(tilted);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].Title, "Same stretch everywhere");
    EXPECT_EQ(notes[1].Brush, OpticsReport::NeutralBrush());

    // Confirmed radial stretch replaces the note about an even stretch, so three titles are
    // expected and not four, although the centre is still at 6%.
    FieldOptics all = tilted;
    all.Edges = -0.14;
    all.EdgesConfirmed = true;
    all.Radial = 0.08;
    all.RadialConfirmed = true;
    notes = OpticsReport::Describe(all);
    std::vector<std::string> titles;
    for (const auto& n : notes) titles.push_back(n.Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Tilt", "Soft centre", "Stretched corners"}));

    // With nothing confirmed and a round centre a single good note remains. The negative tilt is
    // shown as 0%, the edges by their size.
    FieldOptics even;
    even.Tilt = -0.02;
    even.Edges = -0.04;
    even.CenterEllip = Ellipticity(3);
    notes = OpticsReport::Describe(even);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Title, "Even field");
    EXPECT_EQ(notes[0].Brush, Palette::Good());
    EXPECT_EQ(notes[0].Text.rfind("No tilt (opposite sides within 0%), the corners within 4% of the centre, ", 0), 0u);
}

// A radial value of 0.005 is small enough to read "round". The tilt gets its side only in the
// second case, at 12%, where the angle is set too.
TEST(OpticsReport, NightRowTexts) {
    OpticsNight night{"2024-03-14", {}, 12, true};
    night.Optics.Tilt = 0.02;
    night.Optics.Radial = 0.005;
    night.Optics.Edges = -0.11;
    EXPECT_EQ(night.TiltText(), "2%");
    EXPECT_EQ(night.CornersText(), "round");
    EXPECT_EQ(night.EdgesText(), "−11%");
    EXPECT_EQ(night.NightText(), "14/15 Mar 2024");
    EXPECT_EQ(night.Weight(), 600);
    night.Optics.Tilt = 0.12;
    night.Optics.TiltAngle = 135;
    EXPECT_EQ(night.TiltText(), "12% " + halvora::engine::FieldMapper::Side(135));
}

// The row has a star size but no shape map, so it is not usable and Build has nothing to report
// from, even with an item in the list.
TEST(OpticsReport, NothingUsableGivesNone) {
    auto row = MakeRow({.FwhmPx = 3.0});
    const OpticsItem item{row->Result, "2024-03-14", true, true};
    EXPECT_FALSE(OpticsReport::Build(*row->Result, "2024-03-14", std::span(&item, 1)));
    EXPECT_FALSE(OpticsReport::Usable(*row->Result));  // no field shape map
}

// Blue moves by only 2 steps, from 0x3F to 0x41, so its half way point is 0x3F + 1. Below the
// scale the colour is the fixed blue probed at 0.5.
TEST(FwhmMapView, ColourHalfWayAndEnds) {
    // 1.075 is half way from #26313F to #E3B341, channel by channel, truncated.
    EXPECT_EQ(FwhmMapView::Colour(1.075), QColor(0x26 + (0xE3 - 0x26) / 2, 0x31 + (0xB3 - 0x31) / 2, 0x3F + 1, 255));
    EXPECT_EQ(FwhmMapView::Colour(0.5), QColor(0x3A, 0x8F, 0xD6));
    EXPECT_EQ(FwhmMapView::Colour(1.3), Palette::Bad());
    EXPECT_EQ(FwhmMapView::Colour(2.0), Palette::Bad());
    halvora::engine::FwhmMap map;
    map.Cols = 6;
    map.Rows = 4;
    EXPECT_EQ(FwhmMapView::HeightFor(240, &map), 160);
    EXPECT_EQ(FwhmMapView::HeightFor(240, nullptr), 158);
}

// 1.9% and 17% were picked for the two ends: just under the limit for a stick, and enough for one
// of full length. E1 above zero with E2 at zero points the stick along x.
TEST(FieldSticks, DotBelowTwoPercentStickAbove) {
    FieldOptics optics;
    optics.E1.assign(9, 0.0);
    optics.E2.assign(9, 0.0);
    optics.E1[0] = Ellipticity(1.9);  // a dot
    optics.E1[4] = Ellipticity(17);   // a full-length horizontal stick
    QImage image(300, 300, QImage::Format_ARGB32);
    // QImage does not clear its memory, and the alpha checks need untouched pixels at 0.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        FieldSticks::Paint(painter, QSizeF(300, 300), &optics);
    }
    // Centre ninth: half-length 0.42 × 100 = 42 px either side of x 150.
    EXPECT_GT(image.pixelColor(150 + 40, 150).alpha(), 200);
    EXPECT_EQ(image.pixelColor(150 + 48, 150).alpha(), 0);
    // Top-left ninth: a dot of diameter 6.4 only.
    EXPECT_GT(image.pixelColor(50, 50).alpha(), 200);
    // The dot's radius is 3.2 px, so 8 px from its centre must be empty; even a short stick
    // reaching that far would show.
    EXPECT_EQ(image.pixelColor(50 + 8, 50).alpha(), 0);
}

// 200 frames of one night, 144 s apart from 20:00, and 40 of the next night.
}  // namespace

#include "reports/ReportItems.h"

namespace {

// An item without optics starts from the default width of 240. After that the height follows both
// the map's 6 × 4 shape and later changes of the width, rounded to whole pixels.
TEST(FwhmMapView, HeightFollowsTheMap) {
    auto optics = std::make_shared<OpticsReport>();
    optics->Optics.Map.Cols = 6;
    optics->Optics.Map.Rows = 4;
    OpticsView view(optics);
    FwhmMapViewItem item;
    EXPECT_NEAR(item.implicitHeight(), 158, 0.01);  // no map: 0.66 of 240
    item.setWidth(300);
    item.SetOptics(&view);
    EXPECT_NEAR(item.implicitHeight(), 200, 0.01);
    item.setWidth(301);
    EXPECT_NEAR(item.implicitHeight(), 201, 0.01);  // 200.67 rounded
}

}  // namespace
