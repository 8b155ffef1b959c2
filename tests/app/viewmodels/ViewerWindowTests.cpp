// The viewer in the main window. Its sort table beside the table's columns, and the thresholds as
// properties: what each announces, in which order, and that every real change re-judges the
// frames. What the window does to the viewer: an error row's reason, the stretch texts a picture or
// the playback leaves, the sky overlay's data and the measuring and solving it asks for, and the
// caches a new scan clears.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QImage>
#include <QTest>

#include "catalog/PlateSolving.h"
#include "pictures/PictureFiles.h"
#include "core/NumberFormat.h"
#include "screening/FrameImages.h"
#include "solve/PlateSolution.h"
#include "solve/StarDatabaseBuilder.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SkyViewModel.h"
#include "MeasuredLight.h"
#include "ScreeningRulesFakes.h"
#include "ViewerFields.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;

FramePtr Light(const std::string& path) { return testing_rows::MeasuredLight(path); }

void Show(MainViewModel& vm, const std::vector<FramePtr>& results) {
    for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
    vm.DrainPending();
    vm.ApplyFilter();
}

std::vector<std::string> ShownNames(MainViewModel& vm) {
    std::vector<std::string> names;
    for (const auto& row : vm.Rows()->Items()) names.push_back(row->Name().toStdString());
    return names;
}

// What the objects announce during `change`, in one list in the order they announce it.
std::vector<QString> Record(std::initializer_list<ObservableObject*> objects, const std::function<void()>& change) {
    std::vector<QString> events;
    std::vector<QMetaObject::Connection> connections;
    for (ObservableObject* o : objects) {
        connections.push_back(QObject::connect(o, &ObservableObject::PropertyChanging,
                                               [&](const QString& n) { events.push_back("changing " + n); }));
        connections.push_back(QObject::connect(o, &ObservableObject::PropertyChanged,
                                               [&](const QString& n) { events.push_back("changed " + n); }));
    }
    change();
    for (const auto& c : connections) QObject::disconnect(c);
    return events;
}

std::vector<QString> Record(ObservableObject& o, const std::function<void()>& change) { return Record({&o}, change); }

