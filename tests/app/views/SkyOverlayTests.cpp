// The sky overlay painted into pictures: the frame-to-screen scale, how many marks a density
// shows, object marks by size, label placement, the horizon fade, the compass, redraw rules and
// night vision. Positions in the expectations come from the drawing rules (frame pixels with y
// upward, half-pixel centres), never from earlier output.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/NightVision.h"
#include "views/SkyOverlay.h"
#include "views/TextDrawing.h"
#include "ViewsTestSupport.h"

namespace halvora::app::views {
namespace {

using engine::catalog::DsoMark;
using engine::catalog::GridLine;
using engine::catalog::StarMark;
using namespace testing;

DsoMark Object(double x, double y, double sizePx, std::vector<engine::catalog::PixelPoint> outline = {}) {
    DsoMark o;
    o.Label = "NGC " + std::to_string(static_cast<int>(x));
    o.Detail = "G";
    o.X = x;
    o.Y = y;
    o.SizePx = sizePx;
    o.Outline = std::move(outline);
    return o;
}

StarMark Star(const std::string& name, double x, double y) { return StarMark{name, x, y, 2.0}; }

TEST(SkyOverlay, ScaleFollowsBinAndBitmapWidth) {
    // A 6000 × 4000 frame at 0.6″ per pixel shown as a 1500 × 1000 bitmap.
    auto built = BuiltAnnotations(6000, 4000, 0.6);
    ASSERT_TRUE(built->Projection);
    auto a = std::make_shared<engine::catalog::SkyAnnotations>(built->WithObjects({Object(1000, 2000, 4)}));
    a->Stars.clear();
    struct Case {
        int Bin;
        double S;
    };
    // Bin 2: k = round(6000 / 2 / 1500) = 2, s = 1/4; bin 3: k = round(1.33) = 1, s = 1/3; bin 0
    // counts as 1: k = 4, s = 1/4.
    for (const Case c : {Case{2, 0.25}, Case{3, 1.0 / 3}, Case{0, 0.25}}) {
        SkyOverlayState st;
        st.Annotations = a;
        st.Bin = c.Bin;
        st.BitmapWidth = st.Width = 1500;
        st.BitmapHeight = st.Height = 1000;
        st.ShowGrid = st.ShowConstellations = st.ShowCompass = st.ShowNamedStars = false;
        QImage image = Transparent(1500, 1000);
        Paint(image, st);
        const double cx = 1000.5 * c.S, cy = (4000 - 2000 - 0.5) * c.S;
        EXPECT_GT(AlphaNear(image, cx - 9, cy), 100) << "bin " << c.Bin;
        EXPECT_GT(AlphaNear(image, cx, cy - 9), 100) << "bin " << c.Bin;
        EXPECT_EQ(AlphaNear(image, cx, cy), 0) << "bin " << c.Bin;
        EXPECT_EQ(AlphaNear(image, cx - 13, cy), 0) << "bin " << c.Bin;
    }
}

TEST(SkyOverlay, DensityLimitsObjectsAndNamedStars) {
    EXPECT_EQ(SkyOverlay::Shown(40, true, 0.5), 10);
    EXPECT_EQ(SkyOverlay::Shown(300, false, 0.5), 131);  // ceil(300 × 0.5^1.2) = ceil(130.6)
    EXPECT_EQ(SkyOverlay::Shown(300, false, 0), 0);
    EXPECT_EQ(SkyOverlay::Shown(7, true, 2), 7);
    EXPECT_EQ(SkyOverlay::Shown(7, true, -1), 0);

    auto a = EmptyAnnotations(2000, 1000);
    for (int i = 0; i < 10; ++i) {
        a->Objects.push_back(Object(100 + 180 * i, 800, 2));
        a->Stars.push_back(Star("Star " + std::to_string(i), 100 + 180 * i, 300));
    }
    struct Case {
        double Density;
        int Objects, Stars;
    };
    // 0.5: ceil(0.25 × 10) objects and ceil(0.435 × 10) stars.
    for (const Case c : {Case{0, 0, 0}, Case{0.5, 3, 5}, Case{1, 10, 10}}) {
        SkyOverlayState st = OneToOne(a);
        st.Density = c.Density;
        QImage image = Transparent(2000, 1000);
        Paint(image, st);
        for (int i = 0; i < 10; ++i) {
            const double x = 100 + 180 * i + 0.5;
            EXPECT_EQ(AlphaNear(image, x - 9, 1000 - 800 - 0.5) > 100, i < c.Objects) << c.Density << " object " << i;
            EXPECT_EQ(AlphaNear(image, x - 8, 1000 - 300 - 0.5) > 100, i < c.Stars) << c.Density << " star " << i;
        }
    }
}

TEST(SkyOverlay, ObjectMarksAndLabelsBySize) {
    auto a = EmptyAnnotations(1000, 600);
    // Screen diameters at s = 1: 9.9 px (ring), 40 px with a triangle outline, 40 px with two
    // outline points (no mark).
    a->Objects = {Object(100, 300, 9.9), Object(400, 300, 40, {{380, 300}, {420, 300}, {400, 330}}),
                  Object(700, 300, 40, {{680, 300}, {720, 300}})};
    SkyOverlayState st = OneToOne(a);
    QImage image = Transparent(1000, 600);
    const SkyOverlayPaint out = Paint(image, st);
    const double y = 600 - 300 - 0.5;
    EXPECT_GT(AlphaNear(image, 100.5 - 9, y), 100);  // the 18 px ring
    EXPECT_EQ(AlphaNear(image, 100.5 - 5, y), 0);
    EXPECT_GT(AlphaNear(image, 400.5, 600 - 330 - 0.5), 100);  // the outline's apex
    EXPECT_EQ(AlphaNear(image, 400.5 - 9, y - 3), 0);          // and no ring
    for (double x = 660; x < 740; x += 4) EXPECT_EQ(AlphaNear(image, x, y - 4), 0) << x;
    ASSERT_EQ(out.Placed.size(), 3u);
    EXPECT_DOUBLE_EQ(out.Placed[0].top(), y + 10 - 2);  // clamp(4.95, 10, 14)
    EXPECT_DOUBLE_EQ(out.Placed[0].left(), 100.5 + 6 - 2);
    EXPECT_DOUBLE_EQ(out.Placed[1].top(), y + 14 - 2);  // clamp(20, 10, 14)
    EXPECT_DOUBLE_EQ(out.Placed[2].top(), y + 14 - 2);
}

TEST(SkyOverlay, LabelsThatOnlyTouchAreBothPlaced) {
    const double h = TextRun::Lay(SkyLook::Default().Face, 12, QStringLiteral("Alpha")).Height;
    for (const auto& [gap, expected] : {std::pair{h + 4, 2u}, std::pair{h + 3, 1u}}) {
        auto a = EmptyAnnotations(1000, 600);
        a->Stars = {Star("Alpha", 300, 400), Star("Alpha", 300, 400 - gap)};
        QImage image = Transparent(1000, 600);
        const SkyOverlayPaint out = Paint(image, OneToOne(a));
        ASSERT_EQ(out.Placed.size(), expected) << "gap " << gap;
        if (expected == 2) {
            EXPECT_DOUBLE_EQ(out.Placed[0].bottom(), out.Placed[1].top());
        }
    }
}

TEST(SkyOverlay, GridLabelsWinOverConstellationNames) {
    auto a = EmptyAnnotations(1000, 600);
    GridLine dec;
    dec.Points = {{0, 300}, {999, 300}};
    dec.Label = "+41°";
    dec.LabelX = 200;
    dec.LabelY = 300;
    a->Grid = {dec};
    engine::catalog::ConstellationMark andromeda;
    andromeda.Name = "Andromeda";
    andromeda.Visible = 1;
    andromeda.Lines = {{{100, 100}, {900, 500}}};
    for (const auto& [labelAt, placed] : {std::pair{engine::catalog::PixelPoint{215, 310}, 1u},
                                          std::pair{engine::catalog::PixelPoint{700, 100}, 2u}}) {
        andromeda.LabelAt = labelAt;
        a->Constellations = {andromeda};
        SkyOverlayState st = OneToOne(a);
        st.ShowGrid = st.ShowConstellations = true;
        QImage image = Transparent(1000, 600);
        const SkyOverlayPaint out = Paint(image, st);
        EXPECT_EQ(out.Placed.size(), placed);
        // The declination label sits 4 px right of the line's start and 15 px above it.
        ASSERT_FALSE(out.Placed.empty());
        EXPECT_DOUBLE_EQ(out.Placed[0].left(), 200.5 + 4 - 2);
        EXPECT_DOUBLE_EQ(out.Placed[0].top(), 600 - 300 - 0.5 - 15 - 2);
    }
}

// A right-ascension label sits 3 px right of and below where its line meets the picture's top,
// and never above the visible part's top. A label that reaches past the picture's edge is drawn
// cut by it; one wholly past the edge is dropped.
TEST(SkyOverlay, RightAscensionLabelsKeepToTheVisibleTop) {
    struct Case {
        const char* what;
        double labelX, offsetY;
        bool placed;
        double left, top;  // of the claim: the text's box grown by 2
    };
    const Case cases[] = {
        {"picture whole", 400, 0, true, 400.5 + 3 - 2, 0.5 + 3 - 2},
        {"picture panned up", 400, -100, true, 400.5 + 3 - 2, 0 + 3 - 2},
        {"picture panned down", 400, 50, true, 400.5 + 3 - 2, 50.5 + 3 - 2},
        {"line near the right edge", 990, 0, true, 990.5 + 3 - 2, 0.5 + 3 - 2},
        {"line past the right edge", 1010, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = EmptyAnnotations(1000, 600);
        GridLine ra;
        ra.IsRightAscension = true;
        ra.Points = {{c.labelX, 0}, {c.labelX, 10}};  // near the bottom, clear of the label
        ra.Label = "6h38m";
        ra.LabelX = c.labelX;
        ra.LabelY = 599;
        a->Grid = {ra};
        SkyOverlayState st = OneToOne(a);
        st.ShowGrid = true;
        st.OffsetY = c.offsetY;
        QImage image = Transparent(1000, 600);
        const SkyOverlayPaint out = Paint(image, st);
        ASSERT_EQ(out.Placed.size(), c.placed ? 1u : 0u);
        if (!c.placed) continue;
        EXPECT_DOUBLE_EQ(out.Placed[0].left(), c.left);
        EXPECT_DOUBLE_EQ(out.Placed[0].top(), c.top);
        // Drawn: some of the text's pixels lie inside its box, and none above the visible top.
        const QRect box = out.Placed[0].toAlignedRect().intersected(image.rect());
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) inked += Alpha(image, x, y) > 0;
        EXPECT_GT(inked, 0);
        if (c.offsetY > 0) {
            for (int x = 0; x < image.width(); ++x) ASSERT_EQ(Alpha(image, x, c.offsetY - 1), 0) << x;
        }
    }
}

bool InsideAny(const std::vector<QRectF>& rects, int x, int y) {
    for (const QRectF& r : rects)
        if (r.adjusted(-2, -2, 2, 2).contains(QPointF(x + 0.5, y + 0.5))) return true;
    return false;
}

TEST(SkyOverlay, HorizonAtTheTopLeavesCompassAndCardOnly) {
    auto a = BuiltAnnotations(1500, 1000, 6);
    ASSERT_FALSE(a->Objects.empty());
    ASSERT_FALSE(a->Grid.empty());
    SkyOverlayState st;
    st.Annotations = a;
    st.BitmapWidth = st.Width = 1500;
    st.BitmapHeight = st.Height = 1000;
    st.ShowDetected = true;
    const auto& m31 = a->Objects.front();
    st.Hover = QPointF(m31.X + 0.5 + 3, 1000 - m31.Y - 0.5);

    QImage open = Transparent(1500, 1000);
    const SkyOverlayPaint free = Paint(open, st);
    st.HorizonOn = true;
    st.Horizon = 0;
    QImage masked = Transparent(1500, 1000);
    const SkyOverlayPaint out = Paint(masked, st);
    ASSERT_TRUE(out.CompassCentre && out.Card && out.Target && out.ReadoutBox);
    EXPECT_EQ(out.CardTitle.toStdString(), m31.Label);
    const QPointF c = *out.CompassCentre, t = *out.Target;
    std::vector<QRectF> allowed = {QRectF(c.x() - 45, c.y() - 45, 90, 90), *out.Card, *out.ReadoutBox,
                                   QRectF(t.x() - 15, t.y() - 15, 30, 30)};
    int stray = 0, strayOpen = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x) {
            if (InsideAny(allowed, x, y)) continue;
            stray += qAlpha(masked.pixel(x, y)) > 0;
            strayOpen += qAlpha(open.pixel(x, y)) > 0;
        }
    EXPECT_EQ(stray, 0);
    EXPECT_GT(strayOpen, 1000);  // without the fade the marks are there
    EXPECT_GT(AlphaNear(masked, c.x(), c.y()), 100);
    EXPECT_GT(AlphaNear(masked, out.Card->center().x(), out.Card->center().y()), 200);
    EXPECT_FALSE(free.Placed.empty());
    EXPECT_EQ(out.Placed.size(), free.Placed.size());  // placing is unchanged: only the picture fades

