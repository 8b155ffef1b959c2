// The viewer's zoom and pan, driven by real wheel and mouse events through an offscreen window:
// fit, zoom about the pointer, 1:1, the remembered view across frames, panning, the build-up
// focus click, the split divider, double-click fit, and every layer kept in step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "views/HeroViewport.h"
#include "views/SkyOverlay.h"
#include "views/SplitLayer.h"
#include "views/ViewerTransform.h"

namespace halvora::app::views {
namespace {

// Any other layer over the picture (the crop marker) only needs the two invokables.
class CropStandIn : public QQuickItem {
    Q_OBJECT
public:
    // Invokable, so it can be called by name through the meta-object without knowing this type.
    // The values are kept in call order, which lets a test compare the whole list at once.
    Q_INVOKABLE void SetView(double zoom, double x, double y) { View = {zoom, x, y}; }
    Q_INVOKABLE void SetBitmap(double w, double h) { Bitmap = {w, h}; }
    QVariantList View, Bitmap;
};

// Most expected numbers in the tests come from these sizes. Fit is min(1000 / 4000, 600 / 3000) =
// 0.2, so the picture is drawn 800 × 600, with 100 px free at the left and right and none above or
// below.
const char* const kScene = R"(
import QtQuick
import QtQuick.Controls
import Orvella.Shell
import Orvella.Views
import Orvella.ViewTests

HeroViewport {
    id: viewport
    width: 1000; height: 600
    picture: pic
    Item { id: pic; objectName: "pic"; implicitWidth: 4000; implicitHeight: 3000 }
    SkyOverlay { objectName: "sky"; anchors.fill: parent }
    SplitLayer { objectName: "split"; anchors.fill: parent }
    CropStandIn { objectName: "crop" }
    StyledBorder {
        objectName: "hud"
        classes: ["hud"]
        x: 10; y: 540; width: 120; height: 40
        Text { text: "hud" }
    }
    Button { objectName: "button"; x: 880; y: 540; width: 100; height: 40; text: "+" }
}
)";

// Loads the scene into a shown window for each test, so events take the real path through the
// window to the viewport. A failed assertion in SetUp keeps the test body from running with null
// pointers.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qmlRegisterType<CropStandIn>("Orvella.ViewTests", 1, 0, "CropStandIn");
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 600);
        component = std::make_unique<QQmlComponent>(&engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The scene comes from the string; the URL only gives it a base for relative names and
        // error messages.
        component->setData(kScene, QUrl(QStringLiteral("qrc:/tests/ViewerScene.qml")));
        ASSERT_EQ(component->status(), QQmlComponent::Ready) << component->errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component->create()));
        ASSERT_TRUE(root);
        // This puts the scene into the window for drawing and input but does not pass on
        // ownership, which stays with the root pointer.
        root->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        viewport = qobject_cast<HeroViewport*>(root.get());
        sky = root->findChild<SkyOverlay*>("sky");
        split = root->findChild<SplitLayer*>("split");
        pic = root->findChild<QQuickItem*>("pic");
        ASSERT_TRUE(viewport && sky && split && pic);
    }
    // The angle is in eighths of a degree, 120 for one notch of an ordinary wheel. sendEvent
    // delivers at once, so callers can check the zoom on the next line.
    void Wheel(QPointF at, int angle) {
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window.get(), &event);
    }
    // Width and height change one after the other, so the viewport may briefly see the new width
    // with the old height. A kept view has to survive that step too.
    void SetPicture(double w, double h) {
        pic->setImplicitWidth(w);
        pic->setImplicitHeight(h);
    }
    // The remembered view as the viewer's numbers show it.
    std::pair<double, double> Centre() const {
        // Undoes screen = offset + zoom × picture for the middle of the viewer, as a fraction of
        // the picture. At fit this gives (500 - 100) / 0.2 / 4000 = 0.5.
        return {(viewport->width() / 2 - viewport->OffsetX()) / viewport->Zoom() / pic->implicitWidth(),
                (viewport->height() / 2 - viewport->OffsetY()) / viewport->Zoom() / pic->implicitHeight()};
    }
    // The share of the picture's width that the viewer spans. It exceeds 1 when there are margins:
    // 1000 / (0.2 × 4000) = 1.25 at fit.
    double VisibleWidth() const { return viewport->width() / (viewport->Zoom() * pic->implicitWidth()); }

    // Members are destroyed in reverse order, so the scene goes before its window, and the
    // component and engine go last. The raw pointers below point into the scene and own nothing.
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    HeroViewport* viewport = nullptr;
    SkyOverlay* sky = nullptr;
    SplitLayer* split = nullptr;
    QQuickItem* pic = nullptr;
};

