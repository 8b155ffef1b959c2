// The annotate page on its own view model: it loads without a QML warning, shows the landing
// panel, then the annotated picture of a solved stack.
#include "annotate/AnnotateViewModel.h"

#include "app/shell/WarningCounter.h"
#include "engine/stacking/FitsWriter.h"
#include "support/QtTestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <numbers>

namespace halvora::app::annotate {
namespace {

using orvella::testsupport::FindByName;

// Writes a 640 × 480 stack whose header carries the place on the sky, so a load needs no solver
// and this test installs none.
std::filesystem::path SolvedStack()
{
    const auto path = std::filesystem::path(std::getenv("ORVELLA_TEST_ROOT")) / "page-m13.fits";
    engine::solve::PlateSolution s;
    s.RaDeg = 250.42;
    s.DecDeg = 36.46;
    s.PixelScaleArcsec = 4;
    s.SensorWidth = 640;
    s.SensorHeight = 480;
    // The matrix is in radians per pixel: 4″ is 4 / 3600 of a degree, about 1.94e-5 rad. It has to
    // agree with PixelScaleArcsec. The minus sign makes right ascension grow to the left.
    s.CdXX = -4 / 3600.0 * std::numbers::pi / 180;
    s.CdYY = 4 / 3600.0 * std::numbers::pi / 180;
    std::vector<float> plane(640 * 480);
    // A repeatable texture without random numbers: the values run from 500 to 596, for example
    // 500, 562, 527 for the first three pixels.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = 500.0f + static_cast<float>((i * 7919) % 97);
    const std::vector<std::vector<float>> planes = {plane};
    engine::stacking::FitsWriter::WritePlanes(path, planes, 640, 480, s.ToFitsWcsCards(1));
    return path;
}

TEST(AnnotatePage, ShowsTheLandingPanelThenTheAnnotatedPictureWithoutWarnings)
{
    // Qt Quick Controls takes its style only before the first controls are loaded, so a style
    // already set in this process is left alone.
    if (QQuickStyle::name() != QLatin1String("Fusion")) QQuickStyle::setStyle(QStringLiteral("Fusion"));
    WarningCounter warnings;
    {
        // Locals go in reverse order: the page first, then the window and the engine, and the
        // model last, so the page's bindings do not outlive the object they read.
        AnnotateViewModel tool;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Annotate/AnnotatePage.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(1200, 760);
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(&tool)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* page = qobject_cast<QQuickItem*>(root.get());
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(1200, 760));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* vm = root->property("vm").value<AnnotateViewModel*>();
        ASSERT_TRUE(vm);
        auto* choose = qobject_cast<QQuickItem*>(FindByName(page, QStringLiteral("AnnotateChooseButton")));
        ASSERT_TRUE(choose);
        EXPECT_TRUE(choose->isVisible());

        // Set before the load, so that the first composition already includes the close-ups.
        vm->ApplyInsetPreset(QStringLiteral("gallery"));
        vm->Load(QUrl::fromLocalFile(QString::fromStdString(SolvedStack().string())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->Solved() && !vm->Busy(); }, 30000)) << vm->Note().toStdString();
        // Solved and not busy does not mean drawn: a composition may still be on the pool, and its
        // result then needs the event loop to reach the page.
        ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
        QTest::qWait(100);
        EXPECT_FALSE(choose->isVisible());
        auto* picture = qobject_cast<QQuickItem*>(FindByName(page, QStringLiteral("AnnotatePicture")));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->property("hasImage").toBool());
        EXPECT_TRUE(FindByName(page, QStringLiteral("AnnotateSaveButton"))->property("enabled").toBool());
        const QImage grab = window.grabWindow();
        grab.save(QStringLiteral("annotate-page.png"));
        EXPECT_FALSE(grab.isNull());
    }
    // Checked after the block, so warnings raised while the page and engine are torn down count
    // too.
    EXPECT_EQ(WarningCounter::Count(), 0);
}

} // namespace
} // namespace halvora::app::annotate
