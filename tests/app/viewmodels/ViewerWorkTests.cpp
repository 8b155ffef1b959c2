// The frame viewer at work: only the newest of quick selections lands, an error row's caption,
// stretch drags redraw without reading the file, the trail threshold renders once after a drag,
// the reference lined up by its stars and the header pane's failure line, on a fake screening
// source and window (ViewerFakes.h); then the viewer in the main window: an error row's reason,
// the sky overlay's data, and the caches a new scan clears.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTest>

#include "catalog/PlateSolving.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "solve/PlateSolution.h"
#include "solve/StarDatabaseBuilder.h"
#include "screening/FrameImages.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "support/GeneratedFixtures.h"
#include "ViewerFakes.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::FramePtr;

// A 320 × 240 field; `transform` ("dx,dy,degrees") renders the same stars moved.
fs::path Field(const std::string& name, int seed, const std::string& transform = {}, int width = 320) {
    const fs::path stem = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-work" / name;
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(out.parent_path());
    std::string arguments =
        "--out {out}/field --width " + std::to_string(width) + " --height 240 --stars 40 --seed " + std::to_string(seed);
    if (!transform.empty()) arguments += " --transform " + transform;
    arguments += " > /dev/null";
    const fs::path made = orvella::test::GeneratedFixtures("starfield.py", arguments);
    EXPECT_NO_THROW(orvella::test::CopyGeneratedFiles(made, "field", stem));
    return out;
}

FramePtr Measured(const fs::path& path) {
    const engine::FitsImage image = engine::FitsReader::Read(path);
    return std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, path.string(), nullptr));
}

// The viewer alone, on fakes.
class ViewerWorkTest : public testing::Test {
protected:
    void SetUp() override {
        fake_ = std::make_unique<viewer_fakes::FakeViewer>();
        viewer_ = &fake_->Viewer;
    }
    void TearDown() override { fake_.reset(); }
    std::vector<std::shared_ptr<FrameRow>> Load(const std::vector<FramePtr>& results) { return fake_->Load(results); }
    std::shared_ptr<FrameRow> RowOf(const fs::path& path) { return fake_->RowOf(path.string()); }
    void Select(const std::shared_ptr<FrameRow>& row) { fake_->Screening.Select(row); }
    bool Shown(const std::shared_ptr<FrameRow>& row) {
        return QTest::qWaitFor([&] { return viewer_->StretchAvailable() && fake_->Screening.SelectedRow() == row; }, 20000);
    }
    std::unique_ptr<viewer_fakes::FakeViewer> fake_;
    FrameViewer* viewer_ = nullptr;
};

// The viewer in the main window: what the window's rows, reasons, sky overlay and scans do to it.
class ViewerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        vm_ = std::make_unique<MainViewModel>();
        viewer_ = vm_->Viewer();
        ASSERT_TRUE(viewer_);
    }
    void TearDown() override { vm_.reset(); }
    std::vector<std::shared_ptr<FrameRow>> Load(const std::vector<FramePtr>& results) {
        for (const auto& r : results) vm_->Enqueue(r, vm_->ScanGeneration());
        vm_->DrainPending();
        vm_->ApplyFilter();
        return vm_->Rows()->Items();
    }
    // Four measured frames as rows of the table, in path order.
    std::vector<std::shared_ptr<FrameRow>> LoadFour() {
        std::vector<FramePtr> results;
        for (int i = 0; i < 4; ++i) results.push_back(Measured(Field("f" + std::to_string(i), 10 + i)));
        return Load(results);
    }
    static QImage Picture(int shade) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(shade, shade, shade));
        return image;
    }
    std::shared_ptr<FrameRow> RowOf(const fs::path& path) { return vm_->RowOf(path.string()); }
    bool Shown(const std::shared_ptr<FrameRow>& row) {
        return QTest::qWaitFor([&] { return viewer_->StretchAvailable() && vm_->SelectedRow() == row; }, 20000);
    }
    std::unique_ptr<MainViewModel> vm_;
    FrameViewer* viewer_ = nullptr;
};

