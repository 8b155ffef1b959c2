// What lies over the picture while a stack builds up: the close-up marker on the rectangle the
// shown step's close-up was cut from, which lags a moved focus until the engine cuts there, and the
// red of the pixels a rejection report leaves out. (The sky overlay over the build-up is the
// window's viewer: see StackingWindowTests.cpp.)
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "StackingFakes.h"
#include "StackingFixtures.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "stores/ScanCache.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackControls.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::stacking::BuildUpStep;
using engine::stacking::CropMarkerRect;

bool Pump(const std::function<bool()>& done, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// ---------------------------------------------------------------------------------------------
// The close-up marker

BuildUpStep StepCutAt(int added, int x, int y) {
    BuildUpStep s;
    s.Added = added;
    s.Total = 10;
    s.SensorWidth = 6000;
    s.SensorHeight = 4000;
    s.CropWidth = 400;
    s.CropHeight = 300;
    s.CropX = x;
    s.CropY = y;
    return s;
}

CropMarkerRect RectOf(int x, int y) {
    return {x / 6000.0, y / 4000.0, (x + 400) / 6000.0, (y + 300) / 4000.0};
}

// The stacking view model alone, on a fake screening source and window.
class CropMarkerFollowsTheStepTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    int drawn = 0;

    void SetUp() override {
        cache = ScanCache::TryOpen((dir / "scans.db").string());
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        StackDialogViewModel& d = *stacking.StackDialog();
        d.SetBuildUpVisible(true);
        QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, [this] { ++drawn; });
    }

    // A step arrives and its render comes back.
    void Arrive(const BuildUpStep& step) {
        const int before = drawn;
        stacking.OnBuildUpStep(step);
        ASSERT_TRUE(Pump([&] { return drawn > before; }, 30000));
    }

    // The marker as the painted item draws it over a 600 x 400 picture at zoom 1: whether the
    // amber line runs through the given picture point.
    static bool Amber(const CropMarker& marker, double x, double y) {
        QImage image(600, 400, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        const_cast<CropMarker&>(marker).paint(&painter);
        painter.end();
        const QRgb c = image.pixel(int(x), int(y));
        return qRed(c) > 200 && qGreen(c) > 150 && qBlue(c) < 150;
    }
};

TEST_F(CropMarkerFollowsTheStepTest, TheMarkerOutlinesTheShownStepsOwnCloseUp) {
    // 6000 x 4000 sensor; close-ups of 400 x 300. The engine cuts the first in the middle.
    const int mx = 2800, my = 1850;
    ASSERT_NO_FATAL_FAILURE(Arrive(StepCutAt(1, mx, my)));
    ASSERT_TRUE(stacking.CropMarker());
    EXPECT_EQ(*stacking.CropMarker(), RectOf(mx, my));

    // A click near the top-left corner: the marker shows at once where the next close-up goes.
    stacking.SetBuildUpFocus(0.1, 0.1);
    const int fx = 600 - 200, fy = 400 - 150;
    ASSERT_TRUE(stacking.CropMarker());
    EXPECT_EQ(*stacking.CropMarker(), RectOf(fx, fy));

    // The engine's next step was cut before it read the focus: the close-up on screen is still the
    // middle, and so is the marker.
    ASSERT_NO_FATAL_FAILURE(Arrive(StepCutAt(2, mx, my)));
    ASSERT_TRUE(stacking.CropMarker());
    EXPECT_EQ(*stacking.CropMarker(), RectOf(mx, my));

    CropMarker marker;
    marker.setSize(QSizeF(600, 400));
    marker.SetBitmap(600, 400);  // a tenth of the sensor
    marker.SetView(1, 0, 0);
    marker.SetRect(stacking.StackDialog()->CropMarkerRectF());
    EXPECT_TRUE(Amber(marker, mx / 10.0, my / 10.0 + 15));          // the middle's left edge
    EXPECT_TRUE(Amber(marker, (mx + 400) / 10.0, my / 10.0 + 15));  // and its right edge
    EXPECT_FALSE(Amber(marker, fx / 10.0, fy / 10.0 + 15));          // nothing at the clicked place

    // The first step cut at the focus moves the marker there.
    ASSERT_NO_FATAL_FAILURE(Arrive(StepCutAt(3, fx, fy)));
    ASSERT_TRUE(stacking.CropMarker());
    EXPECT_EQ(*stacking.CropMarker(), RectOf(fx, fy));
    marker.SetRect(stacking.StackDialog()->CropMarkerRectF());
    EXPECT_TRUE(Amber(marker, fx / 10.0, fy / 10.0 + 15));
    EXPECT_FALSE(Amber(marker, mx / 10.0, my / 10.0 + 15));

    // Stepping back shows each step's own rectangle again.
    stacking.ShowStep(1);
    ASSERT_TRUE(Pump([&] { return stacking.CropMarker() && *stacking.CropMarker() == RectOf(mx, my); }, 30000));

    // A step without a sensor size leaves the marker as it was.
    BuildUpStep unsized = StepCutAt(4, fx, fy);
    unsized.SensorWidth = 0;
    ASSERT_NO_FATAL_FAILURE(Arrive(unsized));
    ASSERT_TRUE(stacking.CropMarker());
    EXPECT_EQ(*stacking.CropMarker(), RectOf(mx, my));
}

// ---------------------------------------------------------------------------------------------
// Rejections while the run goes on

// A rejection report during the second pass draws the newest step again at once, the report's
// rejected pixels in red over it; no newer step has to come first.
// The same stacking view model, with a run under way.
class LiveRejectionTest : public CropMarkerFollowsTheStepTest {};

TEST_F(LiveRejectionTest, AReportRedrawsTheNewestStepWithItsRejectedPixels) {
    constexpr int w = 40, h = 30, trailRow = 10;
    StackDialogViewModel& d = *stacking.StackDialog();
    d.SetIsStacking(true);
    BuildUpStep step = StepCutAt(1, 2800, 1850);
    step.Total = 4;
    step.Width = w;
    step.Height = h;
    for (int i = 0; i < w * h; ++i) step.Preview.push_back(engine::stacking::Half(0.1f + 0.002f * float(i % 37)));
    ASSERT_NO_FATAL_FAILURE(Arrive(step));
    const QImage plain = d.HeroDisplay().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(plain.size(), QSize(w, h));

    engine::stacking::BuildUpRejection report;
    report.Done = 1;
    report.Total = 4;
    report.FramePath = "/frames/f2.fits";
    report.Width = w;
    report.Height = h;
    report.Map.assign(size_t(w * h), 0);
    for (int x = 0; x < w; ++x) report.Map[size_t(trailRow * w + x)] = 50;
    report.Rejected = 50 * w;
    const int before = drawn;
    stacking.OnRejectionStep(report);
    ASSERT_TRUE(Pump([&] { return drawn > before; }, 30000)) << "the newest step was not drawn again";
    const QImage tinted = d.HeroDisplay().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tinted.size(), plain.size());
    int redOnTrail = 0, changedElsewhere = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = plain.pixel(x, y), b = tinted.pixel(x, y);
            if (y == trailRow)
                redOnTrail += qRed(b) > qGreen(b) && qRed(b) > qBlue(b) && a != b;
            else
                changedElsewhere += a != b;
        }
    EXPECT_EQ(redOnTrail, w);
    EXPECT_EQ(changedElsewhere, 0);
}

}  // namespace
}  // namespace halvora::app
