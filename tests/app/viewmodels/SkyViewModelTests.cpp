// The sky on a fake screening source, stacking and window: which solution counts as shown, the
// ".wcs" file of it (astropy reads it back; a picture's CD signs flip since its rows run top-down),
// the errors that write nothing, and a solution in one line.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QPromise>
#include <QTest>

#include "pictures/PictureFiles.h"
#include "app/stacking/SolutionTexts.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackState.h"
#include "viewmodels/SkyViewModel.h"
#include "MeasuredLight.h"
#include "StackingFakes.h"
#include "ViewerFakes.h"
#include "WcsReadBack.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::solve::PlateSolution;
using wcs_readback::AstropyReads;
using wcs_readback::ReadBack;

constexpr double kPi = 3.14159265358979323846;

fs::path WcsFolder(const std::string& name) {
    static int n = 0;
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("sky-" + name + "-" + std::to_string(++n));
    fs::create_directories(dir);
    return dir;
}

// A 6000 × 4000 solution turned by 30°, 1.5″ per pixel.
std::shared_ptr<PlateSolution> Solution() {
    auto s = std::make_shared<PlateSolution>();
    s->RaDeg = 201.365;
    s->DecDeg = 47.195;
    s->PixelScaleArcsec = 1.5;
    s->RotationDeg = 30;
    s->SensorWidth = 6000;
    s->SensorHeight = 4000;
    s->FovWidthDeg = 2.5;
    s->FovHeightDeg = 6000.0 / 3600;
    s->Matched = 87;
    const double scale = 1.5 / 3600 * kPi / 180, r = 30 * kPi / 180;
    s->CdXX = -scale * std::cos(r);
    s->CdXY = scale * std::sin(r);
    s->CdYX = scale * std::sin(r);
    s->CdYY = scale * std::cos(r);
    return s;
}

// The window as the sky sees it: it keeps the last status line and each frame it was asked to
// measure in place, whose measuring the test finishes; no scan cache, nothing to judge.
struct SkyWindowState {
    QString Status;
    bool IsError = false;
    std::vector<std::string> Measured;
    std::shared_ptr<QPromise<void>> Measuring;
};

class FakeSkyHost final : public SkyHost {
public:
    explicit FakeSkyHost(std::shared_ptr<SkyWindowState> state) : state_(std::move(state)) {}

    void SetStatus(const QString& text, bool isError) override {
        state_->Status = text;
        state_->IsError = isError;
    }
    ScanCache* Cache() const override { return nullptr; }
    QFuture<void> RefreshVerdicts() override { return QtFuture::makeReadyFuture(); }
    QFuture<void> MeasureInPlace(const std::string& path) override {
        state_->Measured.push_back(path);
        state_->Measuring = std::make_shared<QPromise<void>>();
        state_->Measuring->start();
        return state_->Measuring->future();
    }

private:
    std::shared_ptr<SkyWindowState> state_;
};

// The sky on one fake screening source shared by a stacking view model and a frame viewer, both on
// their own fake windows.
struct FakeSky {
    fakes::FakeScreening Screening;
    StackingViewModel Stacking{Screening,
                               std::make_unique<stacking_fakes::FakeWindow>(std::make_shared<stacking_fakes::WindowState>()),
                               nullptr};
    FrameViewer Viewer{Screening, std::make_unique<viewer_fakes::FakeHost>(std::make_shared<viewer_fakes::HostState>())};
    std::shared_ptr<SkyWindowState> Window = std::make_shared<SkyWindowState>();
    SkyViewModel Sky{Screening, Stacking, Viewer, std::make_unique<FakeSkyHost>(Window), nullptr};
};