TEST_F(ViewerWorkTest, ThreeQuickSelectionsShowOnlyTheThird) {
    Load({Measured(Field("a", 21)), Measured(Field("b", 22)), Measured(Field("c", 23))});
    const auto a = RowOf(Field("a", 21)), b = RowOf(Field("b", 22)), c = RowOf(Field("c", 23));
    std::vector<QString> captions;
    QObject::connect(viewer_, &FrameViewer::PreviewChanged, [&] { captions.push_back(viewer_->PreviewCaption()); });
    int previews = 0;
    QObject::connect(viewer_, &FrameViewer::PreviewChanged, [&] { ++previews; });
    const int letGo = viewer_->PicturesLetGo();
    Select(a);
    Select(b);
    Select(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture(); }, 20000));
    QTest::qWait(500);  // the first two renders come back and are dropped
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(viewer_->HeroDisplay().cacheKey(), viewer_->Preview().cacheKey());
    EXPECT_TRUE(viewer_->StretchAvailable());  // the kept frame is the third one's
    EXPECT_GE(viewer_->PicturesLetGo() - letGo, 2);  // the losers' previews at least
}

TEST_F(ViewerWindowTest, AnErrorRowShowsItsErrorAndAnEmptyViewer) {
    auto broken = std::make_shared<engine::FrameResult>();
    broken->Path = "/nowhere/broken.fits";
    broken->Error = "The file is not a FITS file.";
    Load({broken, Measured(Field("a", 21))});
    vm_->SetSelectedRow(RowOf(Field("a", 21)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture(); }, 20000));
    vm_->SetSelectedRow(vm_->RowOf("/nowhere/broken.fits"));
    // The sentence shows once: as the frame's reason, not again as the picture's caption.
    EXPECT_EQ(vm_->SelectedReasons(), QStringLiteral("The file is not a FITS file."));
    EXPECT_EQ(viewer_->PreviewCaption(), QString());
    EXPECT_FALSE(viewer_->HasPicture());
    EXPECT_FALSE(viewer_->HasHistogram());
    EXPECT_FALSE(viewer_->StretchAvailable());
}

TEST_F(ViewerWorkTest, StretchDragsRedrawWithoutReadingTheFile) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    // The counter is the process's: renders of earlier tests still on the pool finish first.
    int reads = FrameViewer::FileReads();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(400);  // a loaded machine may start a queued render late
            const int now = FrameViewer::FileReads();
            return std::exchange(reads, now) == now;
        },
        5000));
    const int redraws = viewer_->Restretches();
    // A drag: many moves 10 ms apart collapse into one redraw 40 ms after the last.
    for (int i = 1; i <= 10; ++i) {
        viewer_->SetStretchStrength(0.1 + 0.01 * i);
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() > redraws; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(viewer_->Restretches(), redraws + 1);
    EXPECT_EQ(FrameViewer::FileReads(), reads);
}

// The redraw refits the curve from the figures kept with the frame: the same pixels as drawing the
// frame afresh from its file at the new setting.
TEST_F(ViewerWorkTest, AStretchRedrawMatchesAFreshRenderPixelForPixel) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    for (const auto& [strength, black] : {std::pair{0.25, -2.8}, std::pair{0.05, -1.0}, std::pair{0.4, 0.5}}) {
        const qint64 before = viewer_->Preview().cacheKey();
        viewer_->SetStretchStrength(strength);
        viewer_->SetStretchBlack(black);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Preview().cacheKey() != before; }, 20000));
        const QImage fresh = FrameViewer::RenderHero(a->Result(), a->Result().Path,
                                                     viewer_->HeroOptions(FrameViewer::kPreviewWidth));
        const QImage shown = viewer_->Preview().convertToFormat(fresh.format());
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh) << "strength " << strength << ", black " << black;
    }
}

TEST_F(ViewerWorkTest, AThresholdDragRendersOnceAfterItStops) {
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    Select(a);
    ASSERT_TRUE(Shown(a));
    const int passes = viewer_->PreviewPasses();
    for (int i = 0; i < 8; ++i) {
        viewer_->SchedulePreviewRefresh();
        QTest::qWait(60);
    }
    EXPECT_EQ(viewer_->PreviewPasses(), passes);  // still moving
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewPasses() == passes + 1; }, 2000));
    QTest::qWait(400);
    EXPECT_EQ(viewer_->PreviewPasses(), passes + 1);
}