TEST(ViewerSortTest, ViewerChoicesSortByTheirKeys) {
    MainViewModel vm;
    QAbstractItemModelTester tester(vm.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    FramePtr a = Light("/n/a.fits"), b = Light("/n/b.fits"), c = Light("/n/c.fits"), d = Light("/n/d.fits");
    a->ExpTime = "300";
    b->ExpTime = "60.5";
    c->ExpTime = "abc";
    a->DateObs = "2024-10-05T23:00:00";
    c->DateObs = "2024-10-05T21:00:00";
    a->Altitude = 40;
    b->Altitude = 10;
    Show(vm, {a, b, c, d});
    vm.SetSort(MainViewModel::Fwhm, false);
    EXPECT_EQ(vm.ActiveSortIndex(), int(MainViewModel::Fwhm));

    vm.SetViewerMode(true);
    EXPECT_EQ(vm.ViewerSortIndex(), 0);
    EXPECT_EQ(vm.Sort(), int(MainViewModel::CaptureTime));
    EXPECT_EQ(vm.ActiveSortIndex(), -1);
    // Turning viewer mode on re-sorts by capture time; rows without one come last.
    EXPECT_EQ(ShownNames(vm), (std::vector<std::string>{"c.fits", "a.fits", "b.fits", "d.fits"}));

    struct Case {
        int Key;
        bool Descending;
        int ViewerIndex;  // after the call
        int Active;
        std::vector<std::string> Order;
    };
    const Case cases[] = {
        {MainViewModel::Exposure, false, 4, -1, {"b.fits", "a.fits", "c.fits", "d.fits"}},  // 60.5, 300, then unparsable
        {MainViewModel::Verdict, true, 4, -1, {"b.fits", "a.fits", "c.fits", "d.fits"}},    // not a viewer choice
        {MainViewModel::Altitude, false, 5, MainViewModel::Altitude, {"b.fits", "a.fits", "c.fits", "d.fits"}},
        {MainViewModel::Name, true, 1, MainViewModel::Name, {"d.fits", "c.fits", "b.fits", "a.fits"}},
    };
    for (const Case& k : cases) {
        const int passes = vm.FilterPasses();
        vm.SetSort(k.Key, k.Descending);
        EXPECT_EQ(vm.ViewerSortIndex(), k.ViewerIndex) << "key " << k.Key;
        EXPECT_EQ(vm.ActiveSortIndex(), k.Active) << "key " << k.Key;
        EXPECT_EQ(ShownNames(vm), k.Order) << "key " << k.Key;
        EXPECT_EQ(vm.FilterPasses() - passes, k.Key == MainViewModel::Verdict ? 0 : 1) << "key " << k.Key;
    }
    // The table's own column is left alone by viewer sorts.
    EXPECT_EQ(vm.SortIndex(), int(MainViewModel::Fwhm));

    // Below 0 the index comes back to 0, and the table is filtered once.
    const int passes = vm.FilterPasses();
    vm.SetViewerSortIndex(-1);
    EXPECT_EQ(vm.ViewerSortIndex(), 0);
    EXPECT_EQ(vm.FilterPasses() - passes, 1);

    vm.SetViewerMode(false);
    EXPECT_EQ(vm.Sort(), int(MainViewModel::Fwhm));
    EXPECT_EQ(vm.ActiveSortIndex(), int(MainViewModel::Fwhm));
    EXPECT_EQ(vm.ViewerSortLabels().size(), 8);
    EXPECT_EQ(vm.ViewerSortLabels().at(4), QStringLiteral("Exposure"));
}

TEST(ThresholdTest, TrailPercentLimit) {
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    EXPECT_EQ(vm.TrailThreshold(), 0.15);
    EXPECT_EQ(vm.TrailPercentLimit(), 16);
    vm.SetTrailPercentLimit(16.3);  // shows 16 already
    EXPECT_EQ(vm.TrailThreshold(), 0.15);
    vm.SetTrailPercentLimit(17);
    EXPECT_EQ(vm.TrailThreshold(), 0.1557);
    vm.SetTrailPercentLimit(16);
    EXPECT_EQ(vm.TrailThreshold(), 0.1473);
    EXPECT_EQ(vm.TrailPercentLimit(), 16);
}

TEST(ThresholdTest, MaxFwhmTextAndUnit) {
    const engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    rules_fakes::FakeRules rules;
    ScreeningRulesViewModel& vm = rules.Model;
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("off"));
    EXPECT_TRUE(vm.MaxFwhmInArcsec());
    vm.SetMaxFwhm(3.5);
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("3.5″"));
    const auto events = Record(vm, [&] { vm.SetMaxFwhmInArcsec(false); });
    EXPECT_TRUE(vm.MaxFwhmInPixels());
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("3.5 px"));
    const std::vector<QString> expected = {"changing MaxFwhmInPixels", "changing MaxFwhmText", "changing MaxFwhmInArcsec",
                                           "changed MaxFwhmInPixels",  "changed MaxFwhmText",  "changed MaxFwhmInArcsec"};
    EXPECT_EQ(events, expected);
    vm.SetMaxFwhm(-1);
    EXPECT_EQ(vm.MaxFwhmText(), QStringLiteral("off"));
}

TEST(ThresholdTest, EveryRealChangeRejudges) {
    MainViewModel vm;
    ScreeningRulesViewModel& rules = *vm.RulesModel();
    Show(vm, {Light("/n/a.fits"), Light("/n/b.fits")});
    struct Case {
        const char* Name;
        std::function<void()> Change;
        bool Rejudges;
    };
    const Case cases[] = {
        {"trail", [&] { rules.SetTrailThreshold(0.2); }, true},
        {"trail again", [&] { rules.SetTrailThreshold(0.2); }, false},
        {"cloud", [&] { rules.SetCloudThreshold(0.3); }, true},
        {"altitude", [&] { rules.SetMinAltitude(30); }, true},
        {"halo", [&] { rules.SetHaloRatio(1.5); }, true},
        {"dimmer", [&] { rules.SetDimmerStarsPercent(25); }, true},
        {"unit without a ceiling", [&] { rules.SetMaxFwhmInPixels(true); }, false},
        {"ceiling", [&] { rules.SetMaxFwhm(4); }, true},
        {"unit with a ceiling", [&] { rules.SetMaxFwhmInPixels(false); }, true},
    };
    for (const Case& c : cases) {
        const auto events = Record({&vm, &rules}, c.Change);
        const bool rejudged = std::find(events.begin(), events.end(), QStringLiteral("changed IsRejudging")) != events.end();
        EXPECT_EQ(rejudged, c.Rejudges) << c.Name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRejudging(); }, 10000)) << c.Name;
    }
    const engine::RuleSettings s = rules.CurrentSettings();
    EXPECT_EQ(s.TrailThreshold, 0.2);
    EXPECT_EQ(s.CloudThreshold, 0.3);
    EXPECT_EQ(s.MinAltitude, 30);
    EXPECT_EQ(s.HaloRatioLimit, 1.5);
    EXPECT_EQ(s.DimmerStarsFraction, 0.25);
    EXPECT_EQ(s.MaxFwhm, 4);
    EXPECT_FALSE(s.MaxFwhmInPixels);
}

