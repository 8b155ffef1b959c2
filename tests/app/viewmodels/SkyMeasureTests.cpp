// The frame on show measured for the sky overlay: measured where it stands and written into its
// row and the scan cache, a stored measurement that already places it reused, the status line in
// each outcome, and nothing done twice at once or without a frame.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QTest>

#include "support/ElsewhereSky.h"
#include "StackingFixtures.h"
#include "catalog/PlateSolving.h"
#include "solve/PlateSolver.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SkyViewModel.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FrameResult;

class SkyMeasureTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;

    void SetUp() override {
        engine::solve::PlateSolving::Close();
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
    }

    fs::path Field(const std::string& name) {
        const fs::path stem = dir / name;
        const std::string command = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/starfield.py --out '" +
                                    stem.string() + "' --width 320 --height 240 --stars 40 --seed 21 > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return stem.string() + ".fits";
    }

    // The frame as a scan without measuring lists it, selected.
    std::shared_ptr<FrameRow> ListHeaderOnly(const fs::path& path) {
        auto r = std::make_shared<FrameResult>();
        r->Path = path.string();
        r->ImageType = "LIGHT";
        r->Object = "M31";
        r->Measured = false;
        vm.Enqueue(r, vm.ScanGeneration());
        vm.DrainPending();
        vm.ApplyFilter();
        const auto row = vm.RowOf(path.string());
        if (row) vm.SetSelectedRow(row);
        return row;
    }
};

TEST_F(SkyMeasureTest, AFrameNoCatalogueCanPlaceIsMeasuredInPlaceAndSaysSo) {
    const auto row = ListHeaderOnly(Field("field"));
    ASSERT_TRUE(row);
    const Async first = vm.SkyModel()->MeasureShownForSkyAsync();
    const QString name = row->ShortName();
    EXPECT_EQ(vm.Status(), QStringLiteral("Measuring ") + name + QStringLiteral(" to find where it points\u2026"));
    EXPECT_FALSE(vm.IsError());
    // A second request while the first measures does nothing.
    EXPECT_TRUE(vm.SkyModel()->MeasureShownForSkyAsync().Future.isFinished());
    ASSERT_TRUE(WaitUntilDone(first.Future, 60000));
    EXPECT_EQ(vm.Status(),
              name + QStringLiteral(": could not tell where it points - its stars did not match the catalogue."));
    EXPECT_TRUE(vm.IsError());
    // The same row now holds the measurement, and the scan cache has it.
    EXPECT_EQ(vm.RowOf(row->Result().Path), row);
    EXPECT_EQ(vm.SelectedRow(), row);
    EXPECT_TRUE(row->Result().Measured);
    EXPECT_GT(row->Result().NStars, 20);
    ASSERT_TRUE(vm.Cache()->Flush(std::chrono::seconds(10)));
    const auto stored = vm.Cache()->TryGet(row->Result().Path, true, false, std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->NStars, row->Result().NStars);
    // Measured now, it is not measured again by a later request.
    EXPECT_TRUE(WaitUntilDone(vm.SkyModel()->MeasureShownForSkyAsync().Future, 60000));
}

// With a star database that cannot place it, the status line says so in one sentence.
TEST_F(SkyMeasureTest, AFrameTheDatabaseCannotPlaceSaysWhy) {
    ASSERT_TRUE(OpenElsewhereSky(dir / "sky.ovdb"));
    const auto row = ListHeaderOnly(Field("field"));
    ASSERT_TRUE(row);
    const Async measuring = vm.SkyModel()->MeasureShownForSkyAsync();
    ASSERT_TRUE(WaitUntilDone(measuring.Future, 60000));
    engine::solve::PlateSolving::Close();
    ASSERT_FALSE(row->Result().Plate);
    ASSERT_TRUE(row->Result().Measured);
    EXPECT_EQ(vm.Status(), row->ShortName() +
                               QStringLiteral(": could not tell where it points - its stars did not match the "
                                              "catalogue."));
    EXPECT_TRUE(vm.IsError());
}