// Where the truth file puts the stars of a field.
std::vector<QPointF> TruthStars(const fs::path& fits) {
    QFile file(QString::fromStdString(fs::path(fits).replace_extension(".json").string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QPointF> stars;
    for (const QJsonValue& star : QJsonDocument::fromJson(file.readAll()).object().value("stars").toArray())
        stars.emplace_back(star.toObject().value("x").toDouble(), star.toObject().value("y").toDouble());
    return stars;
}

TEST_F(ViewerWorkTest, TheReferenceIsLinedUpByItsStars) {
    const fs::path reference = Field("ref", 31), moved = Field("moved", 31, "7,-4,0.5"), same = Field("same", 31),
                   wide = Field("wide", 32, {}, 336);
    Load({Measured(reference), Measured(moved), Measured(same), Measured(wide)});
    Select(RowOf(reference));
    ASSERT_TRUE(Shown(RowOf(reference)));
    viewer_->SetReference();

    // Blinking without alignment.
    viewer_->SetBlinkAligned(false);
    Select(RowOf(moved));
    ASSERT_TRUE(Shown(RowOf(moved)));
    viewer_->AlignReferenceAsync();
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("not aligned"));
    EXPECT_FALSE(viewer_->ReferenceAlign());

    viewer_->SetBlinkAligned(true);
    viewer_->AlignReferenceAsync();
    // "aligning…" while the worker runs; a worker that already finished (the frames' stars are
    // kept from the first pass) lets the road go on at once.
    EXPECT_TRUE(viewer_->BlinkAlignText() == QStringLiteral("aligning\u2026") ||
                viewer_->BlinkAlignText().startsWith(QStringLiteral("aligned (moved ")))
        << viewer_->BlinkAlignText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_TRUE(viewer_->BlinkAlignText().startsWith(QStringLiteral("aligned (moved "))) << viewer_->BlinkAlignText().toStdString();
    EXPECT_TRUE(viewer_->BlinkAlignText().contains(QStringLiteral(", turned ")));
    ASSERT_TRUE(viewer_->ReferenceAlign());
    // The truth: a star at (x, y) of the reference sits where the moved frame maps it back from,
    // x' = c (x − dx) + s (y − dy), y' = −s (x − dx) + c (y − dy); previews run top-down.
    const QTransform matrix = *viewer_->ReferenceAlign();
    const double kr = double(viewer_->ReferencePreview().width()) / 320, ks = double(viewer_->Preview().width()) / 320;
    const double t = 0.5 * M_PI / 180, c = std::cos(t), s = std::sin(t), h = 240;
    double worst = 0;
    for (const QPointF& star : TruthStars(reference)) {
        const double x = star.x(), y = star.y();
        const QPointF from(x * kr, (h - 1 - y) * kr);
        const double mx = c * (x - 7) + s * (y + 4), my = -s * (x - 7) + c * (y + 4);
        const QPointF expected(mx * ks, (h - 1 - my) * ks);
        const QPointF got = matrix.map(from);
        worst = std::max(worst, std::hypot(got.x() - expected.x(), got.y() - expected.y()));
    }
    EXPECT_LT(worst, 0.5);

    Select(RowOf(same));
    ASSERT_TRUE(Shown(RowOf(same)));
    viewer_->AlignReferenceAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("already aligned"));

    Select(RowOf(wide));
    ASSERT_TRUE(Shown(RowOf(wide)));
    viewer_->AlignReferenceAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->BlinkAlignText() != QStringLiteral("aligning\u2026"); }, 20000));
    EXPECT_EQ(viewer_->BlinkAlignText(), QStringLiteral("different sizes: not aligned"));
    EXPECT_FALSE(viewer_->ReferenceAlign());

    // The reference itself on screen: nothing to line up.
    Select(RowOf(reference));
    ASSERT_TRUE(Shown(RowOf(reference)));
    viewer_->AlignReferenceAsync();
    EXPECT_TRUE(viewer_->BlinkAlignText().isEmpty());
}

TEST_F(ViewerWorkTest, AnUnreadableHeaderShowsOneLineSayingWhy) {
    auto gone = std::make_shared<engine::FrameResult>(*Measured(Field("a", 21)));
    gone->Path = (fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-work" / "gone.fits").string();
    Load({gone});
    viewer_->SetHeaderOpen(true);
    Select(fake_->RowOf(gone->Path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->HeaderShown().empty(); }, 20000));
    ASSERT_EQ(viewer_->HeaderShown().size(), 1u);
    EXPECT_TRUE(viewer_->HeaderShown()[0]->Keyword.isEmpty());
    EXPECT_TRUE(viewer_->HeaderShownTexts()[0].startsWith(QStringLiteral("Could not read the header: ")))
        << viewer_->HeaderShownTexts()[0].toStdString();
}

