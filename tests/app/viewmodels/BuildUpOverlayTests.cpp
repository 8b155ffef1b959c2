// What lies over the picture while a stack builds up: the sky overlay placed by the reference
// frame's stored solution (the steps are in its pixels), off when that frame was never solved, and
// back on the selected frame once a cancelled run clears the build-up; the close-up marker on the
// rectangle the shown step's close-up was cut from, which lags a moved focus until the engine cuts
// there.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

#include "StackingFixtures.h"
#include "base/AppSettings.h"
#include "catalog/SkyAnnotations.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackControls.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FrameResult;
using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;
using engine::stacking::BuildUpStep;
using engine::stacking::CropMarkerRect;

constexpr double kDeg = M_PI / 180;

bool Pump(const std::function<bool()>& done, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A star of the fixture: where it lies in the reference frame and where astropy put it on the sky.
struct SkyStar {
    double X = 0, Y = 0, RaDeg = 0, DecDeg = 0;
};

class BuildUpSkyTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    std::shared_ptr<SessionGroup> session;
    std::vector<SkyStar> stars;
    std::vector<std::pair<double, double>> shifts;  // frame k's pixel (x, y) shows the reference's (x + dx, y + dy)
    int width = 0, height = 0;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
        AppSettings::Current().ShowBuildUp = true;
        AppSettings::Current().KeepStacks = false;
        // Frames whose headers place them on the sky, each by its own shifted centre.
        const fs::path made = orvella::test::GeneratedFixtures(
            "stacking_run_frames.py",
            "--out {out} --count 5 --width 200 --height 150 --stars 30 --shift 6 --seed 11 --wcs 148.93,69.37,2");
        std::ifstream truth(made / "truth.txt");
        std::vector<std::pair<double, double>> at;
        for (std::string line; std::getline(truth, line);) {
            char key[16] = {};
            double a = 0, b = 0, c = 0;
            int k = 0;
            if (std::sscanf(line.c_str(), "width %d", &width) == 1 || std::sscanf(line.c_str(), "height %d", &height) == 1)
                continue;
            if (std::sscanf(line.c_str(), "shift %d %lf %lf", &k, &a, &b) == 3) shifts.push_back({a, b});
            else if (std::sscanf(line.c_str(), "%15s %lf %lf %lf", key, &a, &b, &c) == 4 && std::string(key) == "star")
                at.push_back({a, b});
        }
        std::ifstream csv(made / "stars.csv");
        for (std::string line; std::getline(csv, line) && stars.size() < at.size();) {
            SkyStar s{at[stars.size()].first, at[stars.size()].second};
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &s.RaDeg, &s.DecDeg), 2) << line;
            stars.push_back(s);
        }
        ASSERT_EQ(stars.size(), 30u);
        ASSERT_EQ(shifts.size(), 5u);
        fs::create_directories(dir / "night");
        session = Session("cam\x1FM 81\x1FL\x1F" "60\x1F" "2024-01-05", QStringLiteral("M 81"), "L", "2024-01-05");
        for (int k = 0; k < 5; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%02d.fits", k);
            fs::copy_file(made / name, dir / "night" / name);
            auto r = std::make_shared<FrameResult>();
            r->Path = (dir / "night" / name).string();
            r->ImageType = "LIGHT";
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = k == 0 ? 2.0 : 3.0 + 0.1 * k;  // frame 0 is the reference
            r->Width = width;
            r->Height = height;
            r->AnalysisBin = 2;  // the frames were measured binned; the stack is not
            r->ExpTime = "60";
            r->Filter = "L";
            // The solution a scan would have stored: the one the header gives.
            const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(r->Path);
            const auto plate = PlateSolution::FromFitsHeader(header.Header, width, height);
            if (plate) r->Plate = std::make_shared<PlateSolution>(*plate);
            auto row = std::make_shared<FrameRow>(r);
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
            row->SetTargetName(QStringLiteral("M 81"));
            row->SetSession(session);
            session->Frames.push_back(row);
        }
        for (const auto& row : session->Frames) ASSERT_TRUE(row->Result().Plate && row->Result().Plate->HasWcs());
        vm.Viewer()->SetShowSky(true);
    }

    void TearDown() override { vm.Viewer()->SetShowSky(false); }

    FrameResult& Result(int k) { return *session->Frames[size_t(k)]->Shared(); }
    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }

    // How far, at most, the overlay's projection puts the stars from the given pixels.
    double Worst(const SkyAnnotations& sky, double dx, double dy) const {
        EXPECT_TRUE(sky.Projection.has_value());
        if (!sky.Projection) return 1e9;
        double worst = 0;
        for (const SkyStar& s : stars) {
            const auto p = sky.Projection->SkyToPixel(s.RaDeg * kDeg, s.DecDeg * kDeg);
            EXPECT_TRUE(p.Ok);
            worst = std::max(worst, std::hypot(p.X - (s.X - dx), p.Y - (s.Y - dy)));
        }
        return worst;
    }

    // The overlay as it stands each time a step is drawn while the run goes on.
    struct Seen {
        std::shared_ptr<const SkyAnnotations> Sky;
        bool HasSkyData = false;
        int Bin = 0;
    };
    std::vector<Seen> RunWatchingTheOverlay() {
        std::vector<Seen> seen;
        StackDialogViewModel& d = Dialog();
        FrameViewer* viewer = vm.Viewer();
        // Looked at as each step arrives and as each is drawn: steps are drawn off the UI thread,
        // and on a slow machine those that arrive while one is drawn are drawn once, as the newest,
        // so the drawn steps alone may be too few to show anything.
        const auto look = [&] {
            if (!d.IsStacking() || d.BuildUpCount() == 0) return;
            seen.push_back({viewer->SkyAnnotationData(), viewer->HasSkyData(), viewer->SkyBin()});
        };
        QObject::connect(&d, &StackDialogViewModel::BuildUpCountChanged, &d, look);
        QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, [&] {
            if (!d.HeroDisplay().isNull()) look();
        });
        vm.StackingModel()->OpenStackDialog(StackSets::kGood, session);
        const QFuture<void> run = vm.StackingModel()->RunStackAsync().Future;
        EXPECT_TRUE(Pump([&] { return run.isFinished(); }));
        QObject::disconnect(&d, &StackDialogViewModel::BuildUpCountChanged, &d, nullptr);
        QObject::disconnect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, nullptr);
        return seen;
    }
};