TEST_F(ViewerTest, FitsAndKeepsEveryLayerInStep) {
    EXPECT_DOUBLE_EQ(viewport->Zoom(), 0.2);
    EXPECT_DOUBLE_EQ(viewport->OffsetX(), 100);
    EXPECT_DOUBLE_EQ(viewport->OffsetY(), 0);
    EXPECT_EQ(viewport->ZoomText(), QStringLiteral("Fit"));
    EXPECT_FALSE(viewport->ViewKept());
    // The picture moves by its transform only.
    EXPECT_DOUBLE_EQ(pic->scale(), 0.2);
    EXPECT_DOUBLE_EQ(pic->x(), 100);
    EXPECT_DOUBLE_EQ(pic->width(), 4000);
    const SkyOverlayState st = sky->State();
    EXPECT_DOUBLE_EQ(st.Zoom, 0.2);
    EXPECT_DOUBLE_EQ(st.OffsetX, 100);
    EXPECT_DOUBLE_EQ(st.BitmapWidth, 4000);
    EXPECT_DOUBLE_EQ(split->State().BitmapHeight, 3000);
    auto* crop = root->findChild<CropStandIn*>("crop");
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->View, (QVariantList{0.2, 100.0, 0.0}));
    EXPECT_EQ(crop->Bitmap, (QVariantList{4000.0, 3000.0}));

    viewport->OnZoomIn();
    // One press goes from the fit zoom of 0.2 to 0.25, a factor of 1.25.
    EXPECT_DOUBLE_EQ(viewport->Zoom(), 0.25);
    EXPECT_EQ(viewport->ZoomText(), QStringLiteral("25%"));
    EXPECT_DOUBLE_EQ(sky->State().Zoom, 0.25);
    EXPECT_DOUBLE_EQ(crop->View[0].toDouble(), 0.25);
    EXPECT_TRUE(viewport->ViewKept());
}

TEST_F(ViewerTest, LayerAddedLaterGetsThePictureAndView) {
    viewport->OnZoomIn();
    auto* late = new SkyOverlay;
    late->setParent(viewport);  // owned by the viewport
    // No events run between this and the reading of the state, so the layer must be given the
    // picture and view while it is being added.
    late->setParentItem(viewport);
    const SkyOverlayState st = late->State();
    EXPECT_DOUBLE_EQ(st.BitmapWidth, 4000);
    EXPECT_DOUBLE_EQ(st.Zoom, 0.25);
    EXPECT_DOUBLE_EQ(st.OffsetX, viewport->OffsetX());
}