TEST_F(SkyMeasureTest, AStoredMeasurementThatPlacesTheFrameIsReused) {
    const fs::path path = Field("placed");
    FrameResult stored;
    stored.Path = path.string();
    stored.ImageType = "LIGHT";
    stored.Measured = true;
    stored.NStars = 4321;  // no measurement of this file finds so many: the stored one was taken
    stored.MedianFwhm = 2.5;
    engine::solve::PlateSolution plate;
    plate.RaDeg = 10.68;
    plate.DecDeg = 41.27;
    plate.PixelScaleArcsec = 2;
    plate.SensorWidth = 320;
    plate.SensorHeight = 240;
    plate.FovWidthDeg = 320 * 2 / 3600.0;
    plate.FovHeightDeg = 240 * 2 / 3600.0;
    plate.CdXX = -2 / 3600.0 * M_PI / 180;
    plate.CdYY = 2 / 3600.0 * M_PI / 180;
    stored.Plate = std::make_shared<engine::solve::PlateSolution>(plate);
    ASSERT_TRUE(stored.Plate->HasWcs());
    vm.Cache()->Put(stored, false);
    ASSERT_TRUE(vm.Cache()->Flush(std::chrono::seconds(10)));

    const auto row = ListHeaderOnly(path);
    ASSERT_TRUE(row);
    ASSERT_TRUE(WaitUntilDone(vm.SkyModel()->MeasureShownForSkyAsync().Future, 60000));
    EXPECT_EQ(row->Result().NStars, 4321) << vm.Status().toStdString();
    ASSERT_TRUE(row->Result().Plate && row->Result().Plate->HasWcs()) << vm.Status().toStdString();
    EXPECT_NEAR(row->Result().Plate->RaDeg, 10.68, 1e-9);
    EXPECT_FALSE(vm.IsError());
    EXPECT_TRUE(vm.Status().startsWith(row->ShortName() + QStringLiteral(" - "))) << vm.Status().toStdString();
}

TEST_F(SkyMeasureTest, AFrameThatCannotBeReadSaysWhy) {
    const fs::path path = dir / "broken.fits";
    std::ofstream(path) << "not a picture at all";
    const auto row = ListHeaderOnly(path);
    ASSERT_TRUE(row);
    ASSERT_TRUE(WaitUntilDone(vm.SkyModel()->MeasureShownForSkyAsync().Future, 60000));
    EXPECT_TRUE(vm.IsError()) << vm.Status().toStdString();
    // The row's own sentence, without the kind of failure the scan store keeps.
    EXPECT_EQ(vm.Status().toStdString(), "Could not measure " + row->ShortName().toStdString() +
                                             ": This is not a FITS file: it does not begin with a FITS header.");
    EXPECT_TRUE(row->HasError());
    // The row, measured again in place, says the same in the frame list.
    EXPECT_EQ(row->ErrorText().toStdString(), "This is not a FITS file: it does not begin with a FITS header.");
    EXPECT_EQ(row->ReasonsText(), row->ErrorText());
}

// With the overlay switched on, each frame picked next is measured for it as well, so the lit
// Annotate toggle never stands over a frame that was left unsolved.
TEST_F(SkyMeasureTest, TheOverlayLeftOnMeasuresEachFramePickedNext) {
    ASSERT_TRUE(OpenElsewhereSky(dir / "sky.ovdb"));
    const auto first = ListHeaderOnly(Field("first"));
    const auto second = ListHeaderOnly(Field("second"));
    ASSERT_TRUE(first && second);
    vm.SetSelectedRow(first);
    vm.Viewer()->SetShowSky(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Result().Measured && !vm.Status().startsWith(QStringLiteral("Measuring")); }, 60000))
        << vm.Status().toStdString();
    EXPECT_FALSE(second->Result().Measured);
    vm.SetSelectedRow(second);
    EXPECT_TRUE(vm.Viewer()->ShowSky());
    EXPECT_EQ(vm.Status(), QStringLiteral("Measuring ") + second->ShortName() + QStringLiteral(" to find where it points\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->Result().Measured && !vm.Status().startsWith(QStringLiteral("Measuring")); }, 60000))
        << vm.Status().toStdString();
    // The status line speaks of the frame on show, not of the one before.
    EXPECT_TRUE(vm.Status().startsWith(second->ShortName())) << vm.Status().toStdString();
    // With the overlay off, picking a frame measures nothing.
    vm.Viewer()->SetShowSky(false);
    const auto third = ListHeaderOnly(Field("third"));
    ASSERT_TRUE(third);
    ASSERT_EQ(vm.SelectedRow(), third);
    EXPECT_FALSE(vm.Status().startsWith(QStringLiteral("Measuring"))) << vm.Status().toStdString();
    QTest::qWait(0);
    EXPECT_FALSE(third->Result().Measured);
    engine::solve::PlateSolving::Close();
}

TEST_F(SkyMeasureTest, WithoutAFrameNothingHappens) {
    ListHeaderOnly(Field("field"));
    vm.SetSelectedRow(nullptr);
    const QString before = vm.Status();
    EXPECT_TRUE(vm.SkyModel()->MeasureShownForSkyAsync().Future.isFinished());
    EXPECT_EQ(vm.Status(), before);
}

}  // namespace
}  // namespace halvora::app
