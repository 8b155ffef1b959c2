// The hover card and coordinate readout, the sexagesimal texts, the split compare layer and the
// star-field backdrop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QSignalSpy>

#include "views/SkyOverlay.h"
#include "views/SplitLayer.h"
#include "views/StarField.h"
#include "ViewsTestSupport.h"

namespace halvora::app::views {
namespace {

using engine::catalog::DsoMark;
using engine::catalog::StarMark;
using namespace testing;

// A 2000 × 1000 frame with its projection, shown 1:1; marks placed by screen position.
struct HoverScene {
    std::shared_ptr<engine::catalog::SkyAnnotations> A = BuiltAnnotations(2000, 1000, 2.4);

    // Any marks the built annotations come with are dropped, so a hover can only hit what the test
    // itself places.
    HoverScene() {
        A->Objects.clear();
        A->Stars.clear();
    }
    void AddObject(double sx, double sy, double sizePx, const char* label = "M13",
                   std::optional<std::string> detail = "GCl", std::optional<double> mag = 5.8, double major = 20) {
        DsoMark o;
        o.Label = label;
        o.Detail = std::move(detail);
        // Screen positions become pixel coordinates whose centres lie half a pixel in, with y
        // counted up from the bottom of the 1000 px frame: screen (400, 400) is stored as X 399.5,
        // Y 599.5.
        o.X = sx - 0.5;
        o.Y = 1000 - sy - 0.5;
        o.SizePx = sizePx;
        o.Magnitude = mag;
        o.MajorArcmin = major;
        A->Objects.push_back(o);
    }
    void AddStar(double sx, double sy, const char* name = "Vega", double mag = 0.03) {
        A->Stars.push_back(StarMark{name, sx - 0.5, 1000 - sy - 0.5, mag});
    }
    // Paints the overlay into a throwaway image and returns what the paint reports. The width and
    // height size the control only; marks keep their place in the 2000 × 1000 frame, which is how
    // a control narrower than its card can be tried.
    SkyOverlayPaint Hover(double hx, double hy, double density = 1, double width = 2000, double height = 1000) {
        SkyOverlayState st = OneToOne(A);
        st.Density = density;
        st.Width = width;
        st.Height = height;
        st.Hover = QPointF(hx, hy);
        QImage image = Transparent(static_cast<int>(width), static_cast<int>(height));
        return Paint(image, st);
    }
};

TEST(SkyOverlayHover, NearestTargetWinsAndTiesKeepTheObject) {
    {
        HoverScene s;
        s.AddObject(400, 400, 4);
        s.AddStar(416, 400);
        const auto out = s.Hover(411, 400);  // 11 px from the object, 5 px from the star
        EXPECT_EQ(out.CardTitle, QStringLiteral("Vega"));
        EXPECT_EQ(out.CardDetail, QStringLiteral("Star · V 0.0"));
        EXPECT_EQ(out.Target, QPointF(416, 400));
    }
    {
        HoverScene s;
        s.AddObject(400, 400, 4);
        s.AddStar(410, 400);
        // Half the object's size is only 2 px, yet it is hit at 5 px: small marks have a reach
        // larger than they are drawn.
        const auto out = s.Hover(405, 400);  // 5 px from both
        EXPECT_EQ(out.CardTitle, QStringLiteral("M13"));
        EXPECT_EQ(out.CardDetail, QStringLiteral("Globular cluster · mag 5.8 · 20′"));
    }
}

TEST(SkyOverlayHover, LargeObjectsReachHalfTheirDiameter) {
    HoverScene s;
    s.AddObject(800, 500, 60);  // 60 px across on screen
    // The reach is inclusive: 30 px from the centre is exactly half of 60 and still hits, while
    // 30.5 px does not.
    EXPECT_TRUE(s.Hover(830, 500).Card);
    EXPECT_FALSE(s.Hover(830.5, 500).Card);
    EXPECT_TRUE(s.Hover(800, 488).Card);
}

TEST(SkyOverlayHover, DetailTexts) {
    struct Case {
        std::optional<std::string> Detail;
        std::optional<double> Magnitude;
        double Major;
        const char* Expected;
    };
    // From 60′ the size is given in degrees (90′ / 60 = 1.5°), and exactly 60′ already counts as
    // degrees. A missing magnitude, and a size of NaN or 0, drop their part together with its
    // separator. 7.25 and 10.25 are exact in binary, so they are true halves and show which way
    // rounding goes.
    const Case cases[] = {
        {"GCl", 5.8, 90, "Globular cluster · mag 5.8 · 1.5°"},
        {"PN", std::nullopt, 7.25, "Planetary nebula · 7.3′"},  // halves round away from zero
        {"EmN", 8.04, 60, "Emission nebula · mag 8.0 · 1.0°"},
        {"G", 10.25, std::numeric_limits<double>::quiet_NaN(), "Galaxy · mag 10.3"},
        {"G", std::nullopt, 0, "Galaxy"},
    };
    for (const Case& c : cases) {
        HoverScene s;
        s.AddObject(600, 300, 4, "X", c.Detail, c.Magnitude, c.Major);
        EXPECT_EQ(s.Hover(600, 300).CardDetail.toStdString(), c.Expected);
    }
    HoverScene s;
    // A star's magnitude is a plain double, so NaN is how it says that it has none.
    s.AddStar(600, 300, "Mira", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.Hover(600, 300).CardDetail, QStringLiteral("Star"));
}

TEST(SkyOverlayHover, DensityZeroKeepsTheReadout) {
    HoverScene s;
    s.AddObject(1000, 500, 4);
    // The frame centre is the solution's reference pixel: RA 10.6848° = 0h 42m 44.35s, Dec 41.2691°
    // = +41° 16′ 08.76″; pixel (999.5, 499.5) shows one-based as 1001, 501 (halves away from zero).
    const auto out = s.Hover(1000, 500, 0);
    // The object lies right under the pointer, so only the density can be what holds the card
    // back; the same hover at density 1 shows it.
    EXPECT_FALSE(out.Card);
    EXPECT_EQ(out.Readout, QStringLiteral("RA 00h 42m 44.4s   Dec +41° 16′ 08.8″   x 1001  y 501"));
    ASSERT_TRUE(out.ReadoutBox);
    EXPECT_DOUBLE_EQ(out.ReadoutBox->left(), 6);
    EXPECT_TRUE(s.Hover(1000, 500, 1).Card);
    // Half a pixel in from the bottom left corner: 1000 - 999.5 - 0.5 = 0, so this is pixel (0,
    // 0), shown one-based.
    EXPECT_TRUE(s.Hover(0.5, 999.5).Readout.endsWith(QStringLiteral("x 1  y 1")));
}

TEST(SkyOverlayHover, CardStaysInsideThePicture) {
    HoverScene s;
    s.AddStar(1995, 995, "Edge");
    auto out = s.Hover(1995, 995);
    ASSERT_TRUE(out.Card);
    // The usual place, 16 px right of and below the mark, would start at x 2011, outside the
    // control. The card is pushed back until 4 px remain at the right and bottom edges.
    EXPECT_DOUBLE_EQ(out.Card->right(), 2000 - 4);
    EXPECT_DOUBLE_EQ(out.Card->bottom(), 1000 - 4);
    out = s.Hover(1995, 995, 1, 2000, 1000);
    HoverScene narrow;
    narrow.AddStar(20, 500, "A rather long star name");
    out = narrow.Hover(20, 500, 1, 60, 1000);  // a control narrower than the card
    ASSERT_TRUE(out.Card);
    // When both margins cannot be kept, the left one wins and the card runs over on the right, so
    // the start of the text stays in view.
    EXPECT_DOUBLE_EQ(out.Card->left(), 4);
    HoverScene plain;
    plain.AddStar(300, 300);
    out = plain.Hover(300, 300);
    EXPECT_EQ(out.Card->topLeft(), QPointF(316, 316));
}

TEST(SkyOverlayHover, SexagesimalTexts) {
    // One degree is 240 seconds of time. 359.99999° falls 0.0024 s short of 24h, rounds to 60.0 s
    // and has to wrap to 00h, not show 60.0s or 24h. Negative angles are brought into the circle
    // first: -15° is 345°, or 23h.
    const std::pair<double, const char*> ra[] = {
        {359.999, "RA 23h 59m 59.8s"},  // 59.76 s: no carry
        {10.6848, "RA 00h 42m 44.4s"},
        {-15, "RA 23h 00m 00.0s"},
        {359.99999, "RA 00h 00m 00.0s"},  // carries through the hour
    };
    for (const auto& [deg, text] : ra) EXPECT_EQ(SkyOverlay::Hms(deg).toStdString(), text) << deg;
    // The sign has to come from the whole value: -0.5 has zero whole degrees, which would lose it.
    // Zero counts as positive, and the minus is U+2212, not a hyphen.
    const std::pair<double, const char*> dec[] = {
        {89.99999, "Dec +90° 00′ 00.0″"},  // carries twice
        {-0.5, "Dec \u221200° 30′ 00.0″"},
        {41.2691, "Dec +41° 16′ 08.8″"},
        {0, "Dec +00° 00′ 00.0″"},
    };
    for (const auto& [deg, text] : dec) EXPECT_EQ(SkyOverlay::Dms(deg).toStdString(), text) << deg;
}

// A split layer over a 200 × 100 bitmap at (50, 20), zoom 1, in a 400 × 200 control.
SplitLayerState SplitScene(double position) {
    SplitLayerState st;
    st.Source = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
    st.Source.fill(QColor(255, 0, 0));
    st.Position = position;
    st.BitmapWidth = 200;
    st.BitmapHeight = 100;
    st.OffsetX = 50;
    st.OffsetY = 20;
    st.Width = 400;
    st.Height = 200;
    return st;
}

// Demands the exact opaque source colour, so a pixel blended with the divider or an edge does not
// count.
bool Red(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
}

TEST(SplitLayer, SecondPictureCoversThePictureRectangle) {
    QImage image = Transparent(400, 200);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        PaintSplitLayer(p, SplitScene(0));  // divider on the picture's left edge
    }
    // The picture spans x 50 to 250 and y 20 to 120; the samples lie just inside and just outside
    // those edges.
    EXPECT_TRUE(Red(image, 60, 21));
    EXPECT_TRUE(Red(image, 248, 118));  // a 10 × 10 source stretched over 200 × 100
    EXPECT_FALSE(Red(image, 251, 60));
    EXPECT_FALSE(Red(image, 150, 121));
    EXPECT_EQ(qAlpha(image.pixel(300, 10)), 0);