TEST(HeaderLineTest, AKeywordWithoutValueShowsAlone) {
    EXPECT_EQ(HeaderLine::Of({"END", "", ""}).Text(), QStringLiteral("END"));
    EXPECT_EQ(HeaderLine::Of({"HISTORY", "", "made here"}).Text(), QStringLiteral("HISTORY  made here"));
    EXPECT_EQ(HeaderLine::Of({"EXPTIME", "300", "s"}).Text(), QStringLiteral("EXPTIME = 300 / s"));
}

TEST_F(ViewerWindowTest, WithoutAStarDatabaseTheOverlayStaysEmpty) {
    engine::solve::PlateSolving::Close();
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    vm_->SolveFrame(*a->Shared());
    EXPECT_FALSE(a->Result().Plate);
    viewer_->SetShowSky(true);
    vm_->SetSelectedRow(a);
    ASSERT_TRUE(Shown(a));
    EXPECT_FALSE(viewer_->HasSkyData());
    EXPECT_FALSE(viewer_->SkyAnnotationData());
    EXPECT_TRUE(viewer_->LastSkyLuminance());
    EXPECT_EQ(viewer_->LastSkyLuminance()->Path, a->Result().Path);
}

// A solved frame of 5000 stars at bin 2: the overlay carries its 3000 brightest in full-frame
// pixels, and nothing while the reference is shown.
TEST_F(ViewerWindowTest, TheSkyDataOfASolvedFrame) {
    auto frame = std::make_shared<engine::FrameResult>(*Measured(Field("a", 21)));
    frame->AnalysisBin = 2;
    frame->Stars.clear();
    for (int i = 0; i < 5000; ++i) {
        engine::Star star;
        star.X = i % 100;
        star.Y = i / 100;
        star.Flux = i;  // the last ones are the brightest
        frame->Stars.push_back(star);
    }
    engine::solve::PlateSolution plate;
    plate.RaDeg = 10.68;
    plate.DecDeg = 41.27;
    plate.PixelScaleArcsec = 2;
    plate.SensorWidth = 640;
    plate.SensorHeight = 480;
    plate.FovWidthDeg = 640 * 2 / 3600.0;
    plate.FovHeightDeg = 480 * 2 / 3600.0;
    plate.CdXX = -2 / 3600.0;
    plate.CdYY = 2 / 3600.0;
    frame->Plate = std::make_shared<engine::solve::PlateSolution>(plate);
    Load({frame});
    const auto row = vm_->RowOf(frame->Path);
    viewer_->SetShowSky(true);
    vm_->SetSelectedRow(row);
    EXPECT_TRUE(viewer_->HasSkyData());
    EXPECT_EQ(viewer_->SkyBin(), 2);
    ASSERT_TRUE(viewer_->SkyAnnotationData());
    const auto& detected = viewer_->SkyAnnotationData()->Detected;
    ASSERT_EQ(detected.size(), 3000u);
    // The brightest star (4999 at x 99, y 49) first, at (x + 0.5) × 2 − 0.5.
    EXPECT_DOUBLE_EQ(detected.front()[0], 198.5);
    EXPECT_DOUBLE_EQ(detected.front()[1], 98.5);
    viewer_->SetIsShowingReference(true);
    EXPECT_FALSE(viewer_->SkyAnnotationData());
    viewer_->SetIsShowingReference(false);
    EXPECT_TRUE(viewer_->SkyAnnotationData());
    viewer_->SetShowSky(false);
    EXPECT_FALSE(viewer_->SkyAnnotationData());
}


// A frame scanned without measuring can be annotated only once a star database can place it;
// without one, switching the overlay on measures nothing.
TEST_F(ViewerWindowTest, WithoutAStarDatabaseTheOverlaySwitchMeasuresNothing) {
    engine::solve::PlateSolving::Close();
    auto frame = std::make_shared<engine::FrameResult>();
    frame->Path = Field("a", 21).string();
    frame->Measured = false;
    Load({frame});
    vm_->SetSelectedRow(RowOf(Field("a", 21)));
    EXPECT_FALSE(vm_->NeedsMeasuringForSky());
    EXPECT_FALSE(viewer_->CanAnnotate());
    const QString before = vm_->Status();
    viewer_->SetShowSky(true);
    EXPECT_EQ(vm_->Status(), before);
    EXPECT_FALSE(RowOf(Field("a", 21))->Result().Measured);
    viewer_->SetShowSky(false);
}

