// Sky notes painted into pictures, with a fixed-advance measurer so placements do not depend on
// the installed fonts.
#include "FixedGlyphs.h"
#include "framing/PictureAnnotations.h"
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace orvella::framing {
namespace {

using halvora::engine::catalog::DsoMark;
using halvora::engine::catalog::SkyAnnotations;
using halvora::engine::catalog::StarMark;

// A character is half the font size wide, which the expected boxes below build on: five characters
// at size 27 measure 67.5.
const fixtures::HalfAdvance kFixed;

// The position is in sensor pixels with y upwards. A size of 0 stands for an object without a
// known extent, which still gets a mark and a label.
DsoMark Object(std::string label, double x, double y, double size = 0)
{
    DsoMark m;
    m.Label = std::move(label);
    m.X = x;
    m.Y = y;
    m.SizePx = size;
    return m;
}

// Compass and scale bar are switched off here, while objects and stars stay on by default, so a
// test turns on just the part it looks at. The marks are copied into a new shared object on each
// call; two results are therefore equal only when compared by content.
SkyNotes NotesOf(SkyAnnotations sky, double density = 1)
{
    SkyNotes notes;
    notes.Sky = std::make_shared<const SkyAnnotations>(std::move(sky));
    notes.Density = density;
    notes.Compass = false;
    notes.ScaleBar = false;
    notes.MarkHex = QStringLiteral("FF0000");
    notes.TextHex = QStringLiteral("FFFFFF");
    return notes;
}

// The sensor has the size of the canvas in Paint, so one sensor pixel is one picture pixel.
// Neighbours are 180 apart and the two rows 800 apart, which leaves the short labels clear of each
// other. Field(0, 0) gives an empty sky that still has its size.
SkyAnnotations Field(int objects, int stars)
{
    SkyAnnotations sky;
    sky.SensorWidth = 2000;
    sky.SensorHeight = 1500;
    for (int i = 0; i < objects; ++i) sky.Objects.push_back(Object("O" + std::to_string(i), 100 + 180 * i, 300));
    for (int i = 0; i < stars; ++i) sky.Stars.push_back(StarMark{"S" + std::to_string(i), 100.0 + 180 * i, 1100, 1});
    return sky;
}

// Paints onto opaque black, so a pixel that is not black comes from the notes. The inner block
// ends the painter before the image is copied out. The longer side of 2000 makes the drawing unit
// 20 pixels, from which the expected sizes in the tests follow.
AnnotationPaint Paint(const SkyNotes& notes, QImage* into = nullptr)
{
    QImage image(2000, 1500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    AnnotationPaint paint;
    {
        QPainter canvas(&image);
        paint = PictureAnnotations::Draw(canvas, notes, TypefaceOf(QString(), false), QRectF(0, 0, 2000, 1500), kFixed);
    }
    if (into) *into = image;
    return paint;
}

TEST(PictureAnnotations, DensityKeepsItsShareOfObjectsAndStars)
{
    struct Case
    {
        double Density;
        int Objects;
        int Stars;
    };
    // ceil(d² × 10) objects and ceil(d^1.2 × 10) stars; outside 0..1 the density is clamped.
    const Case cases[] = {{0, 0, 0}, {0.5, 3, 5}, {1, 10, 10}, {-0.5, 0, 0}, {2, 10, 10}};
    for (const Case& c : cases) {
        const AnnotationPaint paint = Paint(NotesOf(Field(10, 10), c.Density));
        EXPECT_EQ(paint.ObjectsDrawn, c.Objects) << c.Density;
        EXPECT_EQ(paint.StarsDrawn, c.Stars) << c.Density;
    }
}

TEST(PictureAnnotations, ScaleBarTakesARoundLengthNearASeventhOfTheWidth)
{
    struct Case
    {
        double Scale;
        double Arcsec;
        QString Text;
    };
    // A seventh of 2000 is about 286 pixels. At 1.5″ per pixel that spans 429″ and the bar takes
    // 300″; at 0.1 it spans 28.6″ and takes 30″, so the length may also lie above the target. At
    // 0.001 the target is only 0.29″, yet the bar is 10″ and thus 10000 pixels long.
    const Case cases[] = {{1.5, 300, QStringLiteral("5′")}, {0.001, 10, QStringLiteral("10″")},
                          {30, 7200, QStringLiteral("2°")}, {0.1, 30, QStringLiteral("30″")}};
    for (const Case& c : cases) {
        SkyNotes notes = NotesOf(Field(0, 0));
        notes.ScaleBar = true;
        notes.ArcsecPerPixel = c.Scale;
        const AnnotationPaint paint = Paint(notes);
        ASSERT_TRUE(paint.ScaleBar) << c.Scale;
        EXPECT_EQ(paint.ScaleBar->Arcsec, c.Arcsec);
        EXPECT_EQ(paint.ScaleBar->Text, c.Text);
        EXPECT_DOUBLE_EQ(paint.ScaleBar->Right, 2000 - 80);
        EXPECT_DOUBLE_EQ(paint.ScaleBar->Y, 1500 - 72);
        EXPECT_NEAR(paint.ScaleBar->Right - paint.ScaleBar->Left, c.Arcsec / c.Scale, 1e-6);
    }
    SkyNotes none = NotesOf(Field(0, 0));
    none.ScaleBar = true;
    // Without a positive scale a length in arcseconds cannot be turned into pixels, so no bar is
    // reported.
    none.ArcsecPerPixel = 0;
    EXPECT_FALSE(Paint(none).ScaleBar);
}

TEST(PictureAnnotations, CloseObjectsTakeTheNextFreeCornerOrNone)
{
    SkyAnnotations sky = Field(0, 0);
    for (int i = 0; i < 5; ++i) sky.Objects.push_back(Object("M" + std::to_string(i), 1000, 750));
    const AnnotationPaint paint = Paint(NotesOf(sky));
    // All five objects share one point. The first four take corners 0 to 3 in turn, and the fifth
    // finds them occupied and gets no label.
    ASSERT_EQ(paint.Labels.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(paint.Labels[static_cast<std::size_t>(i)].Corner, i);
        EXPECT_EQ(paint.Labels[static_cast<std::size_t>(i)].Text, QStringLiteral("M%1").arg(i));
    }
}

TEST(PictureAnnotations, AnObjectLargerThanThePictureIsStillNamedNearItsCentre)
{
    // The picture's own target (M 42 on an M 42 stack): its outline reaches past every edge, so
    // no corner beside the outline lies inside the picture.
    struct Case
    {
        double X, Y, Size;
    };
    // The outline is a circle of half the size. Measured from the centre, the farthest picture
    // corner is 1250, 1780 and 1921 pixels away, within the radii 2500, 2000 and 2250, so the
    // whole picture lies inside the outline.
    const Case cases[] = {{1000, 750, 5000}, {600, 400, 4000}, {1500, 1200, 4500}};
    for (const Case& c : cases) {
        SkyAnnotations sky = Field(0, 0);
        DsoMark big = Object("M 42", c.X, c.Y, c.Size);
        // Step 64 repeats the point of step 0, which closes the outline.
        for (int i = 0; i <= 64; ++i) {
            const double t = 2 * M_PI * i / 64;
            big.Outline.push_back({c.X + c.Size / 2 * std::cos(t), c.Y + c.Size / 2 * std::sin(t)});
        }
        sky.Objects.push_back(big);
        const AnnotationPaint paint = Paint(NotesOf(sky));
        ASSERT_EQ(paint.Labels.size(), 1u) << c.Size;
        const QRectF box = paint.Labels[0].Box;
        EXPECT_EQ(paint.Labels[0].Text, QStringLiteral("M 42"));
        EXPECT_TRUE(QRectF(0, 0, 2000, 1500).contains(box)) << c.Size;
        // Beside the object's centre on the picture (y upwards), not far off in a corner.
        const QPointF centre(c.X + 0.5, 1500 - c.Y - 0.5);
        // The limit is a quarter of the picture's width, 500 pixels.
        EXPECT_LT(std::hypot(box.center().x() - centre.x(), box.center().y() - centre.y()), 0.25 * 2000) << c.Size;
    }
}

TEST(PictureAnnotations, ALabelAtTheRightEdgeMovesToTheLeft)
{
    SkyAnnotations sky = Field(0, 0);
    sky.Objects.push_back(Object("NGC 1", 1990, 750));
    const AnnotationPaint paint = Paint(NotesOf(sky));
    ASSERT_EQ(paint.Labels.size(), 1u);
    // The label is 5 × 13.5 + 12 = 79.5 pixels wide and only about 10 remain to the right of the
    // object. Corners are tried in order, so 2 is the first that fits.
    EXPECT_EQ(paint.Labels[0].Corner, 2);
    EXPECT_LE(paint.Labels[0].Box.right(), 2000);
}

TEST(PictureAnnotations, CommonNameGoesOnTheSecondLineAndSpacedNamesAreUpperCase)
{
    SkyAnnotations sky = Field(0, 0);
    // The label already ends in the common name. The first line must come back as M 31 alone, or
    // the name would appear on both lines.
    DsoMark m31 = Object("M 31 Andromeda Galaxy", 500, 750);
    m31.CommonName = "Andromeda Galaxy";
    DsoMark other = Object("NGC 7", 1500, 750);
    other.CommonName = "Far Cluster";
    sky.Objects = {m31, other};
    sky.Stars = {StarMark{"Vega", 1000, 300, 0}};
    SkyNotes notes = NotesOf(sky);
    AnnotationPaint paint = Paint(notes);
    ASSERT_EQ(paint.Labels.size(), 3u);
    EXPECT_EQ(paint.Labels[0].Text, QStringLiteral("M 31"));
    EXPECT_EQ(paint.Labels[1].Text, QStringLiteral("NGC 7"));
    // Two lines: f + 0.25 f + 0.78 f high, plus 0.3 u on each side.
    const double f = 1.35 * 20;
    EXPECT_NEAR(paint.Labels[0].Box.height(), 2.03 * f + 12, 1e-9);

    // Spaced names are a matter of drawing: the reported texts keep their own letter case.
    notes.SpacedNames = true;
    paint = Paint(notes);
    ASSERT_EQ(paint.Labels.size(), 3u);
    EXPECT_EQ(paint.Labels[0].Text, QStringLiteral("M 31"));
    EXPECT_EQ(paint.Labels[2].Text, QStringLiteral("Vega"));
    // "NGC 7" tracked by 0.12 f over four gaps: 5 × 0.5 f + 4 × 0.12 f wide.
    EXPECT_NEAR(paint.Labels[1].Box.width(), std::max(5 * 0.5 * f + 4 * 0.12 * f, 11 * 0.5 * 0.78 * f) + 12, 1e-9);
}

TEST(PictureAnnotations, StarsOnOrBeyondTheRightEdgeAreLeftOut)
{
    SkyAnnotations sky = Field(0, 0);
    // Half a pixel is added on the way to the canvas: 1999.6 becomes 2000.1, past the edge, while
    // 1999 becomes 1999.5 and stays inside.
    sky.Stars = {StarMark{"Edge", 2000 - 0.4, 700, 0}, StarMark{"In", 2000 - 1, 900, 0}};
    const AnnotationPaint paint = Paint(NotesOf(sky));
    EXPECT_EQ(paint.StarsDrawn, 1);
}

TEST(PictureAnnotations, ColoursParseAsHexOrFallBackToWhite)
{
    struct Case
    {
        QString Text;
        QColor Expected;
    };
    // Three or six digits give the colour, and four or eight carry an alpha in front that is
    // dropped in favour of the argument, 215. Spaces and leading # signs are stripped. Seven
    // digits or a colour name such as red count as unreadable and give white.
    const Case cases[] = {
        {QStringLiteral("F00"), QColor(255, 0, 0, 215)},       {QStringLiteral("#FF0000"), QColor(255, 0, 0, 215)},
        {QStringLiteral("80FF0000"), QColor(255, 0, 0, 215)},  {QStringLiteral("red"), QColor(255, 255, 255, 215)},
        {QStringLiteral("FF00000"), QColor(255, 255, 255, 215)}, {QStringLiteral(" ##00ff00 "), QColor(0, 255, 0, 215)},
        {QStringLiteral("8F00"), QColor(255, 0, 0, 215)},      {QString(), QColor(255, 255, 255, 215)},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureAnnotations::Colour(c.Text, 215), c.Expected) << c.Text.toStdString();
    EXPECT_EQ(PictureAnnotations::KindColour(halvora::engine::catalog::ObjectFamily::Cluster), QColor(0x96, 0xBE, 0xF2));
}

TEST(PictureAnnotations, MarksLandOnThePictureWithYUpwards)
{
    SkyAnnotations sky = Field(0, 0);
    sky.Objects = {Object("A", 400, 1100, 0)}; // canvas (400.5, 399.5): brackets of half size 1.7 u = 34
    QImage image;
    Paint(NotesOf(sky), &image);
    // The pixel lies on the bracket's upper left corner. The limits are loose because the mark is
    // blended with the black below it.
    const QColor corner = image.pixelColor(400 - 34, 400 - 34);
    EXPECT_GT(corner.red(), 120);
    EXPECT_LT(corner.green(), 60);
    // Row 1100 is where the object would land if y were not turned over.
    EXPECT_EQ(image.pixelColor(400, 1100), QColor(Qt::black));
}

TEST(PictureAnnotations, TheLargerConstellationKeepsItsName)
{
    SkyAnnotations sky = Field(0, 0);
    halvora::engine::catalog::ConstellationMark small, large;
    small.Name = "Lyra";
    small.LabelAt = {1000, 750};
    small.Visible = 0.2;
    large.Name = "Cygnus";
    large.LabelAt = {1010, 750};
    large.Visible = 0.8;
    halvora::engine::catalog::ConstellationMark outside;
    outside.Name = "Draco";
    outside.LabelAt = {5, 750};
    outside.Visible = 1;
    // The smaller one comes first in the list, so Cygnus can win only through its larger visible
    // share. Draco has the largest share of all, but its name would cross the left edge at x = 5
    // and is left out.
    sky.Constellations = {small, large, outside};
    SkyNotes notes = NotesOf(sky);
    notes.Constellations = true;
    const AnnotationPaint paint = Paint(notes);
    ASSERT_EQ(paint.ConstellationNames.size(), 1u);
    EXPECT_EQ(paint.ConstellationNames[0], QStringLiteral("Cygnus"));
}

// Grid labels on a 2000 × 1500 picture (u = 20, f = 19): a declination label whose point lies left
// of the picture starts just inside the left edge, a right-ascension label whose point lies above
// the picture hangs just below the top edge; a line of one point is left out, and a label that
// meets one already placed is not drawn.
TEST(PictureAnnotations, GridLabelsStayInsideTheEdgesTheirLinesLeave)
{
    using halvora::engine::catalog::GridLine;
    SkyAnnotations sky = Field(0, 0);
    GridLine dec{{{-50, 750}, {2050, 750}}, "+41°", false, -50, 750};
    GridLine ra{{{500, 1600}, {500, -100}}, "0h40m", true, 500, 1600};
    GridLine lone{{{900, 900}}, "lone", false, 900, 900};
    GridLine clash{{{-50, 752}, {2050, 752}}, "+41°30′", false, -50, 752};
    // The label of clash would sit two pixels above that of dec, so the two boxes overlap and the
    // one placed first stays.
    sky.Grid = {dec, ra, lone, clash};
    SkyNotes notes = NotesOf(sky);
    // With objects and stars off, Occupied holds nothing but the boxes of the grid labels, in the
    // order they were placed.
    notes.Objects = notes.Stars = false;
    notes.Grid = true;
    const AnnotationPaint paint = Paint(notes);
    ASSERT_EQ(paint.GridLabels, (std::vector<QString>{QStringLiteral("+41°"), QStringLiteral("0h40m")}));
    ASSERT_EQ(paint.Occupied.size(), 2u);
    const double f = 19;
    struct Case
    {
        const char* Name;
        QRectF Box;
        double Left, Baseline, Width;
    };
    // Picture pixels map to (x + 0.5, 1500 − y − 0.5).
    const Case cases[] = {
        {"declination", paint.Occupied[0], 0 + 12, 749.5 - 10, 4 * 9.5},
        {"right ascension", paint.Occupied[1], 500.5 + 8, 0 + 30, 5 * 9.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The box reaches one font size above the baseline and 0.2 of it below. For the
        // declination label that is 739.5 − 19 = 720.5 down to 743.3.
        EXPECT_DOUBLE_EQ(c.Box.left(), c.Left);
        EXPECT_DOUBLE_EQ(c.Box.top(), c.Baseline - f);
        EXPECT_DOUBLE_EQ(c.Box.bottom(), c.Baseline + 0.2 * f);
        EXPECT_DOUBLE_EQ(c.Box.width(), c.Width);
    }
}

// The compass near the top-right corner: its north arrow follows the picture's north, up or
// down; without directions there is no compass.
TEST(PictureAnnotations, TheCompassNorthArrowFollowsThePicturesNorth)
{
    struct Case
    {
        const char* Name;
        halvora::engine::catalog::CompassVectors Compass;
        bool Drawn;
        int LitDy;  // where the north shaft is drawn from the origin, in canvas rows
    };
    // Directions are given with y upwards while canvas rows count downwards, so north at (0, 1)
    // lights a pixel 40 rows above the origin, a negative offset.
    const Case cases[] = {
        {"north up", {0, 1, -1, 0}, true, -40},
        {"north down", {0, -1, 1, 0}, true, 40},
        {"no direction", {0, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SkyAnnotations sky = Field(0, 0);
        sky.Compass = c.Compass;
        SkyNotes notes = NotesOf(sky);
        notes.Objects = notes.Stars = false;
        notes.Compass = true;
        QImage image;
        const AnnotationPaint paint = Paint(notes, &image);
        ASSERT_EQ(paint.CompassOrigin.has_value(), c.Drawn);
        if (!c.Drawn) {
            EXPECT_EQ(image, [] {
                QImage black(2000, 1500, QImage::Format_ARGB32_Premultiplied);
                black.fill(Qt::black);
                return black;
            }());
            // CompassOrigin is empty in this case, so the checks below must not dereference it.
            continue;
        }
        EXPECT_EQ(*paint.CompassOrigin, QPointF(2000 - 130, 130));
        const int x = 2000 - 130, y = 130;
        EXPECT_GT(qGray(image.pixel(x, y + c.LitDy)), 100) << "the north shaft";
        // East points sideways in both drawn cases, so the column opposite the north shaft stays
        // black.
        EXPECT_EQ(qGray(image.pixel(x, y - c.LitDy)), 0) << "nothing on the other side";
    }
}

TEST(PictureAnnotations, NotesOfAFrameLookAreDrawnOverThePicture)
{
    SkyAnnotations sky = Field(0, 0);
    sky.Objects = {Object("A", 100, 100, 0)};
    FrameLook look;
    look.Style = FrameStyle::Overlay;
    look.BorderWidth = 0;
    const auto bare = PictureFrame::RenderOverlay(look, 200, 200, 200);
    look.Notes = NotesOf(sky);
    const auto noted = PictureFrame::RenderOverlay(look, 200, 200, 200);
    EXPECT_NE(bare.Pixels, noted.Pixels);
    // NotesOf builds a new sky object here, so the equality has to come from the marks and not
    // from the pointer.
    EXPECT_TRUE(look.Notes == NotesOf(sky));
    SkyNotes nan = NotesOf(sky);
    // NaN does not equal itself in plain floating-point comparison. The notes must still compare
    // equal and hash alike, or a look holding a NaN would differ from its own copy.
    nan.Density = std::nan("");
    SkyNotes other = nan;
    other.Sky = std::make_shared<const SkyAnnotations>(*nan.Sky); // equal marks, another copy
    EXPECT_TRUE(nan == other);
    EXPECT_EQ(nan.Hash(), other.Hash());
    other.TextHex = QStringLiteral("ffffff"); // texts compare ordinally
    EXPECT_FALSE(nan == other);
    const std::string text = NotesOf(sky).Describe();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(text.rfind("SkyNotes { Sky = SkyAnnotations { SensorWidth = 2000, SensorHeight = 1500", 0), 0u) << text;
    // The marks in their own full form, nested whole.
    EXPECT_NE(text.find(", GridStepDeg = "), std::string::npos) << text;
    EXPECT_NE(text.find(", Compass = CompassVectors { NorthX = "), std::string::npos) << text;
    EXPECT_NE(text.find(", Objects = True, Stars = True, Constellations = False, Grid = False, Compass = False, "
                        "ScaleBar = False, Density = 1, Font = , TextSize = 1, MarkHex = FF0000, TextHex = FFFFFF, "
                        "ByKind = False, SpacedNames = False }"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace orvella::framing