// What is on screen decides whose solution is shown: a stack building up draws in its reference
// frame's pixels, a stack on show has its own (or none), else the selected frame's.
TEST(ShownSolution, TheBuildUpThenTheShownStackThenTheSelectedFrame) {
    struct Case {
        const char* Name;
        std::optional<double> FrameRa;  // the selected frame's solution (none: no frame selected)
        bool StackShown;
        std::optional<double> StackRa;  // the shown stack's recorded solution
        bool BuildUp;
        std::optional<double> BuildUpRa;
        std::optional<double> Expected;
    };
    const Case cases[] = {
        {"nothing on screen", std::nullopt, false, std::nullopt, false, std::nullopt, std::nullopt},
        {"a solved frame", 10, false, std::nullopt, false, std::nullopt, 10},
        {"a stack with a solution over a solved frame", 10, true, 20, false, std::nullopt, 20},
        {"a stack without one hides the frame's", 10, true, std::nullopt, false, std::nullopt, std::nullopt},
        {"a build-up over a shown stack", 10, true, 20, true, 30, 30},
        {"a build-up whose reference is not solved", 10, false, std::nullopt, true, std::nullopt, std::nullopt},
    };
    auto plate = [](double ra) {
        auto s = Solution();
        s->RaDeg = ra;
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeSky sky;
        if (c.FrameRa) {
            engine::FramePtr result = testing_rows::MeasuredLight("/night/frame.fits");
            result->Plate = plate(*c.FrameRa);
            sky.Screening.Selected = std::make_shared<FrameRow>(result);
        }
        StackingSession& session = sky.Stacking.Session();
        if (c.StackShown) {
            session.Shown = true;
            session.ShownKey = "M31|L";
            StoredStackState& stored = sky.Stacking.StoredState();
            if (c.StackRa) stored.Solutions[session.ShownKey] = *plate(*c.StackRa);
            else stored.Solutions[session.ShownKey] = std::nullopt;
        }
        session.BuildUpSky = c.BuildUp;
        if (c.BuildUpRa) session.BuildUpSolution = *plate(*c.BuildUpRa);
        const std::optional<PlateSolution> shown = sky.Sky.ShownSolution();
        ASSERT_EQ(shown.has_value(), c.Expected.has_value());
        EXPECT_EQ(sky.Sky.HasSkyData(), c.Expected.has_value());
        if (c.Expected) {
            EXPECT_EQ(shown->RaDeg, *c.Expected);
        }
    }
}

// The frame on show measured for the overlay: the status line while it measures and for each way
// it ends, one measuring at a time, and nothing while the window is busy, a stack is made, or no
// frame is on show.
TEST(MeasureShownForSky, EachOutcomeHasItsStatusLine) {
    struct Case {
        const char* Name;
        const char* Error;      // the measurement's error, if it failed
        bool Solved;            // the measurement placed the frame
        bool Throws;            // the measuring itself failed
    };
    const Case cases[] = {
        {"unreadable", "the file ends early", false, false},
        {"placed", nullptr, true, false},
        {"not placed", nullptr, false, false},
        {"the measuring failed", nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeSky sky;
        const std::string path = "/night/m31_0001.fits";
        auto listed = std::make_shared<engine::FrameResult>();
        listed->Path = path;
        listed->ImageType = "LIGHT";
        listed->Measured = false;
        const auto row = std::make_shared<FrameRow>(listed);
        sky.Screening.Rows.push_back(row);
        sky.Screening.Selected = row;
        const QString name = row->ShortName();

        const Async measuring = sky.Sky.MeasureShownForSkyAsync();
        EXPECT_EQ(sky.Window->Status, QStringLiteral("Measuring ") + name + QStringLiteral(" to find where it points\u2026"));
        EXPECT_FALSE(sky.Window->IsError);
        EXPECT_TRUE(sky.Sky.MeasureShownForSkyAsync().Future.isFinished());  // one at a time
        ASSERT_EQ(sky.Window->Measured, std::vector<std::string>{path});

        // The window's measuring writes the row, as it would.
        engine::FrameResult& measured = *row->Shared();
        measured.Measured = true;
        if (c.Error) measured.Error = c.Error;
        if (c.Solved) measured.Plate = Solution();
        if (c.Throws) sky.Window->Measuring->setException(std::make_exception_ptr(std::runtime_error("the disk went away")));
        sky.Window->Measuring->finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return measuring.Future.isFinished(); }, 10000));

        QString expected;
        if (c.Throws)
            expected = QStringLiteral("Could not measure ") + name + QStringLiteral(": the disk went away");
        else if (c.Error)
            expected = QStringLiteral("Could not measure ") + name + QStringLiteral(": the file ends early");
        else if (c.Solved)
            expected = name + QStringLiteral(" - ") + SolutionTexts::Describe(*Solution());
        else
            expected = name + QStringLiteral(": could not tell where it points - its stars did not match the catalogue.");
        EXPECT_EQ(sky.Window->Status, expected);
        EXPECT_EQ(sky.Window->IsError, !c.Solved);
    }
}

