// Object close-ups: their layout worked out by hand from the rules, texts, colours and a painted
// check, with fixed text metrics.
#include "annotate/ObjectInsets.h"
#include "app/framing/FixedGlyphs.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvora::app::annotate {
namespace {

using engine::catalog::DsoMark;
using engine::catalog::SkyAnnotations;
using orvella::framing::GlyphFont;

// Text measure passed to each Layout, Draw and Fit call below. A glyph is half the font size wide,
// so the expected widths can be worked out by hand and do not depend on the fonts installed.
const orvella::framing::fixtures::HalfAdvance kFixed;

// Makes n objects, N0 onwards, 200 apart in X and all at one height. Ten of them end at X = 1900,
// still inside a 3000 wide picture. Tests that draw on a 600 × 400 picture set their own
// positions, because Y = 1000 lies outside it.
std::vector<DsoMark> Marks(int n)
{
    std::vector<DsoMark> marks;
    for (int i = 0; i < n; ++i) {
        DsoMark m;
        m.Label = "N" + std::to_string(i);
        m.X = 100 + 200 * i;
        m.Y = 1000;
        m.MajorArcmin = 0; // no size in the detail line
        marks.push_back(m);
    }
    return marks;
}

// The tile width is what the height leaves over: 2000 − 2 × 68 for the margins − 98 for the
// heading − 4 × 138.6 for the captions − 3 × 48 for the gaps = 1067.6, and a quarter of that is
// 266.9.
TEST(ObjectInsets, FourOnTheRightOfA3000By2000Picture)
{
    const InsetStyle style; // text size 1, tile size 1, heading and both caption lines
    const InsetLayout layout = ObjectInsets::Layout(3000, 2000, Marks(4), style, kFixed);
    // u = 20, m = 68, c = 138.6, h = 98: one column of four tiles.
    EXPECT_FLOAT_EQ(layout.Unit, 20);
    EXPECT_NEAR(layout.Caption, 138.6, 1e-3);
    ASSERT_EQ(layout.Tiles.size(), 4u);
    EXPECT_NEAR(layout.Tiles[0].width(), 266.9, 1e-3);
    EXPECT_NEAR(layout.Heading.top(), 68, 1e-3);
    EXPECT_NEAR(layout.Heading.height(), 98, 1e-3);
    EXPECT_NEAR(layout.Tiles[0].top(), 68 + 98, 1e-3);
    // The step from one tile to the next is tile, caption and gap: 266.9 + 138.6 + 48 = 453.5.
    EXPECT_NEAR(layout.Tiles[1].top() - layout.Tiles[0].top(), 266.9 + 138.6 + 48, 1e-3);
    for (const QRectF& t : layout.Tiles) EXPECT_NEAR(t.left(), layout.Tiles[0].left(), 1e-3);
    // The caption is narrower than a tile here ("N0": 2 × 0.5 × 35 = 35 units), so cells are tile wide.
    EXPECT_EQ(layout.Width, static_cast<int>(std::ceil(3000 + 136 + 266.9)));
    // A panel at the side adds only width, here 3402.9 rounded up to 3403. The column starts at
    // 166 and ends at 166 + 4 × 405.5 + 3 × 48 = 1932, which leaves the lower margin of 68.
    EXPECT_EQ(layout.Height, 2000);
    EXPECT_EQ(layout.Picture, QRectF(0, 0, 3000, 2000));
}

// With the panel below, the picture's width is kept and the canvas grows downwards. The panel's
// height is 2 × 68 + 98 + 2 × 677 + 2 × 138.6 + 48 = 1913.2: margins, heading, two rows of tiles
// with their captions, and one gap.
TEST(ObjectInsets, SevenBelowMakeTwoCentredRows)
{
    InsetStyle style;
    style.Side = InsetSide::Below;
    const InsetLayout layout = ObjectInsets::Layout(3000, 2000, Marks(7), style, kFixed);
    ASSERT_EQ(layout.Tiles.size(), 7u);
    EXPECT_NEAR(layout.Tiles[0].width(), 677, 1e-3);
    EXPECT_EQ(layout.Width, 3000);
    // 2000 + 1913.2 = 3913.2, rounded up so that the panel's last partial pixel row still fits on
    // the canvas.
    EXPECT_EQ(layout.Height, 3914);
    EXPECT_NEAR(layout.Panel.height(), 1913.2, 1e-2);
    // Row one holds four tiles, row two three; each row is centred on the canvas.
    EXPECT_NEAR(layout.Tiles[0].top(), layout.Tiles[3].top(), 1e-3);
    EXPECT_GT(layout.Tiles[4].top(), layout.Tiles[3].top());
    // A row is centred when the space left of its first tile equals the space right of its last
    // one, so that left and right edge add up to the canvas width.
    EXPECT_NEAR(layout.Tiles[0].left() + layout.Tiles[3].right(), 3000, 1e-2);
    EXPECT_NEAR(layout.Tiles[4].left() + layout.Tiles[6].right(), 3000, 1e-2);
    style.Side = InsetSide::Above;
    const InsetLayout above = ObjectInsets::Layout(3000, 2000, Marks(7), style, kFixed);
    // Above the picture the order is reversed: the panel comes first and the picture starts
    // exactly where it ends, with no gap or overlap.
    EXPECT_EQ(above.Picture.top(), above.Panel.bottom());
}

// Counts the columns and rows from the tile positions alone, since the grid is read here only
// through where the tiles end up.
TEST(ObjectInsets, AutomaticLinesFollowTheCount)
{
    struct Case
    {
        int Count;
        InsetSide Side;
        // 0 leaves the number to Layout; another value asks for that many.
        int Lines;
        InsetLinks Links;
        int Columns; // distinct tile lefts in the first row
        int Rows;
    };
    // Five on the right fill rows of 2, 2 and 1, and ten fill 3, 3, 3 and 1. Two objects with
    // three columns asked for get two, so no column stays empty. With link lines a side panel has
    // one column even when three are asked for. Below, six still share one row, while seven split
    // into 4 and 3.
    const Case cases[] = {
        {1, InsetSide::Right, 0, InsetLinks::Numbers, 1, 1}, {5, InsetSide::Right, 0, InsetLinks::Numbers, 2, 3},
        {10, InsetSide::Right, 0, InsetLinks::Numbers, 3, 4}, {2, InsetSide::Right, 3, InsetLinks::Numbers, 2, 1},
        {5, InsetSide::Left, 3, InsetLinks::Lines, 1, 5},    {7, InsetSide::Below, 0, InsetLinks::Numbers, 4, 2},
        {6, InsetSide::Below, 0, InsetLinks::Numbers, 6, 1},
    };
    for (const Case& c : cases) {
        InsetStyle style;
        style.Side = c.Side;
        style.Lines = c.Lines;
        style.Links = c.Links;
        const InsetLayout layout = ObjectInsets::Layout(3000, 2000, Marks(c.Count), style, kFixed);
        std::vector<double> tops, lefts;
        for (const QRectF& t : layout.Tiles) {
            // Tops are gathered with a tolerance, as rows come from floating point sums and an
            // exact comparison could count one row twice.
            if (std::none_of(tops.begin(), tops.end(), [&](double v) { return std::abs(v - t.top()) < 1e-3; })) tops.push_back(t.top());
            if (std::abs(t.top() - layout.Tiles[0].top()) < 1e-3) lefts.push_back(t.left());
        }
        EXPECT_EQ(static_cast<int>(lefts.size()), c.Columns) << c.Count;
        EXPECT_EQ(static_cast<int>(tops.size()), c.Rows) << c.Count;
    }
    // Five on the right: the lone tile of the third row sits centred under the two columns.
    const InsetLayout five = ObjectInsets::Layout(3000, 2000, Marks(5), InsetStyle(), kFixed);
    // Tiles 0 and 1 form the first row, so the mean of their centres is the middle of the grid.
    EXPECT_NEAR(five.Tiles[4].center().x(), (five.Tiles[0].center().x() + five.Tiles[1].center().x()) / 2, 1e-3);
}

// Settings outside their ranges lay out as their limits; a heading of blanks takes no room; one
// object on the right of a 4000 × 3000 picture gets a tile of 0.42 × 3000.
TEST(ObjectInsets, OutOfRangeSettingsLayOutAsTheirLimits)
{
    // Lays out the default style with one change applied. The changes are lambdas without
    // captures, which is what lets them convert to the plain function pointers used here and in
    // the table.
    const auto layout = [](void (*change)(InsetStyle&)) {
        InsetStyle style;
        change(style);
        return ObjectInsets::Layout(3000, 2000, Marks(4), style, kFixed);
    };
    // Compares the measures and rectangles that place things on the canvas. Both sides go through
    // the same arithmetic once a setting is clamped, so no tolerance is needed.
    const auto same = [](const InsetLayout& a, const InsetLayout& b) {
        return a.Width == b.Width && a.Height == b.Height && a.Panel == b.Panel && a.Tiles == b.Tiles &&
               a.Caption == b.Caption && a.Heading == b.Heading;
    };
    struct Case
    {
        const char* Name;
        void (*Setting)(InsetStyle&);
        void (*Limit)(InsetStyle&);
    };
    // Each row pairs a setting with the one it must act like: text size stops at 0.5 and 2, tile
    // size at 0.4 from below, and a heading of spaces counts as switched off.
    const Case cases[] = {
        {"text size 0.2", [](InsetStyle& s) { s.TextSize = 0.2; }, [](InsetStyle& s) { s.TextSize = 0.5; }},
        {"text size 3", [](InsetStyle& s) { s.TextSize = 3; }, [](InsetStyle& s) { s.TextSize = 2; }},
        {"tile size 0.1", [](InsetStyle& s) { s.TileSize = 0.1; }, [](InsetStyle& s) { s.TileSize = 0.4; }},
        {"heading of blanks", [](InsetStyle& s) { s.Heading = QStringLiteral("   "); },
         [](InsetStyle& s) { s.HeadingOn = false; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(layout(c.Setting), layout(c.Limit))) << c.Name;
    // The limits are real limits: inside them the layout changes.
    EXPECT_FALSE(same(layout([](InsetStyle& s) { s.TextSize = 0.5; }), layout([](InsetStyle&) {})));
    EXPECT_FALSE(same(layout([](InsetStyle& s) { s.TileSize = 0.4; }), layout([](InsetStyle&) {})));
    // The table only shows that blanks and a switched off heading agree; here the shared result is
    // pinned to no height at all.
    EXPECT_EQ(layout([](InsetStyle& s) { s.Heading = QStringLiteral("   "); }).Heading.height(), 0);

    const InsetLayout one = ObjectInsets::Layout(4000, 3000, Marks(1), InsetStyle(), kFixed);
    ASSERT_EQ(one.Tiles.size(), 1u);
    EXPECT_FLOAT_EQ(one.Unit, 30);
    EXPECT_NEAR(one.Tiles[0].width(), 1260, 1e-3);
}

// The zoom is used clamped to 1..4: 0.5 shows what 1 shows and 9 what 4 shows, while 1 and 4 differ.
TEST(ObjectInsets, ZoomOutsideItsRangeShowsWhatItsLimitShows)
{
    QImage picture(600, 400, QImage::Format_ARGB32_Premultiplied);
    // Red changes with x and green with y, so a crop of another size gives other pixels. On a flat
    // picture every zoom would look the same and the comparisons would prove nothing.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, 90));
    SkyAnnotations sky;
    sky.SensorWidth = 600;
    sky.SensorHeight = 400;
    std::vector<DsoMark> marks = Marks(1);
    marks[0].X = 300;
    marks[0].Y = 200;
    // The picture itself is not painted on the canvas, so two results differ only by what Draw
    // paints. Links are off to keep number badges out of the comparison.
    const auto draw = [&](double zoom) {
        InsetStyle style;
        style.Links = InsetLinks::None;
        style.Zoom = zoom;
        const InsetLayout layout = ObjectInsets::Layout(600, 400, marks, style, kFixed);
        QImage canvas(layout.Width, layout.Height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        ObjectInsets::Draw(painter, picture, layout, sky, marks, style, kFixed);
        // Painting has to be finished before the image is handed back.
        painter.end();
        return canvas;
    };
    EXPECT_EQ(draw(0.5), draw(1));
    EXPECT_EQ(draw(9), draw(4));
    EXPECT_NE(draw(1), draw(4));
}

// On paper the accent, text and panel colours are fixed and the chosen hex values have no effect;
// on charcoal the chosen accent is taken up again.
TEST(ObjectInsets, PaperIgnoresTheChosenColours)
{
    InsetStyle style;
    style.Paper = InsetPaper::Paper;
    style.AccentHex = QStringLiteral("FF0000");
    style.TextHex = QStringLiteral("00FF00");
    const InsetColours paper = ObjectInsets::Colours(style, QImage());
    EXPECT_EQ(paper.Accent, QColor(0x3A, 0x38, 0x40));
    EXPECT_EQ(paper.Text, QColor(0x1F, 0x1E, 0x22));
    EXPECT_EQ(paper.Panel, QColor(0xEF, 0xEB, 0xE3));
    EXPECT_TRUE(paper.Light);
    style.Paper = InsetPaper::Charcoal;
    const InsetColours charcoal = ObjectInsets::Colours(style, QImage());
    EXPECT_EQ(charcoal.Accent, QColor(0xFF, 0, 0));
    EXPECT_EQ(charcoal.Panel, QColor(0x1A, 0x1C, 0x21));
    style.AccentHex = QStringLiteral("#FF0000");
    // The hex text is six digits without a leading #. With one it is not read as a colour, and the
    // accent falls back to the default for this panel.
    EXPECT_EQ(ObjectInsets::Colours(style, QImage()).Accent, QColor(0xF3, 0xEE, 0xE2));
    style.Paper = InsetPaper::Sky; // too small to sample: black
    EXPECT_EQ(ObjectInsets::Colours(style, QImage()).Panel, QColor(0, 0, 0));
    // A flat violet picture in spite of the variable's name. Each channel comes back at 0.8 of its
    // value: 100, 50, 200 become 80, 40, 160.
    QImage grey(640, 480, QImage::Format_RGBA8888);
    grey.fill(QColor(100, 50, 200));
    EXPECT_EQ(ObjectInsets::SkyOf(grey), QColor(80, 40, 160));
}

TEST(ObjectInsets, CaptionTexts)
{
    DsoMark m51;
    m51.Label = "M 51 Whirlpool Galaxy";
    m51.CommonName = "Whirlpool Galaxy";
    m51.Detail = "G";
    m51.MajorArcmin = 11.2;
    m51.Magnitude = 8.4;
    // The label carries the common name after the designation; NameOf cuts it off so that the
    // caption does not show it twice.
    EXPECT_EQ(ObjectInsets::NameOf(m51), QStringLiteral("M 51"));
    // The expected type text is taken from the catalogue, so a change of its wording does not
    // break the test.
    const QString type = QString::fromStdString(engine::catalog::ObjectKinds::NameOf(m51.Detail));
    EXPECT_EQ(ObjectInsets::DetailOf(m51), type + QStringLiteral("  ·  11.2′  ·  mag 8.4"));
    // A size of zero, not a number or infinity is left out of the line, as is a missing magnitude.
    // Their separators go too, leaving the type alone.
    for (const double bad : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        DsoMark m = m51;
        m.MajorArcmin = bad;
        m.Magnitude.reset();
        EXPECT_EQ(ObjectInsets::DetailOf(m), type);
    }
    // The unit follows the size, given in arcminutes: 90 / 60 = 1.5 degrees, 0.5 × 60 = 30
    // seconds. A whole number is shown without decimals, so 120 gives 2° and not 2.0°.
    EXPECT_EQ(ObjectInsets::Extent(90), QStringLiteral("1.5°"));
    EXPECT_EQ(ObjectInsets::Extent(12.4), QStringLiteral("12.4′"));
    EXPECT_EQ(ObjectInsets::Extent(0.5), QStringLiteral("30″"));
    EXPECT_EQ(ObjectInsets::Extent(120), QStringLiteral("2°"));
    const GlyphFont font{QFont(), 10};
    // At font size 10 a glyph is 5 wide, so the nine letters take 45 of the 100 allowed and stay
    // whole.
    EXPECT_EQ(ObjectInsets::Fit(QStringLiteral("Andromeda"), font, 0, 100, kFixed), QStringLiteral("Andromeda"));
    // Ten glyphs need 50 but 30 are allowed. Five letters and the ellipsis take exactly 30, so a
    // text that just fills the width is accepted.
    EXPECT_EQ(ObjectInsets::Fit(QStringLiteral("Andro meda"), font, 0, 30, kFixed), QStringLiteral("Andro…"));
    // Even the ellipsis alone, 5 wide, exceeds 4; it is still returned rather than an empty text.
    EXPECT_EQ(ObjectInsets::Fit(QStringLiteral("Andromeda"), font, 0, 4, kFixed), QStringLiteral("…"));
}

// Y counts from the bottom, so the larger Y stands higher and comes first at the sides. N1 and N2
// tie at 500 and keep N1, the one further left, in front.
TEST(ObjectInsets, RightAndLeftRunFromTheTopBelowFromTheLeft)
{
    std::vector<DsoMark> marks = Marks(3);
    marks[0].Y = 10;
    marks[1].Y = 500;
    marks[2].Y = 500;
    const auto right = ObjectInsets::InOrder(marks, InsetSide::Right);
    EXPECT_EQ(right[0].Label, "N1");
    EXPECT_EQ(right[1].Label, "N2");
    EXPECT_EQ(right[2].Label, "N0");
    // At its old X of 100 N0 would come first from the left; at 900 it moves behind N1 at 300 and
    // N2 at 500.
    marks[0].X = 900;
    const auto below = ObjectInsets::InOrder(marks, InsetSide::Below);
    EXPECT_EQ(below[0].Label, "N1");
    EXPECT_EQ(below[2].Label, "N0");
}

TEST(ObjectInsets, TilesShowThePictureAndNearBlackBeyondIt)
{
    QImage picture(600, 400, QImage::Format_RGBA8888);
    picture.fill(QColor(200, 200, 200));
    SkyAnnotations sky;
    sky.SensorWidth = 600;
    sky.SensorHeight = 400;
    DsoMark inside = Marks(1)[0];
    inside.X = 300;
    inside.Y = 200;
    DsoMark edge = inside;
    edge.Label = "Edge";
    // On the picture's left border, so the left half of its crop reaches beyond the picture and
    // has nothing to show.
    edge.X = 0;
    InsetStyle style;
    // Square tiles without frame or badges, so that samples 3 pixels in from a tile's side hit the
    // crop and not a rounded edge or a line.
    style.Shape = InsetShape::Square;
    style.FrameLine = false;
    style.Links = InsetLinks::None;
    const std::vector<DsoMark> marks = {inside, edge};
    const InsetLayout layout = ObjectInsets::Layout(600, 400, marks, style, kFixed);
    QImage canvas(layout.Width, layout.Height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.drawImage(layout.Picture.topLeft(), picture);
        ObjectInsets::Draw(painter, picture, layout, sky, marks, style, kFixed);
    }
    const QRectF a = layout.Tiles[0];
    const QRectF b = layout.Tiles[1];
    EXPECT_EQ(canvas.pixelColor(a.center().toPoint()), QColor(200, 200, 200));
    // The canvas was filled with pure black, so 5, 6, 8 shows that Draw painted this area itself.
    EXPECT_EQ(canvas.pixelColor(QPointF(b.left() + 3, b.center().y()).toPoint()), QColor(5, 6, 8));
    EXPECT_EQ(canvas.pixelColor(QPointF(b.right() - 3, b.center().y()).toPoint()), QColor(200, 200, 200));
    EXPECT_EQ(canvas.pixelColor(QPointF(layout.Panel.right() - 2, layout.Panel.bottom() - 2).toPoint()), QColor(0x0B, 0x0E, 0x14));
}

// A redraw of the same preview reuses its tiles; another picture, or the same one changed, never
// shows the tiles of the one before.
// What each option adds to the canvas, against a drawing without it: the number badges on the tiles
// and beside the objects (kept inside the picture near its corner), the lines from the objects to
// their tiles, the heading's letters and the captions under the tiles.
TEST(ObjectInsets, BadgesLinksHeadingAndCaptionsAreDrawnWhereTheyBelong)
{
    SkyAnnotations sky;
    sky.SensorWidth = 600;
    sky.SensorHeight = 400;
    std::vector<DsoMark> marks = Marks(2);
    marks[0].X = 300;
    marks[0].Y = 200;
    marks[1].X = 4; // at the top left corner (Y counts from the bottom): its badge would stand outside
    marks[1].Y = 397;
    QImage picture(600, 400, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(30, 30, 30));
    // Also hands the layout back, because the checks need to know where the tiles, heading and
    // panel of that drawing are.
    const auto draw = [&](const InsetStyle& style, InsetLayout& layout) {
        layout = ObjectInsets::Layout(600, 400, marks, style, kFixed);
        QImage canvas(layout.Width, layout.Height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        painter.drawImage(layout.Picture.topLeft(), picture);
        ObjectInsets::Draw(painter, picture, layout, sky, marks, style, kFixed);
        painter.end();
        return canvas;
    };
    // Pixels of `r` that differ between the two drawings (same size), or that are light in `a` alone.
    const auto differing = [](const QImage& a, const QImage& b, const QRectF& r) {
        int n = 0;
        // Clipped to the first image, as reading a pixel outside it is not valid. The second must
        // have the same size, which is asserted before the calls that rely on it.
        const QRect box = r.toAlignedRect().intersected(a.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    // The threshold of 120 lies well above the picture's grey of 30 and the dark panel, so neither
    // adds to the count.
    const auto light = [](const QImage& a, const QRectF& r) {
        int n = 0;
        const QRect box = r.toAlignedRect().intersected(a.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) n += a.pixelColor(x, y).lightness() > 120;
        return n;
    };
    InsetStyle plain;
    plain.Links = InsetLinks::None;
    plain.HeadingOn = false;
    InsetLayout base;
    const QImage without = draw(plain, base);
    const double u = base.Unit;
    const double K = 1.15 * u; // a badge's radius at text size 1

    InsetStyle numbers = plain;
    numbers.Links = InsetLinks::Numbers;
    InsetLayout numbered;
    const QImage badges = draw(numbers, numbered);
    ASSERT_EQ(badges.size(), without.size());
    for (const QRectF& tile : base.Tiles) {
        const QPointF centre(tile.left() + 2 * u, tile.top() + 2 * u);
        EXPECT_GT(differing(badges, without, QRectF(centre - QPointF(2, 2), QSizeF(4, 4))), 0) << "tile badge";
    }
    // Beside the object in the middle, up and to the left of it.
    EXPECT_GT(differing(badges, without, QRectF(300 - 6 * K, 200 - 6 * K, 6 * K, 6 * K)), 0) << "picture badge";
    // The corner object's badge is moved inside the picture: its middle one radius in from the edges.
    EXPECT_GT(differing(badges, without, QRectF(K - 2, K - 2, 4, 4)), 0) << "kept inside";
    // Nothing else of the picture changes.
    EXPECT_EQ(differing(badges, without, QRectF(300, 240, 300, 160)), 0);
    EXPECT_EQ(differing(badges, without, QRectF(0, 240, 260, 160)), 0);

    InsetStyle lines = plain;
    lines.Links = InsetLinks::Lines;
    InsetLayout lined;
    const QImage linked = draw(lines, lined);
    ASSERT_EQ(linked.size(), without.size());
    double lowest = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        // The middle of the object's pixel on the canvas, with Y turned over: 397 from the bottom
        // becomes row 2.5. The picture's corner is the canvas origin here, so no offset is added.
        const QPointF O(marks[i].X + 0.5, 400 - marks[i].Y - 0.5);
        const QPointF A(lined.Tiles[i].left(), lined.Tiles[i].center().y());
        // Three quarters of the way to the middle of the tile's left side, clear of both ends, so
        // the match comes from the line itself.
        const QPointF along = O + (A - O) * 0.75;
        EXPECT_GT(differing(linked, without, QRectF(along - QPointF(2, 2), QSizeF(4, 4))), 0) << "line";
        lowest = std::max({lowest, O.y(), A.y()});
    }
    // Below both lines the picture is as it was.
    ASSERT_LT(lowest + 4, 400);
    // The assertion before it makes sure this strip is not empty; an empty one would count no
    // differences and pass whatever was drawn.
    EXPECT_EQ(differing(linked, without, QRectF(0, lowest + 4, 600, 400 - lowest - 4)), 0);

    InsetStyle headed = plain;
    headed.HeadingOn = true;
    InsetLayout withHeading;
    const QImage heading = draw(headed, withHeading);
    ASSERT_GT(withHeading.Heading.height(), 0);
    EXPECT_GT(light(heading, withHeading.Heading), 0) << "heading letters";
    EXPECT_EQ(light(without, QRectF(base.Panel.left() + 1, 0, base.Panel.width() - 1, base.Tiles[0].top() - 1)), 0)
        << "no heading when it is off";

    // Each tile's caption: light letters under the tile; without a name, common name or details none.
    for (const QRectF& tile : base.Tiles) {
        // Starts 0.6 units under the tile to keep the tile's edge out of the count, and is
        // shortened by the same amount so that it ends where the caption does.
        const QRectF caption(tile.left() - 0.8 * u, tile.bottom() + 0.6 * u, tile.width() + 1.6 * u, base.Caption - 0.6 * u);
        EXPECT_GT(light(without, caption), 0) << "caption";
    }
    std::vector<DsoMark> unnamed = marks;
    for (DsoMark& m : unnamed) m.Label.clear();
    InsetStyle bare = plain;
    bare.CommonNames = false;
    bare.Details = false;
    // Needs its own layout, since the caption's room can change with the lines switched off.
    const InsetLayout bareLayout = ObjectInsets::Layout(600, 400, unnamed, bare, kFixed);
    QImage blank(bareLayout.Width, bareLayout.Height, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::black);
    QPainter painter(&blank);
    ObjectInsets::Draw(painter, picture, bareLayout, sky, unnamed, bare, kFixed);
    painter.end();
    const QRectF& tile = bareLayout.Tiles[0];
    EXPECT_EQ(light(blank, QRectF(tile.left(), tile.bottom() + 0.6 * u, tile.width(), bareLayout.Caption - 0.6 * u)), 0);
}

// Draws with pictures of equal size and one shared layout, so only the pixels tell the calls
// apart. Anything Draw keeps between calls has to follow the picture's content.
TEST(ObjectInsets, TilesFollowThePictureAcrossRedraws)
{
    SkyAnnotations sky;
    sky.SensorWidth = 600;
    sky.SensorHeight = 400;
    std::vector<DsoMark> marks = Marks(2);
    marks[0].X = 300;
    marks[0].Y = 200;
    marks[1].X = 120;
    marks[1].Y = 90;
    InsetStyle style;
    style.Links = InsetLinks::None;
    const InsetLayout layout = ObjectInsets::Layout(600, 400, marks, style, kFixed);
    const auto draw = [&](const QImage& picture) {
        QImage canvas(layout.Width, layout.Height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        ObjectInsets::Draw(painter, picture, layout, sky, marks, style, kFixed);
        painter.end();
        return canvas;
    };
    QImage grey(600, 400, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(200, 200, 200));
    QImage red(600, 400, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(220, 40, 40));
    const QPoint centre = layout.Tiles[0].center().toPoint();
    const QImage first = draw(grey);
    EXPECT_EQ(first.pixelColor(centre), QColor(200, 200, 200));
    EXPECT_EQ(draw(grey), first);
    EXPECT_EQ(draw(red).pixelColor(centre), QColor(220, 40, 40));
    // Going back to the first picture after another must give the first result again, without a
    // trace of the red one.
    EXPECT_EQ(draw(grey), first);
    // The same image changed in place.
    grey.fill(QColor(90, 90, 90));
    // Same object, same size, new pixels: tiles remembered by the image's address or size alone
    // would still show 200 here.
    EXPECT_EQ(draw(grey).pixelColor(centre), QColor(90, 90, 90));
}

} // namespace
} // namespace halvora::app::annotate