    QImage half = Transparent(400, 200);
    {
        QPainter p(&half);
        PaintSplitLayer(p, SplitScene(0.5));  // divider at 50 + 100
    }
    EXPECT_EQ(qAlpha(half.pixel(120, 30)), 0);  // the viewer's own picture shows through
    EXPECT_TRUE(Red(half, 180, 30));
    EXPECT_GT(qAlpha(half.pixel(150, 10)), 0);  // the divider runs the full height
    EXPECT_GT(qAlpha(half.pixel(150, 190)), 0);
}

TEST(SplitLayer, LabelsThatWouldLeaveTheControlAreDropped) {
    SplitLayerState st = SplitScene(0);
    st.OffsetX = 20;  // divider at x 20: a left label would start left of 4 px
    st.LeftLabel = QStringLiteral("Before");
    st.RightLabel = QStringLiteral("After");
    QImage image = Transparent(400, 200);
    QPainter p(&image);
    const SplitLayerPaint out = PaintSplitLayer(p, st);
    EXPECT_TRUE(out.LeftBox.isEmpty());
    ASSERT_FALSE(out.RightBox.isEmpty());
    // Labels keep 10 px from the divider: 20 + 10 here, and 200 - 10 for the left label once there
    // is room for it.
    EXPECT_DOUBLE_EQ(out.RightBox.left(), 30);
    EXPECT_DOUBLE_EQ(out.RightBox.top(), 44);
    st.OffsetX = 200;
    const SplitLayerPaint both = PaintSplitLayer(p, st);
    EXPECT_DOUBLE_EQ(both.LeftBox.right(), 190);
    EXPECT_FALSE(both.RightBox.isEmpty());
}

TEST(SplitLayer, DividerHitAndDrag) {
    SplitLayer layer;
    EXPECT_FALSE(layer.IsNearDivider(layer.DividerX()));  // no second picture
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(Qt::gray);
    layer.SetSource(source);
    layer.DragTo(300);
    EXPECT_DOUBLE_EQ(layer.Position(), 0.5);  // no bitmap yet: nothing moves
    layer.SetBitmap(200, 100);
    layer.SetView(2, 100, 0);
    const double divider = 0.5 * 200 * 2 + 100;
    EXPECT_DOUBLE_EQ(layer.DividerX(), divider);
    EXPECT_TRUE(layer.IsNearDivider(divider + 12));
    EXPECT_TRUE(layer.IsNearDivider(divider - 12));
    EXPECT_FALSE(layer.IsNearDivider(divider + 12.5));
    QSignalSpy moved(&layer, &SplitLayer::positionChanged);
    // The position is the pointer's share of the shown width: (200 - 100) / (200 × 2) = 0.25.
    // Results outside 0 to 1 are clamped.
    layer.DragTo(100 + 100);
    EXPECT_DOUBLE_EQ(layer.Position(), 0.25);
    layer.DragTo(-50);
    EXPECT_DOUBLE_EQ(layer.Position(), 0);
    layer.DragTo(5000);
    EXPECT_DOUBLE_EQ(layer.Position(), 1);
    EXPECT_EQ(moved.count(), 3);
    // 6000 clamps to 1 as 5000 did, and an unchanged position sends no signal.
    layer.DragTo(6000);
    EXPECT_EQ(moved.count(), 3);
}

TEST(StarField, CountsAndRepeatability) {
    // The count follows the area, at about one star per 5200 square pixels, between a floor of 40
    // and a cap of 400. A strip only 9 px high gets none, despite the floor.
    const std::tuple<double, double, int> sizes[] = {{100, 100, 40}, {1000, 1000, 192}, {3000, 2000, 400}, {200, 9, 0}};
    for (const auto& [w, h, count] : sizes) {
        EXPECT_EQ(static_cast<int>(StarField::Stars(w, h).size()), count) << w << "x" << h;
    }
    auto render = [](int w, int h) {
        QImage image = Transparent(w, h);
        QPainter p(&image);
        StarField::Paint(p, w, h);
        return image;
    };
    const QImage first = render(640, 480), second = render(640, 480);
    EXPECT_EQ(first, second);
    // Cropped to the same size, so the difference can only come from the stars and not from the
    // image dimensions.
    EXPECT_NE(render(700, 480).copy(0, 0, 640, 480), first);  // 64 stars instead of 59
    EXPECT_EQ(render(200, 9), Transparent(200, 9));

    const auto stars = StarField::Stars(3000, 2000);
    int glows = 0;
    for (const auto& s : stars) {
        EXPECT_GE(s.Colour.alpha(), 25);
        EXPECT_LE(s.Colour.alpha(), 175);
        EXPECT_GE(s.Radius, 0.5);
        EXPECT_LE(s.Radius, 1.7);
        EXPECT_TRUE(s.Centre.x() >= 0 && s.Centre.x() < 3000 && s.Centre.y() >= 0 && s.Centre.y() < 2000);
        if (s.Glow) {
            ++glows;
            EXPECT_LE(s.GlowColour.alpha(), 35);
            // Integer division, so the brightest star's 175 gives the limit of 35 checked above.
            EXPECT_EQ(s.GlowColour.alpha(), s.Colour.alpha() / 5);
            // The radius is 0.5 + 1.2 b, which gives the range 0.5 to 1.7 for b from 0 to 1; a
            // glow needs b above 0.55, hence a radius above 1.16.
            EXPECT_GT(s.Radius, 0.55 * 1.2 + 0.5);
        }
    }
    // b = u^3.2 > 0.55 for u above 0.83: about one star in six.
    EXPECT_GT(glows, 40);
    // About 0.17 × 400 = 68 glows are expected, and the bounds leave room on both sides.
    EXPECT_LT(glows, 100);
}

}  // namespace
}  // namespace halvora::app::views