    // Half way down, the top of the picture still shows marks, the bottom none.
    st.Horizon = 0.5;
    QImage half = Transparent(1500, 1000);
    Paint(half, st);
    int top = 0, bottom = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x) {
            if (InsideAny(allowed, x, y)) continue;
            const bool on = qAlpha(half.pixel(x, y)) > 0;
            if (y < 450) top += on;
            else if (y >= 500) bottom += on;
        }
    EXPECT_GT(top, 100);
    EXPECT_EQ(bottom, 0);
}

// Over an opaque picture (an export) the fade mixes the marks into the picture: above the fade
// band the pixels are those drawn without the fade, below the horizon the picture's own, and in
// the band each channel lies between the two.
TEST(SkyOverlay, HorizonFadeOverAnOpaquePicture) {
    SkyOverlayState st;
    st.Annotations = BuiltAnnotations(1500, 1000, 6);
    st.BitmapWidth = st.Width = 1500;
    st.BitmapHeight = st.Height = 1000;
    st.ShowDetected = true;
    st.ShowCompass = false;
    QImage plain(1500, 1000, QImage::Format_RGB32);
    plain.fill(QColor(40, 60, 80));
    QImage open = plain.copy();
    Paint(open, st);
    st.HorizonOn = true;
    st.Horizon = 0.5;
    QImage faded = plain.copy();
    Paint(faded, st);
    // The horizon at row 500, the band the tenth of the height above it.
    // Channels a rounding step apart count as the same (the clip's edge may round differently).
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    int differAbove = 0, differBelow = 0, outside = 0, between = 0, marked = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x) {
            const QRgb f = faded.pixel(x, y), o = open.pixel(x, y), p = plain.pixel(x, y);
            if (y < 400) {
                differAbove += !near(f, o);
                marked += o != p;
            } else if (y >= 500) {
                differBelow += f != p;
            } else {
                for (int shift : {0, 8, 16}) {
                    const int fc = (f >> shift) & 0xFF, oc = (o >> shift) & 0xFF, pc = (p >> shift) & 0xFF;
                    outside += fc < std::min(oc, pc) - 1 || fc > std::max(oc, pc) + 1;
                }
                between += f != o && f != p;
            }
        }
    EXPECT_GT(marked, 1000) << "marks above the band";
    EXPECT_EQ(differAbove, 0);
    EXPECT_EQ(differBelow, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(between, 0) << "the band fades";
}