TEST(ThresholdTest, TrailPercentIsAnnouncedBeforeTheRejudge) {
    MainViewModel vm;
    ScreeningRulesViewModel& rules = *vm.RulesModel();
    Show(vm, {Light("/n/a.fits")});
    const auto events = Record({&vm, &rules}, [&] { rules.SetTrailThreshold(0.1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRejudging(); }, 10000));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], QStringLiteral("changing TrailThreshold"));
    EXPECT_EQ(events[1], QStringLiteral("changed TrailPercentLimit"));
    // The change by hand selects the Custom profile before the re-judge starts.
    const auto rejudging = std::find(events.begin(), events.end(), QStringLiteral("changing IsRejudging"));
    ASSERT_NE(rejudging, events.end());
    EXPECT_GT(rejudging - events.begin(), 1);
    EXPECT_EQ(events.back(), QStringLiteral("changed TrailThreshold"));
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("changing TrailPercentLimit")), 0);
}

// ---------------------------------------------------------------------------------------------
// What the window's rows, reasons, sky overlay and scans do to the viewer.

using viewer_fields::Field;
using viewer_fields::Measured;
namespace fs = std::filesystem;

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

TEST_F(ViewerWindowTest, AnErrorRowShowsItsErrorAndAnEmptyViewer) {
    auto broken = std::make_shared<engine::FrameResult>();
    broken->Path = "/nowhere/broken.fits";
    broken->Error = "The file is not a FITS file.";
    Load({broken, Measured(Field("a", 21))});
    vm_->SetSelectedRow(RowOf(Field("a", 21)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture(); }, 20000));
    vm_->SetSelectedRow(vm_->RowOf("/nowhere/broken.fits"));
    EXPECT_EQ(vm_->SelectedReasons(), QStringLiteral("The file is not a FITS file."));
    EXPECT_EQ(viewer_->PreviewCaption(), QStringLiteral("The file is not a FITS file."));
    EXPECT_FALSE(viewer_->HasPicture());
    EXPECT_FALSE(viewer_->HasHistogram());
    EXPECT_FALSE(viewer_->StretchAvailable());
}

// What a binding on the viewer reads each time a stretch member is announced: the member's
// value at that moment, the last one per member.
class StretchAnnouncements {
public:
    explicit StretchAnnouncements(FrameViewer* viewer) {
        QObject::connect(viewer, &ObservableObject::PropertyChanged, &guard_, [this, viewer](const QString& name) {
            if (name.startsWith(QLatin1String("Stretch"))) heard_[name] = viewer->property(name.toLatin1()).toString();
        });
    }
    // The last value announced for `name`, or "(not announced)".
    QString Last(const char* name) const {
        const auto at = heard_.find(QLatin1String(name));
        return at == heard_.end() ? QStringLiteral("(not announced)") : at->second;
    }
    void Clear() { heard_.clear(); }

private:
    QObject guard_;
    std::map<QString, QString> heard_;
};

