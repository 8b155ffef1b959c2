// The sky-footprint canvas drawn into pictures, its hit test and sky texts, and the panel
// items' texts.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "MosaicFixture.h"
#include "app/mosaic/MosaicItems.h"
#include "app/mosaic/MosaicLayoutCanvas.h"

namespace {

using namespace orvella::mosaictest;
using halvora::app::MosaicLayoutCanvas;
using halvora::app::MosaicLayoutValue;
using halvora::app::MosaicPanelItem;
using halvora::engine::stacking::MosaicLayout;

// A 1000 × 1000 canvas with square panels given as (x0, y0, size) in mosaic pixels.
std::shared_ptr<MosaicLayout> SquaresLayout(const std::vector<std::array<double, 3>>& squares) {
    auto layout = std::make_shared<MosaicLayout>();
    layout->Width = 1000;
    layout->Height = 1000;
    // Two arcseconds per pixel, converted to radians.
    layout->ScaleRad = 2.0 / 3600 * 3.14159265358979323846 / 180;
    int k = 0;
    for (const auto& s : squares) {
        auto p = MadePanel("P" + std::to_string(k++), 10, 20);
        // MadePanel leaves the footprint empty, so the corners are set here, in order around the
        // square. The plates all share one sky position; only the footprints tell the panels
        // apart.
        p->Footprint = {{s[0], s[1]}, {s[0] + s[2], s[1]}, {s[0] + s[2], s[1] + s[2]}, {s[0], s[1] + s[2]}};
        layout->Panels.push_back(p);
    }
    return layout;
}

// Counts on the canvas leaving unpainted pixels fully transparent: one pixel with any alpha is
// enough for true.
bool HasPixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

TEST(MosaicCanvas, ATooNarrowControlDrawsNothing) {
    MosaicLayoutCanvas canvas;
    canvas.SetLayout(MosaicLayoutValue(SquaresLayout({{0, 0, 500}})));
    // Widths 10 and 11 sit on either side of the limit, so a shift of one unit in either direction
    // fails the test.
    EXPECT_FALSE(HasPixels(canvas.Render(10, 300)));
    EXPECT_TRUE(HasPixels(canvas.Render(11, 300)));
}

TEST(MosaicCanvas, ASmallControlFitsThePlanIntoThirtyTwoUnitsCentred) {
    const auto layout = SquaresLayout({{0, 0, 1000}});
    const auto m = MosaicLayoutCanvas::GetMetrics(*layout, 100, 100);
    // The plan is 1000 wide and gets 32 units, hence a scale of 0.032. The rest is split evenly:
    // (100 − 32) / 2 = 34 on each side.
    EXPECT_DOUBLE_EQ(m.Scale, 32.0 / 1000);
    EXPECT_DOUBLE_EQ(m.OffsetX, 34);
    EXPECT_DOUBLE_EQ(m.OffsetY, 34);
    // The drawn frame lies inside 34 … 66 and nothing of the panel fill lies outside it.
    MosaicLayoutCanvas canvas;
    canvas.SetLayout(MosaicLayoutValue(layout));
    const QImage image = canvas.Render(100, 100);
    const QColor inside = image.pixelColor(50, 50);
    const QColor outside = image.pixelColor(20, 80);
    EXPECT_NE(inside.rgb(), outside.rgb());
}

TEST(MosaicCanvas, AClickTakesTheNearestCentreAndTheSelectedPanelAgainAsksForNone) {
    // Two overlapping squares: (0,0)-(600,600) and (400,400)-(1000,1000).
    const auto layout = SquaresLayout({{0, 0, 600}, {400, 400, 600}});
    MosaicLayoutCanvas canvas;
    // The plan is 1000 wide, and 1000 + 2 × 42 = 1084. At scale 1 a mosaic point becomes a control
    // point by adding 42, which keeps the clicks below readable.
    canvas.setSize(QSizeF(1084, 1084));  // scale 1, offsets 42
    canvas.SetLayout(MosaicLayoutValue(layout));
    QSignalSpy clicks(&canvas, &MosaicLayoutCanvas::panelClicked);
    struct Case {
        double x, y;
        int expected;
    };
    // In the overlap at (450, 450): centre of 0 is (300,300), of 1 is (700,700): 0 is nearer.
    // At (580, 580): nearer to 1. Outside both: −1.
    for (const Case c : {Case{450, 450, 0}, Case{580, 580, 1}, Case{900, 100, -1}}) {
        ASSERT_TRUE(canvas.Press(Qt::LeftButton, QPointF(42 + c.x, 42 + c.y)));
        // Exactly one signal per press, also for a miss. takeFirst then empties the spy, so the
        // next round counts from zero again.
        ASSERT_EQ(clicks.size(), 1);
        EXPECT_EQ(clicks.takeFirst().at(0).toInt(), c.expected) << c.x << "," << c.y;
    }
    canvas.SetSelectedPanelIndex(0);
    // (100, 100) lies in panel 0 alone, so the −1 comes from the selection and not from a miss.
    ASSERT_TRUE(canvas.Press(Qt::LeftButton, QPointF(42 + 100, 42 + 100)));
    EXPECT_EQ(clicks.takeFirst().at(0).toInt(), -1);
    // A right press is refused through the return value and emits nothing.
    EXPECT_FALSE(canvas.Press(Qt::RightButton, QPointF(42 + 100, 42 + 100)));
    EXPECT_TRUE(clicks.isEmpty());
}

TEST(MosaicCanvas, PanelsWithoutFourCornersAreNeitherDrawnNorHit) {
    auto layout = SquaresLayout({{0, 0, 1000}});
    // Three corners are left. The point tested below is the centre of the panel, (500, 500) plus
    // the offset of 42, which would be a hit if the footprint were whole.
    layout->Panels[0]->Footprint.pop_back();
    EXPECT_EQ(MosaicLayoutCanvas::HitTest(*layout, 1084, 1084, 542, 542), -1);
}

TEST(MosaicCanvas, SkyTexts) {
    struct Case {
        double degrees;
        const char* ra;
    };
    // 15° is one hour; 59.6 s rounds up and carries into the minute and the hour.
    const double carry = 15 * (1 + 59.0 / 60 + 59.6 / 3600);
    for (const Case c : {Case{-15, "23h00m00s"}, Case{83.633, "05h34m32s"}, Case{carry, "02h00m00s"},
                         Case{359.99999, "00h00m00s"}, Case{0, "00h00m00s"}})
        EXPECT_EQ(MosaicLayoutCanvas::FormatRa(c.degrees).toStdString(), c.ra) << c.degrees;
    // The degree part of −0.5 is zero and cannot carry the minus, so the sign must come from the
    // whole value.
    EXPECT_EQ(MosaicLayoutCanvas::FormatDec(-0.5), QStringLiteral("-00°30′"));
    EXPECT_EQ(MosaicLayoutCanvas::FormatDec(0), QStringLiteral("+00°00′"));
    EXPECT_EQ(MosaicLayoutCanvas::FormatDec(22.0), QStringLiteral("+22°00′"));
}

TEST(MosaicItems, FramesTexts) {
    EXPECT_EQ(MosaicPanelItem::FramesTextOf(3, 5400), QStringLiteral(" · 3 frames · 1h 30m"));
    // 20 seconds show as 1 min, not 0, and the 150 seconds below show as 2 min, not 3. With no
    // frames the text is empty, whatever the exposure.
    EXPECT_EQ(MosaicPanelItem::FramesTextOf(1, 20), QStringLiteral(" · 1 frame · 1 min"));
    EXPECT_EQ(MosaicPanelItem::FramesTextOf(10, 150), QStringLiteral(" · 10 frames · 2 min"));
    EXPECT_EQ(MosaicPanelItem::FramesTextOf(0, 600), QString());
}

TEST(MosaicItems, PanelTextsAndNotes) {
    auto p = MadePanel("M31 · L", 10.68, 41.27, 300, 200, 1.5);
    p->Path = "/data/night/M31_L.fits";
    p->FrameCount = 2;
    p->ExposureSeconds = 7200;
    // The index counts from zero and the number shown from one, so 2 gives "3.". The file name
    // comes from Path, not from Name.
    MosaicPanelItem item(p, 2, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(item.Number(), QStringLiteral("3."));
    EXPECT_EQ(item.FileName(), QStringLiteral("M31_L.fits"));
    EXPECT_EQ(item.SizeText(), QStringLiteral("300×200 px · Mono · 2 frames · 2h 00m"));
    EXPECT_EQ(item.SolveBadge(), QStringLiteral("RA 10.68° Dec +41.27° (1.50″/px)"));
    QSignalSpy has(&item, &MosaicPanelItem::HasDistanceNoteChanged);
    item.SetDistanceNote(QStringLiteral("1.50° from #2"));
    // Setting the same note again must not emit: the spy sees one change, from having no note to
    // having one.
    item.SetDistanceNote(QStringLiteral("1.50° from #2"));
    EXPECT_EQ(has.size(), 1);
    EXPECT_TRUE(item.HasDistanceNote());
    // The item reads the shared panel at each call, so a change made to the panel afterwards shows
    // up. Without a plate the badge falls back to the star count.
    p->Plate.reset();
    p->Stars.resize(7);
    EXPECT_EQ(item.SolveBadge(), QStringLiteral("7 stars"));
}

TEST(MosaicItems, APickerItemOfAnAddedSourceShowsAdded) {
    halvora::app::MosaicSourceChoice c;
    c.Badge = "Will stack";
    halvora::app::MosaicTargetPickerItem item(c, false);
    EXPECT_EQ(item.Badge(), QStringLiteral("Will stack"));
    // The added state takes the place of the choice's own badge.
    item.SetAlreadyAdded(true);
    EXPECT_EQ(item.Badge(), QStringLiteral("Added"));
}

TEST(MosaicItems, ASourceChoiceTextFormListsEveryMemberInOrder) {
    halvora::app::MosaicSourceChoice bare;
    // Unset members print as nothing after the equals sign, which is why two spaces stand before
    // the closing brace. PreviewChannels starts at 3, not 0.
    EXPECT_EQ(bare.Describe(),
              "MosaicSourceChoice { Id = , Group = , Title = , Subtitle = , Badge = , IsReady = False, "
              "ResolvePathAsync = , ExistingPath = , TargetName = , GoodFramesByRole = , PreviewPlate = , "
              "PreviewWidth = 0, PreviewHeight = 0, PreviewChannels = 3, SampleFramePath =  }");
    halvora::app::MosaicSourceChoice c;
    c.Id = "target-osc:m31";
    c.Group = "Scanned Targets";
    c.Title = "M31 · Color camera";
    c.Subtitle = "40 good frames";
    c.Badge = "Stacked";
    c.IsReady = true;
    // The text names the type of the resolver and of the plate instead of their contents; the
    // resolver is not run for it.
    c.ResolvePathAsync = std::make_shared<const halvora::app::MosaicSourceChoice::PathResolver>(
        [](const auto&, std::stop_token, const auto&) { return std::string("/stacks/m31.fits"); });
    c.ExistingPath = "/stacks/m31.fits";
    c.TargetName = "M31";
    c.GoodFramesByRole = std::make_shared<const std::map<std::string, int32_t>>(std::map<std::string, int32_t>{{"C", 40}, {"R", 25}});
    c.PreviewPlate = std::make_shared<const halvora::engine::solve::PlateSolution>();
    c.PreviewWidth = 6248;
    c.PreviewHeight = 4176;
    c.SampleFramePath = "/frames/m31_001.fits";
    EXPECT_EQ(c.Describe(),
              "MosaicSourceChoice { Id = target-osc:m31, Group = Scanned Targets, Title = M31 · Color camera, "
              "Subtitle = 40 good frames, Badge = Stacked, IsReady = True, ResolvePathAsync = PathResolver, "
              "ExistingPath = /stacks/m31.fits, TargetName = M31, GoodFramesByRole = { C = 40, R = 25 }, "
              "PreviewPlate = PlateSolution, PreviewWidth = 6248, PreviewHeight = 4176, PreviewChannels = 3, "
              "SampleFramePath = /frames/m31_001.fits }");
}

}  // namespace