TEST_F(ViewerTest, WheelZoomsAboutThePointer) {
    const QPointF at(300, 200);
    // The picture point under the pointer, (300 - 100) / 0.2 = 1000 across. Zooming about the
    // pointer means this same point is still at x = 300 afterwards.
    const double pictureX = (at.x() - viewport->OffsetX()) / viewport->Zoom();
    Wheel(at, 7 * 120);  // seven notches count as three
    EXPECT_NEAR(viewport->Zoom(), 0.2 * std::pow(1.15, 3), 1e-12);
    EXPECT_NEAR(viewport->OffsetX() + viewport->Zoom() * pictureX, at.x(), 1e-9);
    const double before = viewport->Zoom();
    Wheel(at, 60);  // half a notch zooms by 1.15^(0.5 / 2)
    EXPECT_NEAR(viewport->Zoom(), before * std::pow(1.15, 0.25), 1e-12);
    Wheel(at, -2 * 120);
    EXPECT_NEAR(viewport->Zoom(), before * std::pow(1.15, 0.25) / 1.15 / 1.15, 1e-12);
    EXPECT_TRUE(viewport->ViewKept());
}

TEST_F(ViewerTest, ActualSizeCentresThePicture) {
    // With the viewer 800 wide and the picture 1000, actual size overhangs equally on both sides:
    // (800 - 1000) / 2 = -100.
    root->setWidth(800);
    SetPicture(1000, 750);
    viewport->ActualSize();
    EXPECT_DOUBLE_EQ(viewport->Zoom(), 1);
    EXPECT_DOUBLE_EQ(viewport->OffsetX(), -100);
    EXPECT_DOUBLE_EQ(viewport->OffsetY(), (600 - 750) / 2.0);
    EXPECT_EQ(viewport->ZoomText(), QStringLiteral("100%"));
    SetPicture(800, 600);  // fit zoom 1: the label says "Fit" again
    viewport->ActualSize();
    EXPECT_EQ(viewport->ZoomText(), QStringLiteral("Fit"));
}

TEST_F(ViewerTest, NextFrameKeepsCentreAndWidth) {
    // Zoom becomes 0.4 and the offsets 250 - 2 × 150 = -50 and 150 - 2 × 150 = -150. The centre is
    // then 550 / 0.4 / 4000 = 0.34375 across and 0.375 down, with 0.625 of the width visible.
    viewport->ZoomAt(250, 150, 2);  // into the upper left quarter
    const auto [cx, cy] = Centre();
    const double width = VisibleWidth();
    EXPECT_LT(cx, 0.5);
    EXPECT_LT(cy, 0.5);
    // A frame of another size and shape: keeping 0.625 of its width visible takes a zoom of 1000 /
    // (0.625 × 2000) = 0.8.
    SetPicture(2000, 1200);
    EXPECT_NEAR(Centre().first, cx, 1e-12);
    EXPECT_NEAR(Centre().second, cy, 1e-12);
    EXPECT_NEAR(VisibleWidth(), width, 1e-12);
    EXPECT_DOUBLE_EQ(sky->State().BitmapWidth, 2000);
    EXPECT_DOUBLE_EQ(sky->State().Zoom, viewport->Zoom());
    // The viewer itself changing size keeps it too.
    root->setSize(QSizeF(700, 500));
    EXPECT_NEAR(Centre().first, cx, 1e-12);
    EXPECT_NEAR(VisibleWidth(), width, 1e-12);
    // After fit, every new picture is fitted.
    viewport->OnZoomFit();
    SetPicture(3000, 1000);
    EXPECT_FALSE(viewport->ViewKept());
    // The viewer is 700 × 500 by now, so the width decides: 700 / 3000 is less than 500 / 1000.
    EXPECT_DOUBLE_EQ(viewport->Zoom(), std::min(700.0 / 3000, 500.0 / 1000));
}

