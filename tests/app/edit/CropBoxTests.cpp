// The crop box's hit test, cursors and drag arithmetic, worked by hand from the box geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/edit/CropBox.h"

using namespace halvora::app;

namespace {

// A 200 × 100 box at (100, 100), shown at scale 1 from the origin: its screen rectangle is the
// box itself, its knob at (200, 74).
CropGeometry Box(double rotation = 0) { return {QRectF(100, 100, 200, 100), rotation, 1, QPointF()}; }

CropDragInput Input(double rotation = 0, int width = 1000, int height = 800) {
    CropDragInput input;
    input.ImageWidth = width;
    input.ImageHeight = height;
    input.Rotation = rotation;
    return input;
}

QRectF Resize(CropHandle handle, QPointF move, const CropDragInput& input, QRectF box = QRectF(100, 100, 200, 100)) {
    const CropDragStart start{handle, QPointF(500, 500), box, input.Rotation};
    const CropDragResult result = CropBox::Drag(start, input, QPointF(500, 500) + move);
    EXPECT_TRUE(result.BoxChanged);
    return result.Box;
}

double RotateTo(double degrees, bool shift = false, double startRotation = 0) {
    // The box's centre is (200, 150) on the screen; the press starts straight right of it.
    const double a = degrees * std::numbers::pi / 180;
    const CropDragStart start{CropHandle::Rotate, QPointF(300, 150), QRectF(100, 100, 200, 100), startRotation};
    CropDragInput input = Input(startRotation);
    input.Shift = shift;
    const CropDragResult result = CropBox::Drag(start, input, QPointF(200 + 100 * std::cos(a), 150 + 100 * std::sin(a)));
    EXPECT_TRUE(result.RotationChanged);
    EXPECT_FALSE(result.BoxChanged);
    return result.Rotation;
}

}  // namespace

TEST(CropBoxTest, HitTestTable) {
    struct Case {
        QPointF Point;
        CropHandle Expected;
    };
    const Case cases[] = {
        {{200, 74}, CropHandle::Rotate},       {{200, 86}, CropHandle::Rotate},
        {{95, 95}, CropHandle::TopLeft},       {{305, 95}, CropHandle::TopRight},
        {{305, 205}, CropHandle::BottomRight}, {{95, 205}, CropHandle::BottomLeft},
        {{200, 95}, CropHandle::Top},          {{305, 150}, CropHandle::Right},
        {{200, 205}, CropHandle::Bottom},      {{95, 150}, CropHandle::Left},
        {{200, 150}, CropHandle::Move},        {{85, 85}, CropHandle::Rotate},  // 21 px off the corner
        {{120, 90}, CropHandle::Top},          {{70, 70}, CropHandle::None},
        {{500, 500}, CropHandle::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropBox::HitTest(Box(), c.Point), c.Expected) << c.Point.x() << "," << c.Point.y();
    // Turned a quarter: the right side lies where the bottom was, the knob to the right.
    EXPECT_EQ(CropBox::HitTest(Box(90), QPointF(200, 250)), CropHandle::Right);
    EXPECT_EQ(CropBox::HitTest(Box(90), QPointF(276, 150)), CropHandle::Rotate);
}

TEST(CropBoxTest, CursorTable) {
    struct Case {
        CropHandle Handle;
        double Rotation;
        Qt::CursorShape Expected;
    };
    const Case cases[] = {
        {CropHandle::None, 0, Qt::OpenHandCursor},       {CropHandle::Move, 0, Qt::SizeAllCursor},
        {CropHandle::Rotate, 0, Qt::CrossCursor},        {CropHandle::TopLeft, 0, Qt::SizeFDiagCursor},
        {CropHandle::Top, 0, Qt::SizeVerCursor},         {CropHandle::TopRight, 0, Qt::SizeBDiagCursor},
        {CropHandle::Left, 0, Qt::SizeHorCursor},        {CropHandle::Right, 45, Qt::SizeFDiagCursor},
        {CropHandle::Top, 90, Qt::SizeHorCursor},        {CropHandle::Left, -30, Qt::SizeBDiagCursor},
        {CropHandle::Right, 160, Qt::SizeHorCursor},     {CropHandle::BottomRight, 30, Qt::SizeVerCursor},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropBox::CursorFor(c.Handle, c.Rotation), c.Expected) << int(c.Handle) << " at " << c.Rotation;
}

TEST(CropBoxTest, NormalizeAngle) {
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(-180), 180);
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(180), 180);
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(190), -170);
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(-190), 170);
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(540), 180);
    EXPECT_DOUBLE_EQ(CropBox::NormalizeAngle(0), 0);
}