TEST(MeasureShownForSky, NothingIsMeasuredWhileBusyOrWithoutAFrame) {
    struct Case {
        const char* Name;
        bool Frame, Busy;
    };
    const Case cases[] = {{"no frame on show", false, false}, {"a scan or verdict pass running", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeSky sky;
        if (c.Frame) sky.Screening.Selected = std::make_shared<FrameRow>(testing_rows::MeasuredLight("/night/a.fits"));
        sky.Screening.Busy = c.Busy;
        sky.Window->Status = QStringLiteral("before");
        EXPECT_TRUE(sky.Sky.MeasureShownForSkyAsync().Future.isFinished());
        EXPECT_TRUE(sky.Window->Measured.empty());
        EXPECT_EQ(sky.Window->Status, QStringLiteral("before"));
    }
}

class WcsTest : public testing::Test {
protected:
    // Whether a path is a picture depends on the program having installed its decoders.
    void SetUp() override { PictureFiles::Install(); }
    // A row of `path` carrying `plate`, selected.
    void Show(const std::string& path, std::shared_ptr<PlateSolution> plate) {
        engine::FramePtr result = testing_rows::MeasuredLight(path);
        result->Plate = std::move(plate);
        auto row = std::make_shared<FrameRow>(result);
        sky_.Screening.Rows.push_back(row);
        sky_.Screening.Selected = row;
    }
    FakeSky sky_;
};

TEST_F(WcsTest, APicturesCdSignsFlipAndAFramesDoNot) {
    const fs::path dir = WcsFolder("wcs");
    Show((dir / "m51.fits").string(), Solution());
    sky_.Sky.SaveWcsFile(QString::fromStdString((dir / "frame.wcs").string()));
    EXPECT_EQ(sky_.Window->Status, QStringLiteral("Sky solution saved as frame.wcs."));
    EXPECT_FALSE(sky_.Window->IsError);

    Show((dir / "m51.jpg").string(), Solution());
    sky_.Sky.SaveWcsFile(QString::fromStdString((dir / "picture.wcs").string()));
    EXPECT_EQ(sky_.Window->Status, QStringLiteral("Sky solution saved as picture.wcs (pixel (1,1) is the picture's top-left)."));

    const ReadBack frame = AstropyReads(dir / "frame.wcs"), picture = AstropyReads(dir / "picture.wcs");
    EXPECT_EQ(frame.CardsOk, 1);
    EXPECT_EQ(frame.Length % 2880, 0);
    EXPECT_NEAR(frame.Ra, 201.365, 1e-9);
    EXPECT_NEAR(frame.Dec, 47.195, 1e-9);
    EXPECT_EQ(frame.Width, 6000);
    EXPECT_NEAR(frame.Cd12, Solution()->CdXY * 180 / kPi, 1e-15);
    EXPECT_NEAR(picture.Cd12, -frame.Cd12, 1e-15);
    EXPECT_NEAR(picture.Cd22, -frame.Cd22, 1e-15);
    EXPECT_NEAR(picture.Ra, frame.Ra, 1e-12);
}

TEST_F(WcsTest, NoSolutionAndAFailedWriteAreErrorsThatWriteNothing) {
    const fs::path dir = WcsFolder("wcs-none");
    sky_.Sky.SaveWcsFile(QString::fromStdString((dir / "none.wcs").string()));
    EXPECT_EQ(sky_.Window->Status, QStringLiteral("There is no sky solution to save for this picture."));
    EXPECT_TRUE(sky_.Window->IsError);

    Show((dir / "unsolved.fits").string(), std::make_shared<PlateSolution>());  // no CD matrix: no WCS
    sky_.Sky.SaveWcsFile(QString::fromStdString((dir / "none.wcs").string()));
    EXPECT_EQ(sky_.Window->Status, QStringLiteral("There is no sky solution to save for this picture."));
    EXPECT_FALSE(fs::exists(dir / "none.wcs"));

    Show((dir / "solved.fits").string(), Solution());
    sky_.Sky.SaveWcsFile(QString::fromStdString((dir / "missing-folder" / "x.wcs").string()));
    EXPECT_TRUE(sky_.Window->Status.startsWith(QStringLiteral("Could not save the solution: "))) << sky_.Window->Status.toStdString();
    EXPECT_TRUE(sky_.Window->IsError);
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

TEST(DescribeSolutionMember, ReadsAsTheSolutionsLine) {
    PlateSolution s = *Solution();
    s.DecDeg = -0.5;
    s.RotationDeg = 270;
    const QString text = SkyViewModel::DescribeSolution(s);
    EXPECT_TRUE(text.startsWith(QStringLiteral("RA 13h 25m, Dec \u221200° 30′ · field 2.5° × 1.7° · 1.5″/px · "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("north is 90° counter-clockwise from up · 87 stars matched")));
}

}  // namespace
}  // namespace halvora::app