TEST_F(ViewerTest, ClickSetsTheBuildUpFocusAndDragPans) {
    QSignalSpy focus(viewport, &HeroViewport::buildUpFocusClicked);
    viewport->SetBuildUpVisible(true);
    const QPoint press(500, 300);
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(window.get(), press + QPoint(3, 3));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, press + QPoint(3, 3));
    ASSERT_EQ(focus.count(), 1);
    // The 3 px did move the picture, so the picture point under the release is the pressed one.
    EXPECT_DOUBLE_EQ(viewport->OffsetX(), 103);
    // Both fractions come to 0.5, the picture's centre, which is where the press landed before the
    // small move.
    EXPECT_NEAR(focus[0][0].toDouble(), (503 - 103) / 0.2 / 4000, 1e-12);
    EXPECT_NEAR(focus[0][1].toDouble(), (303 - 3) / 0.2 / 3000, 1e-12);
    // Takes back the 3 px pan, so the drag below starts from an offset of 100 and ends at 105.
    viewport->FitImage();

    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(window.get(), press + QPoint(5, 0));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, press + QPoint(5, 0));
    EXPECT_EQ(focus.count(), 1);  // a drag, not a click
    EXPECT_DOUBLE_EQ(viewport->OffsetX(), 105);
    EXPECT_DOUBLE_EQ(sky->State().OffsetX, 105);
    EXPECT_TRUE(viewport->ViewKept());

    viewport->FitImage();
    // x = 50 lies in the 100 px margin, where a click has no picture point to report.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 300));  // left of the picture
    EXPECT_EQ(focus.count(), 1);
    viewport->SetBuildUpVisible(false);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(ViewerTest, DividerDragMovesTheSplit) {
    // The second picture is far smaller, yet the divider is still placed by the main picture's
    // 4000 px.
    QImage second(40, 30, QImage::Format_RGB32);
    second.fill(Qt::darkGray);
    split->SetSource(second);
    const double divider = split->DividerX();  // 0.5 × 4000 × 0.2 + 100 = 500
    EXPECT_DOUBLE_EQ(divider, 500);
    // The pointer is 8 px beside the divider, which is still close enough to grab it.
    QTest::mouseMove(window.get(), QPoint(508, 300));
    EXPECT_EQ(viewport->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(508, 300));
    QTest::mouseMove(window.get(), QPoint(300, 300));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    // The divider goes to the pointer itself and does not keep the 8 px grab distance: 200 of the
    // 800 drawn pixels is 0.25.
    EXPECT_DOUBLE_EQ(split->Position(), (300 - 100) / 800.0);
    EXPECT_DOUBLE_EQ(viewport->OffsetX(), 100);  // no pan while dragging the divider
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ViewerTest, HoverReachesTheSkyOverlay) {
    QTest::mouseMove(window.get(), QPoint(420, 200));
    EXPECT_EQ(sky->State().Hover, QPointF(420, 200));
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(420, 200));
    QTest::mouseMove(window.get(), QPoint(440, 210));
    // Hover is empty here, not left at the last position.
    EXPECT_FALSE(sky->State().Hover);  // cleared while panning
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(440, 210));
}

TEST_F(ViewerTest, DoubleClickFitsExceptOnControls) {
    EXPECT_TRUE(viewport->FromOverlayControl(QPointF(20, 550)));   // the hud bar
    EXPECT_TRUE(viewport->FromOverlayControl(QPointF(900, 560)));  // the button
    EXPECT_FALSE(viewport->FromOverlayControl(QPointF(500, 300)));
    for (const QPoint at : {QPoint(20, 550), QPoint(900, 560)}) {
        // Zooming in first makes an unwanted fit visible. The zoom is 0.4 in the first pass and
        // 0.8 in the second, because neither double click resets it.
        viewport->ZoomAt(500, 300, 2);
        const double zoom = viewport->Zoom();
        QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_DOUBLE_EQ(viewport->Zoom(), zoom) << at.x();
    }
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
    EXPECT_DOUBLE_EQ(viewport->Zoom(), 0.2);
    EXPECT_FALSE(viewport->ViewKept());
}

TEST_F(ViewerTest, FitAndActualAskFirstWhenSomeoneListens) {
    viewport->ZoomAt(500, 300, 2);
    // The spies connect to the signals and so count as listeners; without one, OnZoomFit fits the
    // picture itself, as the tests above rely on.
    QSignalSpy fit(viewport, &HeroViewport::zoomFitRequested);
    QSignalSpy actual(viewport, &HeroViewport::actualSizeRequested);
    viewport->OnZoomFit();
    viewport->OnZoomActual();
    EXPECT_EQ(fit.count(), 1);
    EXPECT_EQ(actual.count(), 1);
    EXPECT_DOUBLE_EQ(viewport->Zoom(), 0.4);  // left to the listener
}