// A frame's picture on screen announces that its stretch can be changed; each slider announces
// its text and that the stretch is no longer automatic, then redraws once.
TEST_F(ViewerWindowTest, ShowingAFrameAndMovingASliderAnnounceTheStretchTexts) {
    const auto rows = LoadFour();
    StretchAnnouncements heard(viewer_);
    vm_->SetSelectedRow(rows[0]);
    ASSERT_TRUE(Shown(rows[0]));
    EXPECT_EQ(heard.Last("StretchAvailable"), QStringLiteral("true"));
    EXPECT_EQ(heard.Last("StretchNote"), QString());

    struct Case {
        const char* slider;
        const char* text;
        double value;
        const char* shown;  // the text beside the slider, empty where only a change is checked
    };
    const Case cases[] = {
        {"StretchWhite", "StretchWhiteText", 0.5, "3.2 %"},
        {"StretchStrength", "StretchStrengthText", 0.2, ""},
        {"StretchBlack", "StretchBlackText", -1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        const QString before = viewer_->property(c.text).toString();
        const int redraws = viewer_->Restretches();
        heard.Clear();
        ASSERT_TRUE(viewer_->setProperty(c.slider, c.value));
        EXPECT_EQ(heard.Last(c.text), viewer_->property(c.text).toString());
        EXPECT_NE(heard.Last(c.text), before);
        if (*c.shown) {
            EXPECT_EQ(heard.Last(c.text), QString::fromUtf8(c.shown));
        }
        EXPECT_EQ(heard.Last("StretchIsAuto"), QStringLiteral("false"));
        EXPECT_EQ(heard.Last("StretchAvailable"), QStringLiteral("true"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Restretches() == redraws + 1; }, 20000));
    }
}

// Leaving a picture for a row that cannot be shown drops the kept picture, and the stretch texts
// it leaves behind are announced with their new values, so the display panel never keeps saying
// that a picture is shown.
TEST_F(ViewerWindowTest, LeavingAPictureForAnErrorRowAnnouncesTheStretchNoteItLeaves) {
    PictureFiles::Install();
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-leave-picture";
    fs::create_directories(dir);
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(200, 40, 30));
    const fs::path png = dir / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(png.string())));
    auto picture = std::make_shared<engine::FrameResult>();
    picture->Path = png.string();
    auto broken = std::make_shared<engine::FrameResult>();
    broken->Path = "/nowhere/broken.fits";
    broken->Error = "The file is not a FITS file.";
    Load({picture, broken});
    vm_->SetSelectedRow(RowOf(png));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->HasPicture() && viewer_->PreviewCaption() != "Rendering…"; }, 20000));
    ASSERT_EQ(viewer_->StretchNote(), QStringLiteral("A picture is shown as it is."));

    StretchAnnouncements heard(viewer_);
    vm_->SetSelectedRow(vm_->RowOf("/nowhere/broken.fits"));
    EXPECT_EQ(viewer_->StretchNote(), QString());
    EXPECT_EQ(heard.Last("StretchNote"), QString());
    EXPECT_EQ(heard.Last("StretchAvailable"), QStringLiteral("false"));
}

// Playing hands the stretch to the frames as they play: the first played frame on screen
// announces that the sliders are off and why, without any redraw of the stretch.
TEST_F(ViewerWindowTest, ThePlayedFrameOnScreenAnnouncesThatTheStretchFollowsThePlayback) {
    const auto rows = LoadFour();
    vm_->SetSelectedRow(rows[0]);
    ASSERT_TRUE(Shown(rows[0]));
    ASSERT_EQ(viewer_->StretchNote(), QString());
    StretchAnnouncements heard(viewer_);
    viewer_->SetIsPlaying(true);
    vm_->SetSelectedRow(rows[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->PreviewCaption().startsWith(QStringLiteral("Playing - ")); }, 20000))
        << viewer_->PreviewCaption().toStdString();
    EXPECT_EQ(heard.Last("StretchNote"), QStringLiteral("The stretch is applied to the frames as they play."));
    EXPECT_EQ(heard.Last("StretchAvailable"), QStringLiteral("false"));
    viewer_->SetIsPlaying(false);
}

TEST_F(ViewerWindowTest, WithoutAStarDatabaseTheOverlayStaysEmpty) {
    engine::solve::PlateSolving::Close();
    Load({Measured(Field("a", 21))});
    const auto a = RowOf(Field("a", 21));
    vm_->SkyModel()->SolveFrame(*a->Shared());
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
    EXPECT_FALSE(vm_->SkyModel()->NeedsMeasuringForSky());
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
    EXPECT_TRUE(vm_->SkyModel()->NeedsMeasuringForSky());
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
    EXPECT_FALSE(vm_->SkyModel()->NeedsMeasuringForSky());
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