TEST(SkyOverlay, CompassNeedsRoomAndAMarkLayer) {
    auto a = BuiltAnnotations(1500, 1000, 6);
    ASSERT_FALSE(a->Compass.NorthX == 0 && a->Compass.NorthY == 0);
    struct Case {
        double Width, Height;
        bool Grid, Objects, Constellations;
        bool Expected;
    };
    const Case cases[] = {
        {400, 400, true, true, true, true},
        {150, 400, true, true, true, false},  // V narrower than 160 px
        {400, 159, true, true, true, false},
        {400, 400, false, false, false, false},  // only named stars and detected stars on
        {400, 400, false, false, true, true},
    };
    for (const Case& c : cases) {
        SkyOverlayState st;
        st.Annotations = a;
        st.BitmapWidth = 1500;
        st.BitmapHeight = 1000;
        st.Width = c.Width;
        st.Height = c.Height;
        st.ShowGrid = c.Grid;
        st.ShowObjects = c.Objects;
        st.ShowConstellations = c.Constellations;
        st.ShowDetected = true;
        QImage image = Transparent(static_cast<int>(c.Width), static_cast<int>(c.Height));
        const SkyOverlayPaint out = Paint(image, st);
        ASSERT_EQ(out.CompassCentre.has_value(), c.Expected) << c.Width << "x" << c.Height;
        if (c.Expected) {
            EXPECT_EQ(*out.CompassCentre, QPointF(c.Width - 52, 52));
        }
    }
    auto still = std::make_shared<engine::catalog::SkyAnnotations>(*a);
    still->Compass = {};
    SkyOverlayState st;
    st.Annotations = still;
    st.BitmapWidth = st.Width = 1500;
    st.BitmapHeight = st.Height = 1000;
    QImage image = Transparent(1500, 1000);
    EXPECT_FALSE(Paint(image, st).CompassCentre);
}