// With a star database, switching the overlay on over a frame scanned without measuring measures
// it where it stands and solves it: the overlay then draws, centred where the fixture pointed.
TEST_F(ViewerWindowTest, TheOverlaySwitchMeasuresAndSolvesAnUnmeasuredFrame) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-work" / "solvable";
    const std::string make = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/solvable_field.py '" +
                             dir.string() + "' --ra 100.1 --dec 30 > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::vector<engine::solve::CatalogueStar> sky;
    std::ifstream csv(dir / "stars.csv");
    for (std::string line; std::getline(csv, line);) {
        engine::solve::CatalogueStar star;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &star.RaDeg, &star.DecDeg, &star.Magnitude), 3) << line;
        sky.push_back(star);
    }
    engine::solve::StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    engine::solve::WriteStarDatabase(dir / "sky.ovdb", engine::solve::BuildStarDatabase(sky, options));
    ASSERT_TRUE(engine::solve::PlateSolving::LoadFile(dir / "sky.ovdb"));

    auto frame = std::make_shared<engine::FrameResult>();
    frame->Path = (dir / "field.fits").string();
    frame->ImageType = "Light Frame";
    frame->Measured = false;
    Load({frame});
    const auto row = vm_->RowOf(frame->Path);
    ASSERT_TRUE(row);
    vm_->SetSelectedRow(row);
    EXPECT_TRUE(vm_->NeedsMeasuringForSky());
    EXPECT_TRUE(viewer_->CanAnnotate());
    EXPECT_FALSE(viewer_->HasSkyData());
    viewer_->SetShowSky(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer_->HasSkyData(); }, 60000)) << vm_->Status().toStdString();
    const auto& plate = row->Result().Plate;
    ASSERT_TRUE(plate && plate->HasWcs()) << vm_->Status().toStdString();
    EXPECT_TRUE(row->Result().Measured);
    EXPECT_NEAR(plate->RaDeg, 100.1, 0.01);
    EXPECT_NEAR(plate->DecDeg, 30.0, 0.01);
    EXPECT_TRUE(viewer_->SkyAnnotationData());
    EXPECT_FALSE(vm_->IsError());
    // The closing line comes once the measuring road has ended, which can be just after the sky shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm_->Status().startsWith(row->ShortName() + QStringLiteral(" - ")); }, 5000))
        << vm_->Status().toStdString();
    EXPECT_FALSE(vm_->NeedsMeasuringForSky());
    viewer_->SetShowSky(false);
    engine::solve::PlateSolving::Close();
}

// A new scan empties the table: the loader forgets the old rows' pictures and queue, and pictures
// still being made for them never reach a row.
TEST_F(ViewerWindowTest, ClearingTheResultsClearsTheLoaderAndThePlayCache) {
    const auto rows = LoadFour();
    FrameImages* images = FrameRow::Images;
    ASSERT_TRUE(images);
    for (const auto& row : rows) row->RequestImages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return images->HeldThumbnails() >= 4; }, 20000));
    viewer_->Lookup(rows[0]->Result().Path);
    viewer_->Remember(rows[0]->Result().Path, Picture(1));
    const int generation = images->Generation();

    // One more request waits while the workers are paused.
    images->SetPaused(true);
    auto late = std::make_shared<FrameRow>(Measured(Field("late", 30)));
    late->RequestImages();
    EXPECT_TRUE(images->IsQueued(late));

    vm_->ClearResults();
    EXPECT_EQ(images->Generation(), generation + 1);
    EXPECT_EQ(images->HeldThumbnails(), 0);
    EXPECT_EQ(images->HeldProfiles(), 0);
    EXPECT_EQ(images->Pending(), 0);
    EXPECT_FALSE(late->ImagesRequested());
    EXPECT_EQ(viewer_->PlayCacheCount(), 0);
    EXPECT_FALSE(viewer_->HasPicture());
    images->SetPaused(false);
    QTest::qWait(100);
    EXPECT_FALSE(late->ImagesLoaded());
}

TEST_F(ViewerWindowTest, TheSkyDensitySliderDefaultsToFull) {
    EXPECT_EQ(vm_->DefaultOf(QStringLiteral("SkyDensity")), 1.0);
}

}  // namespace
}  // namespace halvora::app