TEST_F(BuildUpSkyTest, TheSkyOverTheBuildUpIsPlacedByTheReferenceFramesSolution) {
    // A frame well off the reference is selected: its own sky sits where its pixels show it.
    const int selected = 2;
    ASSERT_GT(std::hypot(shifts[selected].first, shifts[selected].second), 2.0);
    vm.SetSelectedRow(session->Frames[selected]);
    FrameViewer* viewer = vm.Viewer();
    ASSERT_TRUE(viewer->SkyAnnotationData());
    EXPECT_EQ(viewer->SkyBin(), 2);
    EXPECT_LT(Worst(*viewer->SkyAnnotationData(), shifts[selected].first, shifts[selected].second), 0.05);

    const std::vector<Seen> seen = RunWatchingTheOverlay();
    EXPECT_EQ(Dialog().StackProblem().toStdString(), "");
    ASSERT_GE(seen.size(), 5u);
    for (const Seen& s : seen) {
        ASSERT_TRUE(s.HasSkyData);
        ASSERT_TRUE(s.Sky);
        // On the steps, in the reference's pixels at full size: astropy's sky of every star lands
        // on the star's reference position, not where the selected frame shows it.
        EXPECT_LT(Worst(*s.Sky, 0, 0), 0.05);
        EXPECT_GT(Worst(*s.Sky, shifts[selected].first, shifts[selected].second), 2.0);
        EXPECT_EQ(s.Bin, 1);
        EXPECT_TRUE(s.Sky->Detected.empty());  // a stack has no detected stars of its own
        EXPECT_EQ(s.Sky->SensorWidth, width);
    }
    // The finished stack carries the same sky as its own.
    EXPECT_TRUE(vm.StackShown());
    EXPECT_FALSE(vm.Stacking().BuildUpSky);
    ASSERT_TRUE(viewer->SkyAnnotationData());
    EXPECT_LT(Worst(*viewer->SkyAnnotationData(), 0, 0), 0.05);
    EXPECT_EQ(viewer->SkyBin(), 1);
}

TEST_F(BuildUpSkyTest, AnUnsolvedReferenceLeavesTheBuildUpWithoutSky) {
    Result(0).Plate.reset();
    vm.SetSelectedRow(session->Frames[2]);
    ASSERT_TRUE(vm.Viewer()->HasSkyData());  // the selected frame is solved

    const std::vector<Seen> seen = RunWatchingTheOverlay();
    ASSERT_GE(seen.size(), 5u);
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.HasSkyData);
        EXPECT_FALSE(s.Sky);
    }
    EXPECT_FALSE(vm.Viewer()->HasSkyData());  // nor has the stack made on it
}