TEST(ViewerTransform, LimitsAndTheTinyPicture) {
    const ViewerSize big{4000, 3000, 1000, 600};
    ViewerTransform t;
    ASSERT_TRUE(t.FitImage(big));
    t.Zoom = 20;
    // The view is captured before the copy is taken, so a refused zoom that still touched the kept
    // centre would show up as a difference.
    t.CaptureView(big);
    const ViewerTransform kept = t;
    EXPECT_FALSE(t.ZoomAt(500, 300, 1.25));
    EXPECT_EQ(t.KeptCentreX, kept.KeptCentreX);
    EXPECT_EQ(t.Zoom, 20);
    // Below the lower limit only zooming further out is refused; a step back in is allowed, so the
    // view cannot get stuck there.
    t.Zoom = 0.02;
    EXPECT_FALSE(t.ZoomAt(500, 300, 0.8));
    EXPECT_TRUE(t.ZoomAt(500, 300, 1.25));
    // The wheel's step: nothing at 0, half steps below one notch, and never more than three
    // notches either way however far one turn reports.
    EXPECT_FALSE(ViewerTransform::WheelFactor(0));
    const std::pair<double, double> steps[] = {{-0.5, -0.25}, {0.5, 0.25}, {1, 1}, {-2, -2},
                                               {3, 3},       {10, 3},     {-10, -3}, {120, 3}};
    for (const auto& [notches, power] : steps)
        EXPECT_DOUBLE_EQ(*ViewerTransform::WheelFactor(notches), std::pow(1.15, power)) << notches;

    // A 4 × 3 picture in a 1000 × 600 viewer: fit is 200, a quarter of it (50) lies above the
    // usual upper limit of 40, so it bounds the zoom from both sides.
    const ViewerSize tiny{4, 3, 1000, 600};
    ViewerTransform r;
    // The kept view is filled in by hand. Showing the whole width would take a zoom of 1000 / 4 =
    // 250, which is cut to 50.
    r.ViewKept = true;
    r.KeptVisibleWidth = 1;
    r.KeptCentreX = r.KeptCentreY = 0.5;
    ASSERT_TRUE(r.RestoreView(tiny));
    EXPECT_DOUBLE_EQ(r.FitZoom, 200);
    EXPECT_DOUBLE_EQ(r.Zoom, 50);
    EXPECT_DOUBLE_EQ(r.OffsetX, 500 - 0.5 * 4 * 50);
    r.KeptVisibleWidth = 0.0001;
    r.RestoreView(tiny);
    EXPECT_DOUBLE_EQ(r.Zoom, 50);
    // An ordinary picture still stops at 40.
    ViewerTransform o;
    // This asks for 1000 / (0.0001 × 4000) = 2500. RestoreView works from the kept numbers even
    // though ViewKept was not set here.
    o.KeptVisibleWidth = 0.0001;
    o.RestoreView(big);
    EXPECT_DOUBLE_EQ(o.Zoom, 40);
    // Nothing to fit: nothing changes.
    ViewerTransform none;
    // A zero picture or viewer size is refused before it can enter a division, and the transform
    // keeps its starting values.
    EXPECT_FALSE(none.FitImage({0, 3000, 1000, 600}));
    EXPECT_FALSE(none.ActualSize({4000, 3000, 0, 600}));
    EXPECT_FALSE(none.RestoreView({4000, 0, 1000, 600}));
    EXPECT_EQ(none.Zoom, 1);
    EXPECT_FALSE(none.ViewKept);
}

}  // namespace
}  // namespace halvora::app::views

#include "ViewerTests.moc"
