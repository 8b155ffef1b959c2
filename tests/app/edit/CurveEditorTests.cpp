// The curve editor: its drawing probed in pictures and its pointer rules.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include "app/edit/CurveEditor.h"
#include "shell/NightVision.h"

using namespace halvora::app;
using halvora::engine::edit::ToneCurve;

namespace {

// 212 × 212: the plot is (6, 6, 200, 200), so curve (x, y) sits at (6 + 200x, 206 − 200y).
struct CurveFixture : ::testing::Test {
    CurveEditor editor;
    QSignalSpy edited{&editor, &CurveEditor::curveEdited};
    void SetUp() override { editor.setSize(QSizeF(212, 212)); }
    bool Send(QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(&editor, &event);
        return event.isAccepted();
    }
    bool Press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        return Send(QEvent::MouseButtonPress, at, button);
    }
    void Release(QPointF at) { Send(QEvent::MouseButtonRelease, at, Qt::LeftButton); }
    const std::vector<halvora::engine::edit::CurvePoint>& Points() const { return editor.Curve()->Points(); }
};

QImage Paint(CurveEditor& editor) {
    QImage target(int(editor.width()), int(editor.height()), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    editor.paint(&painter);
    return target;
}

TEST_F(CurveFixture, APointEightPixelsAwayIsGrabbed) {
    editor.SetCurve(ToneCurve::Identity()->WithPoint(0.5, 0.5));
    EXPECT_TRUE(Press({114, 106}));
    EXPECT_EQ(edited.count(), 1);
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_DOUBLE_EQ(Points()[1].X, 0.54);
    EXPECT_DOUBLE_EQ(Points()[1].Y, 0.5);
    EXPECT_EQ(editor.DragIndex(), 1);
    Release({114, 106});
    EXPECT_EQ(editor.DragIndex(), -1);
}

TEST_F(CurveFixture, APointTenPixelsFromEveryPointIsAdded) {
    editor.SetCurve(ToneCurve::Identity()->WithPoint(0.5, 0.5));
    EXPECT_TRUE(Press({116, 106}));
    EXPECT_EQ(edited.count(), 1);
    ASSERT_EQ(Points().size(), 4u);
    EXPECT_DOUBLE_EQ(Points()[2].X, 0.55);
    EXPECT_DOUBLE_EQ(Points()[2].Y, 0.5);  // where the pointer is
    // Dragging it left past its neighbour stops 0.005 short of it.
    Send(QEvent::MouseMove, {20, 106}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(Points()[2].X, 0.505);
    EXPECT_EQ(edited.count(), 2);
    Release({20, 106});
}

TEST_F(CurveFixture, EndPointsAreNeverRemoved) {
    EXPECT_TRUE(Press({6, 206}, Qt::RightButton));
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(Press({106, 106}, Qt::MiddleButton));
    EXPECT_EQ(Points().size(), 2u);
}

TEST_F(CurveFixture, ADoubleClickRemovesAnInnerPoint) {
    editor.SetCurve(ToneCurve::Identity()->WithPoint(0.5, 0.7));
    EXPECT_TRUE(Press({106, 66}));  // first click grabs it
    Release({106, 66});
    EXPECT_TRUE(Send(QEvent::MouseButtonDblClick, {106, 66}, Qt::LeftButton));
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_EQ(edited.count(), 2);
}

TEST_F(CurveFixture, ASmallControlStillHasATenPixelPlot) {
    editor.setSize(QSizeF(15, 15));
    EXPECT_EQ(editor.Plot(), QRectF(6, 6, 10, 10));
}

TEST_F(CurveFixture, DrawsCurveHistogramAndFrame) {
    editor.SetLineColor(QColor(0xF0, 0x6A, 0x6A));
    QList<int> histogram(256, 0);
    for (int i = 0; i < 64; ++i) histogram[i] = 1000;
    editor.SetHistogram(histogram);
    const QImage painted = Paint(editor);
    // The curve passes the middle of the plot in its colour.
    EXPECT_GT(painted.pixelColor(106, 106).red(), 150);
    EXPECT_LT(painted.pixelColor(106, 106).green(), 120);
    // Histogram fill over the first quarter, plain background beyond it.
    const QColor background(0x0B, 0x0F, 0x14);
    EXPECT_NE(painted.pixelColor(20, 150), background);
    EXPECT_EQ(painted.pixelColor(150, 180), background);
    // No histogram when every bin is empty.
    editor.SetHistogram(QList<int>(256, 0));
    EXPECT_EQ(Paint(editor).pixelColor(20, 150), background);
    // Night vision maps the curve at each drawing.
    NightVision::SetEnabled(true);
    editor.SetLineColor(QColor(0x6A, 0x9B, 0xF5));
    const QColor night = Paint(editor).pixelColor(106, 106);
    NightVision::SetEnabled(false);
    EXPECT_LE(night.green(), 0x0F);  // no more green or blue than the background under it
    EXPECT_LE(night.blue(), 0x14);
    EXPECT_GT(night.red(), 60);
}

}  // namespace