TEST_F(BuildUpSkyTest, ACancelledRunGivesTheSkyBackToTheSelectedFrame) {
    vm.SetSelectedRow(session->Frames[3]);
    FrameViewer* viewer = vm.Viewer();
    vm.StackingModel()->OpenStackDialog(StackSets::kGood, session);
    const QFuture<void> run = vm.StackingModel()->RunStackAsync().Future;
    // From the start of the run the overlay is the reference's, before any step is drawn.
    ASSERT_TRUE(Dialog().IsStacking());
    ASSERT_TRUE(viewer->SkyAnnotationData());
    EXPECT_LT(Worst(*viewer->SkyAnnotationData(), 0, 0), 0.05);
    EXPECT_EQ(viewer->SkyBin(), 1);
    vm.StackingModel()->CancelStack();
    ASSERT_TRUE(Pump([&] { return run.isFinished(); }));
    EXPECT_EQ(Dialog().StackProblem(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(Dialog().BuildUpVisible());
    EXPECT_FALSE(vm.Stacking().BuildUpSky);
    ASSERT_TRUE(viewer->SkyAnnotationData());
    EXPECT_LT(Worst(*viewer->SkyAnnotationData(), shifts[3].first, shifts[3].second), 0.05);
    EXPECT_EQ(viewer->SkyBin(), 2);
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

class CropMarkerFollowsTheStepTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    int drawn = 0;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        StackDialogViewModel& d = *vm.StackDialog();
        d.SetBuildUpVisible(true);
        QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, [this] { ++drawn; });
    }

    // A step arrives and its render comes back.
    void Arrive(const BuildUpStep& step) {
        const int before = drawn;
        vm.StackingModel()->OnBuildUpStep(step);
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
    ASSERT_TRUE(vm.StackingModel()->CropMarker());
    EXPECT_EQ(*vm.StackingModel()->CropMarker(), RectOf(mx, my));

    // A click near the top-left corner: the marker shows at once where the next close-up goes.
    vm.StackingModel()->SetBuildUpFocus(0.1, 0.1);
    const int fx = 600 - 200, fy = 400 - 150;
    ASSERT_TRUE(vm.StackingModel()->CropMarker());
    EXPECT_EQ(*vm.StackingModel()->CropMarker(), RectOf(fx, fy));

    // The engine's next step was cut before it read the focus: the close-up on screen is still the
    // middle, and so is the marker.
    ASSERT_NO_FATAL_FAILURE(Arrive(StepCutAt(2, mx, my)));
    ASSERT_TRUE(vm.StackingModel()->CropMarker());
    EXPECT_EQ(*vm.StackingModel()->CropMarker(), RectOf(mx, my));

    CropMarker marker;
    marker.setSize(QSizeF(600, 400));
    marker.SetBitmap(600, 400);  // a tenth of the sensor
    marker.SetView(1, 0, 0);
    marker.SetRect(vm.StackDialog()->CropMarkerRectF());
    EXPECT_TRUE(Amber(marker, mx / 10.0, my / 10.0 + 15));          // the middle's left edge
    EXPECT_TRUE(Amber(marker, (mx + 400) / 10.0, my / 10.0 + 15));  // and its right edge
    EXPECT_FALSE(Amber(marker, fx / 10.0, fy / 10.0 + 15));          // nothing at the clicked place

    // The first step cut at the focus moves the marker there.
    ASSERT_NO_FATAL_FAILURE(Arrive(StepCutAt(3, fx, fy)));
    ASSERT_TRUE(vm.StackingModel()->CropMarker());
    EXPECT_EQ(*vm.StackingModel()->CropMarker(), RectOf(fx, fy));
    marker.SetRect(vm.StackDialog()->CropMarkerRectF());
    EXPECT_TRUE(Amber(marker, fx / 10.0, fy / 10.0 + 15));
    EXPECT_FALSE(Amber(marker, mx / 10.0, my / 10.0 + 15));

    // Stepping back shows each step's own rectangle again.
    vm.StackingModel()->ShowStep(1);
    ASSERT_TRUE(Pump([&] { return vm.StackingModel()->CropMarker() && *vm.StackingModel()->CropMarker() == RectOf(mx, my); }, 30000));

    // A step without a sensor size leaves the marker as it was.
    BuildUpStep unsized = StepCutAt(4, fx, fy);
    unsized.SensorWidth = 0;
    ASSERT_NO_FATAL_FAILURE(Arrive(unsized));
    ASSERT_TRUE(vm.StackingModel()->CropMarker());
    EXPECT_EQ(*vm.StackingModel()->CropMarker(), RectOf(mx, my));
}

}  // namespace
}  // namespace halvora::app
