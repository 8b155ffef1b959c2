// The module's QML viewer with a fixture picture and engine-built annotations, headless: no QML
// warning, the zoom bar's buttons work, and a grab of the window is a real picture. Also the star
// field as a backdrop item.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "views/HeroViewport.h"
#include "views/SkyOverlay.h"
#include "views/SplitLayer.h"
#include "ViewsTestSupport.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

// The viewer is 960 × 660 after its margins of 20 on each side, which fixes the fit zoom expected
// below. The star field comes first and so lies behind it. The test finds the items by their
// objectName.
const char* const kWindow = R"(
import QtQuick
import Orvella.Views

Item {
    width: 1000; height: 700
    StarField { objectName: "stars"; anchors.fill: parent }
    PictureViewer { objectName: "viewer"; anchors.fill: parent; anchors.margins: 20 }
}
)";

using orvella::testsupport::Click;

TEST(PictureViewer, ShowsAnnotatedFixturePictureWithoutWarnings) {
    const fs::path picture = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-picture.ppm";
    const std::string command = "PYENV_VERSION=system " ORVELLA_PYTHON " " ORVELLA_FIXTURES "/viewer_picture.py --out '" +
                                picture.string() + "' --width 1200 --height 800";
    // A script that fails ends the test here, before the viewer is pointed at a picture that was
    // not written.
    ASSERT_EQ(std::system(command.c_str()), 0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    ASSERT_TRUE(QFontMetrics(font).inFont(QChar('A')));

    // The counter is created before the engine and read after the inner block has closed, so its
    // life spans loading, use and destruction of the QML items.
    WarningCounter warnings;
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/tests/ViewerWindow.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root);
        QQuickWindow window;
        window.resize(1000, 700);
        // A visual parent does not take ownership: root stays with its unique_ptr. The window is
        // declared later, so it is destroyed first.
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        auto* viewer = qobject_cast<HeroViewport*>(FindByName(root.get(), "viewer"));
        ASSERT_TRUE(viewer);
        auto* sky = qobject_cast<SkyOverlay*>(FindByName(viewer, "SkyLayer"));
        auto* split = qobject_cast<SplitLayer*>(FindByName(viewer, "SplitOverlay"));
        ASSERT_TRUE(sky && split);
        viewer->setProperty("source", QUrl::fromLocalFile(QString::fromStdString(picture.string())));
        // The picture arrives while events are processed. The sky layer's bitmap width shows that
        // it was loaded and passed on to the overlay, which the zoom check and the annotations
        // rely on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sky->State().BitmapWidth == 1200; }, 5000));
        // 960 × 660 viewer: fit = min(0.8, 0.825).
        EXPECT_DOUBLE_EQ(viewer->Zoom(), 0.8);
        auto annotations = testing::BuiltAnnotations(1200, 800, 9);
        ASSERT_FALSE(annotations->Objects.empty());
        sky->SetAnnotations(annotations);
        sky->SetShowDetected(true);
        QImage second(1200, 800, QImage::Format_RGB32);
        second.fill(QColor(40, 40, 60));
        split->SetSource(second);
        split->SetPosition(0.8);
        split->SetLeftLabel(QStringLiteral("Tonight"));
        split->SetRightLabel(QStringLiteral("Last week"));
        const auto& first = annotations->Objects.front();
        // This is the first object's centre in the viewer. Sensor rows count up from the bottom,
        // so y is turned over: X = 100 and Y = 200 at zoom 0.8 lie 80.4 right of and 479.6 below
        // the picture's corner.
        const QPointF target(viewer->OffsetX() + (first.X + 0.5) * viewer->Zoom(),
                             viewer->OffsetY() + (800 - first.Y - 0.5) * viewer->Zoom());
        QTest::mouseMove(&window, viewer->mapToScene(target + QPointF(2, 2)).toPoint());

        QObject* label = FindByName(viewer, "ZoomLabel");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("Fit"));
        // From the fit at 80%, one step in reaches 100% and one step out returns to the fit, which
        // the label names "Fit" instead of giving its percentage.
        Click(&window, FindByName(viewer, "ZoomInButton"));
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("100%"));
        Click(&window, FindByName(viewer, "ZoomOutButton"));
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("Fit"));
        Click(&window, FindByName(viewer, "ZoomActualButton"));
        EXPECT_DOUBLE_EQ(viewer->Zoom(), 1);
        // Going back to the fit also makes target valid again, as it was worked out with the fit's
        // zoom and offsets.
        Click(&window, FindByName(viewer, "ZoomFitButton"));
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("Fit"));
        // The clicks took the pointer to the zoom bar, so it has to return to the object for the
        // hover card to be in the grab.
        QTest::mouseMove(&window, viewer->mapToScene(target + QPointF(2, 2)).toPoint());
        QTest::qWait(100);

        const QImage grab = window.grabWindow();
        ASSERT_FALSE(grab.isNull());
        grab.save(QStringLiteral("picture-viewer.png"));
        // An empty or single-coloured grab would have few colours and could have no bright pixels,
        // so both counts together show that something was really drawn.
        std::set<QRgb> colours;
        int bright = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QColor c = grab.pixelColor(x, y);
                colours.insert(c.rgb());
                bright += c.lightness() > 120;
            }
        EXPECT_GT(colours.size(), 200u);
        EXPECT_GT(bright, 2000);
        EXPECT_TRUE(sky->LastPaint().Card);  // the hover card was drawn
        EXPECT_FALSE(sky->LastPaint().Placed.empty());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app::views