TEST(CropBoxTest, RotationSnaps) {
    EXPECT_NEAR(RotateTo(30.34), 30.3, 1e-9);
    EXPECT_DOUBLE_EQ(RotateTo(89.6), 90);   // within 0.45° of a quarter turn
    EXPECT_NEAR(RotateTo(89.5), 89.5, 1e-9);  // 0.5° away: tenths
    EXPECT_DOUBLE_EQ(RotateTo(0.44), 0);
    EXPECT_DOUBLE_EQ(RotateTo(37, true), 30);
    EXPECT_DOUBLE_EQ(RotateTo(38, true), 45);
    EXPECT_DOUBLE_EQ(RotateTo(180), 180);
    EXPECT_DOUBLE_EQ(RotateTo(-179.8), 180);
    EXPECT_NEAR(RotateTo(10, false, 5), 15, 1e-9);  // from the angle at the press
}

TEST(CropBoxTest, SidesStopAtTheMinimum) {
    EXPECT_EQ(Resize(CropHandle::Right, {-500, 0}, Input()), QRectF(100, 100, 32, 100));
    EXPECT_EQ(Resize(CropHandle::Top, {0, 400}, Input()), QRectF(100, 168, 200, 32));
    EXPECT_EQ(Resize(CropHandle::Left, {40, 0}, Input()), QRectF(140, 100, 160, 100));
}

TEST(CropBoxTest, AFixedAspectShrinksTheLongerSide) {
    CropDragInput input = Input();
    input.AspectRatio = 2;
    // 300 × 160 asked; 2 is not below 300 / 160, so the height gives way: 300 × 150, the top-left
    // corner staying where it was.
    EXPECT_EQ(Resize(CropHandle::BottomRight, {100, 60}, input), QRectF(100, 100, 300, 150));
    // A side keeps the aspect through the other dimension, centred.
    EXPECT_EQ(Resize(CropHandle::Right, {100, 0}, input), QRectF(100, 75, 300, 150));
}

TEST(CropBoxTest, MovingStopsAtTheEdges) {
    EXPECT_EQ(Resize(CropHandle::Move, {-500, 0}, Input()), QRectF(0, 100, 200, 100));
    EXPECT_EQ(Resize(CropHandle::Move, {5000, 5000}, Input()), QRectF(800, 700, 200, 100));
    // Turned a quarter, the bounding box is 100 wide: its edge touches the picture's.
    EXPECT_EQ(Resize(CropHandle::Move, {-500, 0}, Input(90)), QRectF(-50, 100, 200, 100));
}

TEST(CropBoxTest, CentredResizeAndAlt) {
    CropDragInput input = Input();
    input.Centred = true;
    EXPECT_EQ(Resize(CropHandle::Right, {50, 0}, input), QRectF(350, 350, 300, 100));
    input.Alt = true;  // anchors the opposite side instead
    EXPECT_EQ(Resize(CropHandle::Right, {50, 0}, input), QRectF(100, 100, 250, 100));
    input.Centred = false;  // Alt alone centres
    EXPECT_EQ(Resize(CropHandle::Right, {50, 0}, input), QRectF(350, 350, 300, 100));
}

TEST(CropBoxTest, BeyondThePicture) {
    // Free and upright: cut to the picture on that axis.
    EXPECT_EQ(Resize(CropHandle::Right, {500, 0}, Input(0, 400, 300)), QRectF(0, 100, 400, 100));
    // A fixed aspect is scaled down as a whole: 700 × 350 → × 400/700.
    CropDragInput fixed = Input(0, 400, 300);
    fixed.AspectRatio = 2;
    EXPECT_EQ(Resize(CropHandle::Right, {500, 0}, fixed), QRectF(0, 50, 400, 200));
}

TEST(CropBoxTest, AngleText) {
    EXPECT_EQ(CropBox::AngleText(12.34), QStringLiteral("+12.3°"));
    EXPECT_EQ(CropBox::AngleText(-4), QStringLiteral("-4.0°"));
    EXPECT_EQ(CropBox::AngleText(0.04), QStringLiteral("0.0°"));
}