TEST(SkyOverlay, DrawsNothingWithoutAnnotationsOrBitmap) {
    QImage image = Transparent(300, 200);
    SkyOverlayState st;
    st.Width = 300;
    st.Height = 200;
    st.BitmapWidth = 300;
    st.BitmapHeight = 200;
    EXPECT_TRUE(Paint(image, st).Placed.empty());
    st.Annotations = BuiltAnnotations(1500, 1000, 6);
    st.BitmapWidth = 0;
    Paint(image, st);
    st.BitmapWidth = 300;
    st.OffsetX = 400;  // the picture lies right of the control
    Paint(image, st);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

TEST(SkyOverlay, RedrawsOnlyWhenSomethingChanged) {
    SkyOverlay overlay;
    overlay.SetView(2, 10, 10);
    EXPECT_EQ(overlay.Redraws(), 0);  // nothing to draw yet
    overlay.SetHover(std::optional<QPointF>(QPointF(5, 5)));
    EXPECT_EQ(overlay.Redraws(), 0);
    overlay.SetBitmap(1500, 1000);
    EXPECT_EQ(overlay.Redraws(), 1);
    overlay.SetBitmap(1500, 1000);
    EXPECT_EQ(overlay.Redraws(), 1);
    overlay.SetAnnotations(BuiltAnnotations(1500, 1000, 6));
    EXPECT_EQ(overlay.Redraws(), 2);
    overlay.SetHover(std::optional<QPointF>(QPointF(40, 50)));
    overlay.SetHover(QVariant(QPointF(40, 50)));
    EXPECT_EQ(overlay.Redraws(), 3);  // the same point twice: one redraw
    overlay.SetHover(QVariant());
    overlay.SetHover(std::optional<QPointF>());
    EXPECT_EQ(overlay.Redraws(), 4);
    overlay.SetView(1, 0, 0);
    EXPECT_EQ(overlay.Redraws(), 5);
    overlay.SetDensity(0.5);
    overlay.SetDensity(0.5);
    overlay.SetLook(SkyLook::From(std::nullopt, std::nullopt, 2, 0.6));
    EXPECT_EQ(overlay.Redraws(), 7);
}

TEST(SkyOverlay, NightRenderIsRedOnly) {
    NightVision::SetEnabled(true);
    auto a = BuiltAnnotations(1500, 1000, 6);
    a->Detected = {{100, 100}, {700, 500}, {1200, 800}};
    SkyOverlayState st;
    st.Annotations = a;
    st.Look = SkyLook::From(std::nullopt, std::nullopt, 1, 0.2);  // outlined labels
    st.BitmapWidth = st.Width = 1500;
    st.BitmapHeight = st.Height = 1000;
    st.ShowDetected = true;
    st.HorizonOn = true;
    const auto& m31 = a->Objects.front();
    st.Hover = QPointF(m31.X + 0.5, 1000 - m31.Y - 0.5);
    QImage image = Transparent(1500, 1000);
    const SkyOverlayPaint out = Paint(image, st);
    NightVision::SetEnabled(false);
    ASSERT_TRUE(out.Card);
    int lit = 0, coloured = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x) {
            const QRgb p = image.pixel(x, y);
            lit += qAlpha(p) > 0;
            coloured += qGreen(p) > 0 || qBlue(p) > 0;
        }
    EXPECT_GT(lit, 5000);
    EXPECT_EQ(coloured, 0);
}

}  // namespace
}  // namespace halvora::app::views

