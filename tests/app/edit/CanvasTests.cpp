// The edit canvas: its view arithmetic, its drawing probed in pictures, and pointer and wheel on
// an offscreen window.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "app/edit/CanvasView.h"
#include "app/edit/EditCanvas.h"

using namespace halvora::app;

// The fit is the smaller of the two side ratios. Cropping takes 68 pixels off both sides of the
// control: 332 / 800 is 0.415 and 232 / 600 about 0.387, so the height decides. The frame margins
// then widen the picture to 1000, and 332 / 1000 is smaller still, so the width decides.
TEST(CanvasViewTest, FitAndCropPadding) {
    CanvasView view;
    view.Control = QSizeF(400, 300);
    view.ImageWidth = 800;
    view.ImageHeight = 600;
    EXPECT_DOUBLE_EQ(view.FitScale(), 0.5);
    view.ApplyFit();
    EXPECT_EQ(view.Offset, QPointF(0, 0));
    EXPECT_EQ(view.VisibleImageRect(), QRectF(0, 0, 800, 600));
    view.Cropping = true;
    EXPECT_DOUBLE_EQ(view.FitScale(), (300.0 - 68) / 600);
    view.FrameMargin = QMarginsF(100, 0, 100, 0);
    EXPECT_DOUBLE_EQ(view.FitScale(), (400.0 - 68) / 1000);
}

