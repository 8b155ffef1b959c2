// The editor page on a real view model: it loads without a QML warning, the canvas shows the
// preview and is not blank when grabbed, and a slider reaches the look.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <set>

#include "EditorFixtures.h"
#include "app/shell/WarningCounter.h"
#include "app/edit/EditCanvas.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using orvella::testsupport::FindByName;

// Loads the real editor page into a window on a live view model and checks that values, pixels and
// button clicks get through between them. Both tests wait for the window to be exposed and for the
// background work to end before they look at results. A warning counter surrounds the whole life
// of the page, and its count must be zero at the end.
TEST(EditorPageTest, ThePageShowsThePictureWithoutWarnings) {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));  // as the program sets it
    WarningCounter warnings;
    {
        // The view model is declared first in this block and so destroyed last, after the page,
        // the window and the engine whose bindings read from it.
        EditorViewModel vm(SourceOf(3, true, 320, 240));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorPage.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(1000, 640);
        // The view model is passed as an initial property, so it is set before the page's bindings
        // are first evaluated.
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{"vm", QVariant::fromValue(&vm)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* page = qobject_cast<QQuickItem*>(root.get());
        // This sets the visual parent only; the page is still owned by `root`.
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1000, 640));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(WaitForRender(vm));

        auto* canvas = qobject_cast<EditCanvas*>(FindByName(page, QStringLiteral("editCanvas")));
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->ImageWidth(), 320);
        // Equal cache keys mean that the canvas holds the very same image data, not one that
        // merely looks alike.
        EXPECT_EQ(canvas->Preview().cacheKey(), vm.ShownPreview().Image().cacheKey());
        EXPECT_EQ(vm.History()->rowCount(), 1);

        // The slider writes the look; the history list grows by one row.
        QObject* slider = FindByName(page, QStringLiteral("brightnessSlider"));
        ASSERT_TRUE(slider);
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.11);
        vm.SetBrightness(0.3);
        // The value is set on the view model, so this checks that the binding carries it to the
        // slider.
        EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.3);
        EXPECT_EQ(vm.History()->rowCount(), 2);
        ASSERT_TRUE(WaitForRender(vm));
        // Gives the scene time to draw the new preview before the window is grabbed.
        QTest::qWait(100);

        const QImage grab = window.grabWindow();
        ASSERT_FALSE(grab.isNull());
        grab.save(QStringLiteral("editor-page.png"));
        const QPointF centre = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2));
        std::set<QRgb> colours;
        const QRectF area = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
        // Every third pixel in both directions is enough: a blank canvas would give only a few
        // colors, a rendered star field many more than 50.
        for (int y = int(area.top()); y < int(area.bottom()); y += 3)
            for (int x = int(area.left()); x < int(area.right()); x += 3) colours.insert(grab.pixel(x, y));
        EXPECT_GT(colours.size(), 50u) << "the canvas looks blank";
        EXPECT_NE(grab.pixelColor(centre.toPoint()), QColor(0x07, 0x09, 0x0D));
    }
    // Checked after the block has closed, so warnings raised while the page is torn down count
    // too.
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(EditorPageTest, TheToolsTabRunsNoiseReductionFromItsButton) {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    WarningCounter warnings;
    {
        EditorViewModel vm(SourceOf(3, false, 320, 240));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Edit/EditorPage.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(1100, 900);
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{"vm", QVariant::fromValue(&vm)}}));
        ASSERT_TRUE(root);
        auto* page = qobject_cast<QQuickItem*>(root.get());
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1100, 900));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Blur becomes available some time after opening, so it is waited for, 20 s at most,
        // before the tools are used.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.BlurAvailable(); }, 20000));
        orvella::testsupport::Click(&window, FindByName(page, QStringLiteral("toolsTabButton")));
        EXPECT_TRUE(vm.IsToolsTab());
        QObject* tools = FindByName(page, QStringLiteral("toolsTab"));
        ASSERT_TRUE(tools);
        EXPECT_TRUE(tools->property("visible").toBool());
        // Lets the newly shown tab be laid out, because the click goes to the button's position.
        QTest::qWait(50);
        orvella::testsupport::Click(&window, FindByName(page, QStringLiteral("denoiseButton")));
        // The status text marks the end of the run; if it does not come in 30 s, the last status
        // is printed with the failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.Status() == QStringLiteral("Orvella wavelet (built-in) done."); },
                                    30000))
            << vm.Status().toStdString();
        // The opening and the noise reduction make two rows.
        EXPECT_EQ(vm.History()->rowCount(), 2);
        ASSERT_TRUE(WaitForRender(vm));
        QTest::qWait(50);
        window.grabWindow().save(QStringLiteral("editor-tools.png"));
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}