namespace halvora::app::views {
namespace {

using namespace testing;

// Repaints reuse kept pictures of labels and picture-fixed marks; they must give the pixels a
// paint from nothing gives.
TEST(SkyOverlay, KeptPicturesGiveTheSamePixels) {
    auto a = BuiltAnnotations(1000, 600, 9);
    a->Detected = {{100, 100}, {500, 300}, {900, 500}};
    SkyOverlayState st;
    st.Annotations = a;
    st.ShowDetected = true;
    st.BitmapWidth = 1000;
    st.BitmapHeight = 600;
    st.Width = 1200;
    st.Height = 800;
    st.OffsetX = 50.25;
    st.OffsetY = 60.5;
    st.Hover = QPointF(400, 300);
    auto paint = [&](const SkyOverlayState& s) {
        QImage image = Transparent(1200, 800);
        Paint(image, s);
        return image;
    };
    paint(st);  // the first text a process draws may differ slightly from all later draws
    ClearSkyOverlayCaches();
    const QImage first = paint(st);
    SkyOverlayState moved = st;
    moved.OffsetX += 7;  // a pan by whole pixels reuses the marks
    moved.Hover = QPointF(407, 300);
    const QImage kept = paint(moved);
    ClearSkyOverlayCaches();
    const QImage fresh = paint(moved);
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(kept.copy(7, 0, 1193, 800), first.copy(0, 0, 1193, 800));  // the whole sky moved 7 px

    // The item keeps its marks while only the pointer moves.
    SkyOverlay overlay;
    overlay.setSize(QSizeF(1200, 800));
    overlay.SetAnnotations(a);
    overlay.SetShowDetected(true);
    overlay.SetBitmap(1000, 600);
    overlay.SetView(1, 50.25, 60.5);
    for (const QPointF hover : {QPointF(400, 300), QPointF(520, 310)}) {
        overlay.SetHover(std::optional<QPointF>(hover));
        QImage item = Transparent(1200, 800);
        {
            QPainter painter(&item);
            overlay.paint(&painter);
        }
        SkyOverlayState direct = st;
        direct.Hover = hover;
        EXPECT_EQ(item, paint(direct)) << hover.x();
    }
}

}  // namespace
}  // namespace halvora::app::views