TEST(CanvasViewTest, ZoomStaysBetweenTheFitAndSixteen) {
    CanvasView view;
    view.Control = QSizeF(400, 300);
    view.ImageWidth = 800;
    view.ImageHeight = 600;
    view.ApplyFit();
    // 100 is cut to the upper limit of 16. The anchor (200, 150) shows picture point (400, 300) at
    // the fit of 0.5 and must still show it afterwards.
    view.ZoomTo(100, QPointF(200, 150));
    EXPECT_DOUBLE_EQ(view.Scale, 16);
    EXPECT_FALSE(view.Fitted);
    // The point under the pointer stays: the middle of the picture.
    EXPECT_NEAR(view.ToImage(QPointF(200, 150)).x(), 400, 1e-9);
    // 0.01 is raised to the fit scale, and reaching that marks the view as fitted again. The
    // anchor (10, 10) then has no effect, as a fitted picture is centred.
    view.ZoomTo(0.01, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(view.Scale, 0.5);
    EXPECT_TRUE(view.Fitted);
    EXPECT_EQ(view.Offset, QPointF(0, 0));  // centred again
}

// 300 / 10 gives a fit of 30, above the usual limit of 16. The fit then serves as both the lower
// and the upper bound, so zooming in either direction leaves the view as it is.
TEST(CanvasViewTest, ATinyPictureKeepsItsFit) {
    CanvasView view;
    view.Control = QSizeF(400, 300);
    view.ImageWidth = 10;
    view.ImageHeight = 10;
    view.ApplyFit();
    EXPECT_DOUBLE_EQ(view.Scale, 30);
    view.ZoomTo(5, QPointF(200, 150));
    EXPECT_DOUBLE_EQ(view.Scale, 30);
    view.ZoomTo(100, QPointF(200, 150));
    EXPECT_DOUBLE_EQ(view.Scale, 30);
    EXPECT_TRUE(view.Fitted);
}

TEST(CanvasViewTest, PanningIsHeldNearTheEdges) {
    CanvasView view;
    view.Control = QSizeF(400, 300);
    view.ImageWidth = 800;
    view.ImageHeight = 600;
    view.ApplyFit();
    view.ZoomTo(2, QPointF(0, 0));
    view.PanTo(QPointF(500, 500));  // no empty space may show
    EXPECT_EQ(view.Offset, QPointF(0, 0));
    view.PanTo(QPointF(-5000, -5000));
    // At scale 2 the picture is 1600 by 1200, so the offset may run from 0 down to -1200 across
    // and -900 down. Divided by 2, that puts the visible part at (600, 450), with a size of 200 by
    // 150.
    EXPECT_EQ(view.Offset, QPointF(400 - 1600, 300 - 1200));
    EXPECT_EQ(view.VisibleImageRect(), QRectF(600, 450, 200, 150));
    EXPECT_DOUBLE_EQ(CanvasView::ActualScale(1, 3), 1.0 / 3);
}

namespace {

QImage Solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Calls paint directly, so no window is needed. The target starts out transparent, which means
// that a spot the canvas left out would not pass for its background.
QImage Paint(EditCanvas& canvas) {
    QImage target(int(canvas.width()), int(canvas.height()), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    canvas.paint(&painter);
    return target;
}

// The height of the turned box's angle label, read down a column through it: the dark label
// with its light outline stands out of the green picture inside the box.
int AngleLabelHeight(EditCanvas& canvas) {
    const QImage painted = Paint(canvas);
    // The box as it stands unturned, in canvas pixels. The angle is left out, so the measurement
    // holds only for a very small turn.
    const QRectF box(canvas.Offset() + canvas.CropSelection().topLeft() * canvas.Scale(),
                     canvas.CropSelection().size() * canvas.Scale());
    // Beside the middle handle of the top side, which stands over the label's column.
    const int x = int(std::lround(box.center().x())) + 12;
    const int middle = int(std::lround(box.top() + 18));
    // The picture's green (0, 200, 0) passes. The dark label fails for its low green, the light
    // outline for its high red.
    const auto green = [&](int y) {
        const QColor c = painted.pixelColor(x, y);
        return c.green() > 150 && c.red() < 60;
    };
    // Starts inside the label and moves outwards until the neighbouring pixel is green. Should the
    // start miss the label, both loops stop at once and the height is 1, which fails the caller's
    // lower bound.
    int top = middle, bottom = middle;
    while (top > 0 && !green(top - 1)) --top;
    while (bottom + 1 < painted.height() && !green(bottom + 1)) ++bottom;
    return bottom - top + 1;
}

// The preview is a tenth of the picture's size, while positions are counted in the full 800 by 600
// picture. In this window the fit is 0.5, so a canvas pixel covers two picture pixels.
struct WindowFixture : ::testing::Test {
    QQuickWindow window;
    EditCanvas* canvas = nullptr;
    void SetUp() override {
        window.resize(400, 300);
        // The content item is the canvas's parent and deletes it together with the window.
        canvas = new EditCanvas(window.contentItem());
        canvas->setSize(QSizeF(400, 300));
        canvas->SetPreview(Solid(80, 60, QColor(0, 200, 0)));
        canvas->SetImageWidth(800);
        canvas->SetImageHeight(600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(EditCanvasTest, PaintsThePictureOverTheBackground) {
    EditCanvas canvas;
    canvas.setSize(QSizeF(200, 100));
    QImage empty = Paint(canvas);
    EXPECT_EQ(empty.pixelColor(100, 50), QColor(0x07, 0x09, 0x0D));
    canvas.SetPreview(Solid(40, 10, QColor(0, 200, 0)));
    canvas.SetImageWidth(40);
    canvas.SetImageHeight(10);
    EXPECT_DOUBLE_EQ(canvas.Scale(), 5);  // 200 × 50 in the middle
    const QImage picture = Paint(canvas);
    EXPECT_EQ(picture.pixelColor(100, 50), QColor(0, 200, 0));
    // At scale 5 the picture is 50 high and spans y from 25 to 75, so y = 10 is still background.
    EXPECT_EQ(picture.pixelColor(100, 10), QColor(0x07, 0x09, 0x0D));
    // The detail window lies over the preview where its rectangle says.
    canvas.SetCrop(Solid(4, 4, QColor(200, 0, 0)));
    canvas.SetCropRect(QRectF(0, 0, 4, 4));
    const QImage detail = Paint(canvas);
    // The detail covers 4 by 4 picture pixels, a square of 20 on the canvas from (0, 25). x = 10
    // lies on it and x = 30 beside it.
    EXPECT_EQ(detail.pixelColor(10, 35), QColor(200, 0, 0));
    EXPECT_EQ(detail.pixelColor(30, 35), QColor(0, 200, 0));
}

TEST(EditCanvasTest, TheCropOverlayShadesOutsideTheBox) {
    EditCanvas canvas;
    canvas.setSize(QSizeF(400, 300));
    canvas.SetPreview(Solid(80, 60, QColor(0, 200, 0)));
    canvas.SetImageWidth(800);
    canvas.SetImageHeight(600);
    canvas.SetIsCropping(true);
    canvas.SetCropSelection(QRectF(200, 150, 400, 300));
    const double s = canvas.Scale();
    EXPECT_DOUBLE_EQ(s, (300.0 - 68) / 600);
    const QPointF inside = canvas.Offset() + QPointF(300, 200) * s;   // not on a third
    const QPointF outside = canvas.Offset() + QPointF(50, 50) * s;
    const QImage painted = Paint(canvas);
    EXPECT_EQ(painted.pixelColor(inside.toPoint()), QColor(0, 200, 0));
    EXPECT_LT(painted.pixelColor(outside.toPoint()).green(), 100);
    // Turned, a point near the upright box's corner falls outside the turned box.
    canvas.SetCropRotation(30);
    // Measured from the box's centre (400, 300) this point is at (-185, -135), inside the half
    // sizes of 200 and 150. Seen along the axes of a box turned by 30 degrees it lies about 228
    // across or 209 up, depending on the direction of the turn, and so outside in both cases.
    const QPointF corner = canvas.Offset() + QPointF(215, 165) * s;
    EXPECT_LT(Paint(canvas).pixelColor(corner.toPoint()).green(), 100);
    // Reads the picture painted before the turn, where the same point was still inside.
    EXPECT_EQ(painted.pixelColor(corner.toPoint()), QColor(0, 200, 0));
}

TEST(EditCanvasTest, TheAngleLabelIsSetIn11AndAHalfPixelText) {
    EditCanvas canvas;
    canvas.setSize(QSizeF(800, 600));
    canvas.SetPreview(Solid(80, 60, QColor(0, 200, 0)));
    canvas.SetImageWidth(800);
    canvas.SetImageHeight(600);
    canvas.SetIsCropping(true);
    canvas.SetCropSelection(QRectF(100, 100, 600, 400));
    // The label belongs to a turned box, so the angle must not be 0. Half a degree keeps the top
    // side almost level, as the column measurement needs.
    canvas.SetCropRotation(0.5);
    // The label is the text's height and 6 more; the text is 11.5 px, between 11 and 12.
    const auto labelFor = [](int pixels) {
        QFont font;
        font.setPixelSize(pixels);
        font.setWeight(QFont::DemiBold);
        return QFontMetricsF(font).height() + 6;
    };
    const int height = AngleLabelHeight(canvas);
    // The range is open to both whole sizes around 11.5, because font metrics and the drawn edges
    // fall on fractions of a pixel.
    EXPECT_GE(height, std::floor(labelFor(11)));
    EXPECT_LE(height, std::ceil(labelFor(12)) + 2);  // the outline's antialiased edges
}

TEST_F(WindowFixture, AShortPressIsAClickALongerOneAPan) {
    QSignalSpy clicked(canvas, &EditCanvas::imageClicked);
    QSignalSpy view(canvas, &EditCanvas::viewChanged);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(103, 102));
    ASSERT_EQ(clicked.count(), 1);
    // The click reports where the button was released, in picture coordinates: (103, 102) divided
    // by 0.5.
    EXPECT_EQ(clicked.at(0).at(0).toPointF(), QPointF(206, 204));
    // A fitted picture cannot be panned, so the view is zoomed in before the drag.
    canvas->ZoomTo(2, 200, 150);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&window, QPoint(110, 100));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(110, 100));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(canvas->Fitted());
    // One change comes from the zoom and at least one more from the pan.
    EXPECT_GE(view.count(), 2);
}

TEST_F(WindowFixture, TheWheelZoomsWithinItsBounds) {
    for (int i = 0; i < 30; ++i) {
        // 120 is one notch of a common wheel. The event goes straight to the window and is handled
        // before sendEvent returns, so no waiting is needed.
        QWheelEvent wheel(QPointF(200, 150), window.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(&window, &wheel);
    }
    EXPECT_DOUBLE_EQ(canvas->Scale(), 16);
    // More notches than on the way up, so that the lower bound is surely reached and pushed
    // against.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(QPointF(200, 150), window.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(&window, &wheel);
    }
    EXPECT_DOUBLE_EQ(canvas->Scale(), 0.5);
    EXPECT_TRUE(canvas->Fitted());
}

TEST_F(WindowFixture, ActualSizeCountsTheInterfaceScale) {
    canvas->SetImageWidth(1600);
    canvas->SetImageHeight(1200);
    ASSERT_DOUBLE_EQ(canvas->Scale(), 0.25);
    canvas->ZoomActual(1);
    // One picture pixel covers one device pixel: on a screen with a ratio of 2 the scale is 0.5.
    EXPECT_DOUBLE_EQ(canvas->Scale(), 1 / window.effectiveDevicePixelRatio());
    canvas->setScale(2);  // the window's interface scale
    canvas->ZoomActual(1);
    // The item itself is now drawn twice as large, so the canvas has to halve its own scale to end
    // at the same device pixels.
    EXPECT_DOUBLE_EQ(canvas->Scale(), 0.5 / window.effectiveDevicePixelRatio());
    // A double click goes to actual device pixels, a second one back to the fit.
    canvas->setScale(1);
    canvas->ApplyFit();
    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_DOUBLE_EQ(canvas->Scale(), 1 / window.effectiveDevicePixelRatio());
    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_DOUBLE_EQ(canvas->Scale(), 0.25);
}

TEST_F(WindowFixture, CropDragsWriteTheBoxAndTheAngle) {
    canvas->SetIsCropping(true);
    canvas->SetCropSelection(QRectF(200, 150, 400, 300));
    QSignalSpy box(canvas, &EditCanvas::cropSelectionChanged);
    QSignalSpy angle(canvas, &EditCanvas::cropRotationChanged);
    const double s = canvas->Scale();
    // The middle of the box's right side, which runs from x = 200 to 600 and is centred on y =
    // 300.
    const QPoint right = (canvas->Offset() + QPointF(600, 300) * s).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, right);
    EXPECT_EQ(canvas->DragHandle(), CropHandle::Right);
    // Drags far beyond the left side. The box stops at a width of 32 picture pixels and neither
    // turns inside out nor vanishes.
    QTest::mouseMove(&window, right + QPoint(-1000, 0));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, right + QPoint(-1000, 0));
    EXPECT_EQ(canvas->CropSelection().width(), 32);
    EXPECT_GE(box.count(), 1);
    // Pulling a side must leave the angle alone, without even a signal for an unchanged value.
    EXPECT_EQ(angle.count(), 0);
    EXPECT_EQ(canvas->DragHandle(), CropHandle::None);
}

// With a width of 0 there is no scale to turn a pointer position into a picture point, so a press
// must not be reported as a click and the visible part is empty.
TEST_F(WindowFixture, APictureOfNoSizeIgnoresThePointer) {
    canvas->SetImageWidth(0);
    QSignalSpy clicked(canvas, &EditCanvas::imageClicked);
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(canvas->VisibleImageRect(), QRectF(0, 0, 0, 0));
}

}  // namespace
