// Running a stack: the run's rules (reference, memory, texts, caption), the master search folders,
// the drawn controls, and whole runs on the stacking view model over frames
// made by tests/fixtures/stacking_run_frames.py: progress, build-up steps, the stored entry, the
// file read back with astropy and against the truth, cancelling and the refusals; the plain dialog
// and the build-up panel run a stack through real QML.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include "base/AppSettings.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "screening/FrameRow.h"
#include "app/shell/WarningCounter.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackControls.h"
#include "app/stacking/StackDialogState.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackRunRules.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "engine/stacking/FrameStacker.h"
#ifdef ORVELLA_GPU_KERNEL_TESTS
#include "gpu-engine/GpuDeviceContext.h"
#include "gpu-engine/GpuHandOff.h"
#endif
#include "shell/TemporaryFolder.h"
#include "support/QtTestMain.h"
#include "support/OwnMounts.h"
#include "support/QuickClicks.h"
#include "support/StackTruth.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"
#include "StackRunNight.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::FrameResult;
using engine::stacking::BuildUpStep;
using engine::stacking::BuildUpStretch;
using engine::stacking::StackProgress;
using orvella::testsupport::Click;
using orvella::testsupport::MountKind;
using orvella::testsupport::OwnMounts;
using orvella::testsupport::FindByName;

FrameResult Frame(int stars, double fwhm, double ellip = 0, bool measured = true) {
    FrameResult f;
    f.NStars = stars;
    f.MedianFwhm = fwhm;
    f.CoherentEllip = ellip;
    f.Measured = measured;
    return f;
}

TEST(StackRunRulesTest, ReferencePick) {
    struct Case {
        const char* name;
        std::vector<FrameResult> frames;
        ReferencePick expected;
    };
    const std::vector<Case> cases = {
        {"sharpest wins", {Frame(100, 3), Frame(100, 2), Frame(100, 2.5)}, {1, true}},
        {"ties keep the lower index", {Frame(100, 2), Frame(100, 2)}, {0, true}},
        {"elongation widens", {Frame(100, 2, 0.8), Frame(100, 2.5, 0)}, {1, true}},  // 2/0.6 = 3.33 > 2.5
        {"elongation clamps at 0.9", {Frame(100, 1.0, 5), Frame(100, 1.8, 0)}, {1, true}},  // 1/0.55 = 1.82
        {"few stars left out", {Frame(10, 1), Frame(100, 3), Frame(100, 4)}, {1, true}},
        {"nothing measured", {Frame(100, 2, 0, false), Frame(100, 1, 0, false)}, {0, false}},
        {"no positive fwhm", {Frame(100, 0), Frame(100, -1)}, {0, false}},
        // Measured and sharp, but too few stars: no candidate, yet a reference was chosen.
        {"star filter leaves none", {Frame(10, 2), Frame(100, 0), Frame(100, 0)}, {0, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(PickReference(c.frames), c.expected) << c.name;
}

TEST(StackRunRulesTest, MemoryCheck) {
    constexpr int64_t kGiB = int64_t(1) << 30;
    EXPECT_EQ(StackMemoryNeed(6000, 4000, 1, false), int64_t(6000) * 4000 * 4 * 12);
    EXPECT_EQ(StackMemoryNeed(3000, 2000, 2, true), int64_t(3000) * 2000 * 4 * 4 * 20);
    EXPECT_EQ(StackMemoryNeed(3000, 2000, 2, false), int64_t(3000) * 2000 * 4 * 4 * 12);
    EXPECT_EQ(StackMemoryNeed(3000, 2000, 0, true), int64_t(3000) * 2000 * 4 * 12);  // bin below 1 is 1
    EXPECT_EQ(MemoryProblem(6000, 4000, 1, false, kGiB).value_or(""),
              "Stacking 6000x4000 frames needs about 1.1 GB of free memory; this machine has 1.0 GB.");
    EXPECT_FALSE(MemoryProblem(6000, 4000, 1, false, 0));        // unknown: no check
    EXPECT_FALSE(MemoryProblem(6000, 4000, 1, false, 2 * kGiB));  // 1.07 of 2 fits under 80 %
}

TEST(StackRunRulesTest, AvailableMemoryFromMeminfoAndTheCgroupLimit) {
    Scratch dir;
    std::ofstream(dir / "meminfo") << "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n";
    fs::create_directories(dir / "cg");
    EXPECT_EQ(AvailableMemory((dir / "meminfo").string(), (dir / "cg").string()), int64_t(8000000) * 1024);
    std::ofstream(dir / "cg/memory.max") << "max\n";
    std::ofstream(dir / "cg/memory.current") << "1000\n";
    EXPECT_EQ(AvailableMemory((dir / "meminfo").string(), (dir / "cg").string()), int64_t(8000000) * 1024);
    std::ofstream(dir / "cg/memory.max") << "3000000000\n";
    std::ofstream(dir / "cg/memory.current") << "1000000000\n";
    EXPECT_EQ(AvailableMemory((dir / "meminfo").string(), (dir / "cg").string()), int64_t(2000000000));
    EXPECT_EQ(AvailableMemory((dir / "none").string(), (dir / "none").string()), 0);
}

TEST(StackRunRulesTest, ProgressTexts) {
    const StackProgress first{"Calibrating and aligning", 0, 40, 0};
    EXPECT_EQ(StackPhaseText(first), "Calibrating and aligning - frame 1 of 40");
    EXPECT_EQ(StackPassText(first), "Aligning  \u00B7  1 / 40");
    EXPECT_DOUBLE_EQ(StackProgressOf(first, true), 0);
    const StackProgress skipping{"Calibrating and aligning", 20, 40, 2};
    EXPECT_EQ(StackPassText(skipping), "Aligning  \u00B7  21 / 40  \u00B7  2 left out");
    EXPECT_DOUBLE_EQ(StackProgressOf(skipping, true), 0.25);
    EXPECT_DOUBLE_EQ(StackProgressOf(skipping, false), 0.5);
    const StackProgress second{"Rejecting outliers", 40, 40, 2};
    EXPECT_EQ(StackPhaseText(second), "Rejecting outliers - frame 40 of 40");
    EXPECT_EQ(StackPassText(second), "Second pass  \u00B7  40 / 40");
    EXPECT_DOUBLE_EQ(StackProgressOf(second, true), 1);
    EXPECT_DOUBLE_EQ(StackProgressOf({"x", 3, 0, 0}, false), 1);  // total 0 counts as 1, clamped
}

TEST(StackRunRulesTest, CaptionAndStatusForms) {
    EXPECT_EQ(MastersText(false, false, false, false, false), "no masters");
    EXPECT_EQ(MastersText(true, true, true, true, false), "dark, bias, flat, dark flat applied");
    EXPECT_EQ(MastersText(true, false, true, false, true), "dark, flat applied per night");
    EXPECT_EQ(StackCaption(12, 0, "no masters", 30.6, false, "", {}),
              "Stack of 12 frames \u00B7 no masters \u00B7 31 s \u00B7 temporary");
    EXPECT_EQ(StackCaption(1, 1, "dark applied", 2, true, "M_31_all_stack.fits", {}),
              "Stack of 1 frame (all frames) \u00B7 dark applied \u00B7 2 s \u00B7 saved as Stacks/M_31_all_stack.fits");
    EXPECT_EQ(StackCaption(3, 3, "no masters", 0.4, false, "", {"a.fits (too few stars)", "b.fits (no match)"}),
              "Stack of 3 frames (chosen frames) \u00B7 no masters \u00B7 0 s \u00B7 temporary\x1F"
              "a.fits (too few stars)\nb.fits (no match)");
    EXPECT_EQ(StackedStatus(1, 9.5, false, ""), "Stacked 1 frames in 10 s (temporary).");
    EXPECT_EQ(StackedStatus(20, 61, true, "/d/Stacks"), "Stacked 20 frames in 61 s - saved in /d/Stacks.");
}

TEST(StackRunRulesTest, NearSearchLooksThreeLevelsUpAndOnlyOnce) {
    Scratch dir;
    // root/Flats, root/night/Darks, root/night/lights (the lights), root/night/lights/calib
    for (const char* f : {"Flats", "Other", "night/Darks", "night/lights/calib", "night/lights/sub"})
        fs::create_directories(dir / f);
    fs::create_directories(dir.Path().parent_path() / "never");
    const std::string lights = (dir / "night/lights").string();
    const auto folders = NearSearchFolders({lights}, {(dir / "Other").string(), (dir / "gone").string()});
    const std::vector<SearchFolder> expected = {
        {lights, false},
        {(dir / "night/lights/calib").string(), true},
        {(dir / "night/Darks").string(), true},
        {(dir / "Flats").string(), true},
        {(dir / "Other").string(), true},
    };
    EXPECT_EQ(folders, expected);

    // A calibration-named lights folder is never searched as deep.
    fs::create_directories(dir / "night/darkskies");
    const auto named = NearSearchFolders({(dir / "night/darkskies").string()}, {});
    EXPECT_EQ(std::count(named.begin(), named.end(), SearchFolder{(dir / "night/darkskies").string(), true}), 0);

    SearchedFolders searched;
    EXPECT_TRUE(searched.TryAdd({lights, false}));
    EXPECT_TRUE(searched.TryAdd({lights, true}));  // another mode
    EXPECT_FALSE(searched.TryAdd({lights, false}));
    EXPECT_FALSE(searched.TryAdd({lights, true}));

    EXPECT_TRUE(IsCalibrationName("MasterFlat_Ha"));
    EXPECT_TRUE(IsCalibrationName("OFFSET"));
    EXPECT_FALSE(IsCalibrationName("lights"));
}

// ---------------------------------------------------------------------------------------------
// Drawn controls

TEST(StackControlsTest, DriftPlotLabelsAndSquare) {
    const auto point = [](double x, double y, double r) {
        return QVariantMap{{QStringLiteral("X"), x}, {QStringLiteral("Y"), y}, {QStringLiteral("Rotation"), r}};
    };
    EXPECT_EQ(DriftPlot::Side(200, 100), 86);
    EXPECT_EQ(DriftPlot::Side(39, 100), 0);
    EXPECT_EQ(DriftPlot::Label({point(0, 0, 0)}, -1), QStringLiteral("\u00B12 px"));
    EXPECT_EQ(DriftPlot::Label({point(3, 4, 0)}, 0), QStringLiteral("5.0 px \u00B7 0.00\u00B0"));
    EXPECT_EQ(DriftPlot::Label({point(3, 4, 0.25)}, 0), QStringLiteral("5.0 px \u00B7 +0.25\u00B0"));
    EXPECT_EQ(DriftPlot::Label({point(3, 4, -0.5)}, 0), QStringLiteral("5.0 px \u00B7 -0.50\u00B0"));
    // Beyond the last point: the last one.
    EXPECT_EQ(DriftPlot::Label({point(0, 0, 0), point(6, 8, 0)}, 9), QStringLiteral("10.0 px \u00B7 0.00\u00B0"));
    EXPECT_EQ(DriftPlot::Label({point(-7.4, 1, 0)}, -1), QStringLiteral("\u00B17 px"));

    DriftPlot plot;
    plot.setSize(QSizeF(200, 100));
    plot.SetPoints({point(0, 0, 0), point(2, -1, 0.1)});
    plot.SetCurrent(1);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    plot.paint(&painter);
    painter.end();
    // The square's frame runs at x = 100 - 43 = 57 down to y = 86; nothing is drawn right of it.
    const auto lit = [&](int x, int y) { return image.pixel(x, y) != qRgb(0, 0, 0); };
    EXPECT_TRUE(lit(57, 43));
    EXPECT_TRUE(lit(100, 43));     // the reference ring's centre line
    EXPECT_FALSE(lit(150, 43));
    EXPECT_FALSE(lit(190, 10));

    DriftPlot narrow;
    narrow.setSize(QSizeF(39, 100));
    narrow.SetPoints({point(1, 1, 0)});
    QImage blank(39, 100, QImage::Format_ARGB32);
    blank.fill(Qt::black);
    QPainter p2(&blank);
    narrow.paint(&p2);
    p2.end();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 39; ++x) ASSERT_EQ(blank.pixel(x, y), qRgb(0, 0, 0));
}

TEST(StackControlsTest, CropMarkerOutlinesTheRectangle) {
    CropMarker marker;
    marker.setSize(QSizeF(120, 100));
    const auto paint = [&] {
        QImage image(120, 100, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        marker.paint(&painter);
        return image;
    };
    const auto amber = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 150 && qBlue(c) < 150; };
    // Nothing without a rectangle, and nothing before the picture's size is known.
    marker.SetView(1, 0, 0);
    EXPECT_EQ(marker.Redraws(), 0);
    marker.SetRect(QRectF(QPointF(0.25, 0.25), QPointF(0.75, 0.75)));
    EXPECT_FALSE(amber(paint().pixel(50, 50)));
    marker.SetBitmap(100, 80);
    marker.SetView(1, 10, 10);
    const QImage image = paint();
    // The outline from (35, 30) to (85, 70); its inside stays dark.
    EXPECT_TRUE(amber(image.pixel(35, 50)));
    EXPECT_TRUE(amber(image.pixel(60, 30)));
    EXPECT_TRUE(amber(image.pixel(85, 50)));
    EXPECT_FALSE(amber(image.pixel(60, 50)));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
}

TEST(BuildUpTextsTest, StepTexts) {
    BuildUpStep first;
    first.Added = 1;
    first.Total = 5;
    first.Stars = 100;
    first.SingleNoise = 10;
    first.Noise = 10;
    const BuildUpTexts one = BuildUpTextsOf(first, first, 0);
    EXPECT_EQ(one.StarsGain, "stars");
    EXPECT_EQ(one.StackLabel, "1 frame");
    EXPECT_EQ(one.Cleaner, "1.0\u00D7");
    EXPECT_EQ(one.Exposure, "-");

    BuildUpStep later = first;
    later.Added = 4;
    later.Stars = 130;
    later.Noise = 0;  // divided by 1e-9
    later.Exposure = 89.6;
    const BuildUpTexts four = BuildUpTextsOf(later, first, 3);
    EXPECT_EQ(four.StarsGain, "stars  \u00B7  +30%");
    EXPECT_EQ(four.StackLabel, "4 frames");
    EXPECT_EQ(four.Cleaner, "10000000000.0\u00D7");
    EXPECT_EQ(four.Exposure, "90 s");

    later.Stars = 90;
    EXPECT_EQ(BuildUpTextsOf(later, first, 3).StarsGain, "stars  \u00B7  -10%");
    later.Stars = -1;
    EXPECT_EQ(BuildUpTextsOf(later, first, 3).Stars, "-");
    EXPECT_EQ(BuildUpTextsOf(later, first, 3).StarsGain, "stars");
    later.Final = true;
    later.Stars = 100;
    EXPECT_EQ(BuildUpTextsOf(later, first, 4).StackLabel, "stack of 4");
    EXPECT_EQ(BuildUpTextsOf(later, first, 4).StarsGain, "stars  \u00B7  0%");
}

// ---------------------------------------------------------------------------------------------
// Whole runs on the view model

std::vector<float> ReadFloats(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

bool WaitFor(const QFuture<void>& future, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

// The stacking view model alone, on a fake screening source and window, over the night's frames.
class StackRunTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    StackRunNight night;
    orvella::test::StackTruth& truth = night.Truth;
    std::shared_ptr<SessionGroup> session;

    void SetUp() override {
        cache = ScanCache::TryOpen((dir / "scans.db").string());
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        stacking.Session().SaveSettings = [] {};
        stacking.Session().UseGpu = false;
        night.Make(dir);
        session = SessionFor(truth.Frames, "M 31", "300");
        AppSettings::Current().ShowBuildUp = true;
        AppSettings::Current().KeepStacks = false;
    }

    std::shared_ptr<SessionGroup> SessionFor(const std::vector<fs::path>& frames, const QString& target,
                                             const std::string& exposure) {
        return night.SessionFor(frames, target, exposure);
    }

    StackDialogViewModel& Dialog() { return *stacking.StackDialog(); }
    QString Status() const { return fake.Window->Status; }
    // The dialog opens on a selected frame of the session, as the rail selects one before it.
    void OpenStackDialog(int set, const std::shared_ptr<SessionGroup>& s) {
        fake.Screening.Selected = s->Frames.front();
        stacking.OpenStackDialog(set, s);
    }
};

TEST_F(StackRunTest, StacksTheGoodFramesWithProgressBuildUpStoredEntryAndHeader) {
    OpenStackDialog(StackSets::kGood, session);
    StackDialogViewModel& d = Dialog();
    ASSERT_TRUE(d.StackVisible());
    ASSERT_EQ(d.StackFrameCount(), 6);
    std::vector<double> progress;
    QObject::connect(&d, &StackDialogViewModel::StackProgressChanged, [&] {
        if (progress.empty() || progress.back() != d.StackProgress()) progress.push_back(d.StackProgress());
    });
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));

    EXPECT_EQ(d.StackProblem().toStdString(), "") << Status().toStdString();
    EXPECT_FALSE(d.IsStacking());
    EXPECT_TRUE(d.HasStack());
    EXPECT_FALSE(d.StackPicture().isNull());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(d.PassText().isEmpty());  // the end steps clear the pass line

    // One step per used frame and the final one.
    const auto& steps = stacking.Session().Display.Steps();
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_TRUE(steps.back().Final);
    EXPECT_FALSE(steps.front().Final);
    EXPECT_EQ(d.BuildUpCount(), 7);
    EXPECT_EQ(d.BuildUpIndex(), 7);
    EXPECT_EQ(d.BuildUpStackLabel(), QStringLiteral("stack of 6"));
    EXPECT_EQ(d.BuildUpDrift().size(), 6);

    // The stored entry, read with the sqlite3 command-line tool.
    const std::string key = StackKeyOf(*session, StackSets::kGood);
    const auto entry = stacking.Stacks()->Find(key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Frames, 6);
    EXPECT_FALSE(entry->Kept);
    EXPECT_TRUE(fs::exists(entry->Path));
    EXPECT_FALSE(fs::exists(entry->Path + ".part"));
    EXPECT_EQ(entry->Caption.rfind("Stack of 6 frames \u00B7 no masters \u00B7 ", 0), 0u) << entry->Caption;
    const std::string sql = "sqlite3 '" + (dir / "scans.db").string() + "' \"select count(*) from stacks\"";
    FILE* pipe = ::popen(sql.c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[64] = {};
    ASSERT_TRUE(std::fgets(buffer, sizeof buffer, pipe));
    ::pclose(pipe);
    EXPECT_EQ(std::string(buffer), "1\n");
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Stacked 6 frames in ")));
    EXPECT_TRUE(Status().endsWith(QStringLiteral(" (temporary).")));
    EXPECT_TRUE(stacking.StackShown());

    // The header as astropy reads it, and the picture against the truth.
    const AstropyCards cards = ReadWithAstropy(entry->Path);
    EXPECT_EQ(cards.Cards.at("NCOMBINE").second, "6");
    EXPECT_DOUBLE_EQ(std::stod(cards.Cards.at("EXPTIME").second), 1800.0);
    const std::vector<float> stack = ReadFloats(entry->Path + ".bin");
    ASSERT_EQ(stack.size(), truth.Image[0].size());
    const int m = truth.Margin();
    double worst = 0;
    for (int y = m; y < truth.Height - m; ++y)
        for (int x = m; x < truth.Width - m; ++x) {
            const size_t i = size_t(y) * size_t(truth.Width) + size_t(x);
            worst = std::max(worst, std::fabs(double(stack[i]) - truth.Image[0][i]));
        }
    EXPECT_LT(worst, 4 * truth.Sigma);

    // The finished stack's noise figure: the stored file's noise as astropy measures it over the
    // nine windows, against the reference frame's own noise.
    const std::string oracle = "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" +
                               ORVELLA_FIXTURES_DIR + "/build_up_noise_oracle.py' '" + entry->Path + "' 2>&1";
    FILE* measure = ::popen(oracle.c_str(), "r");
    ASSERT_TRUE(measure);
    std::string measured;
    while (std::fgets(buffer, sizeof buffer, measure)) measured += buffer;
    ASSERT_EQ(::pclose(measure), 0) << measured;
    std::smatch noiseLine;
    ASSERT_TRUE(std::regex_search(measured, noiseLine, std::regex("noise ([0-9.eE+-]+)"))) << measured;
    const double stackNoise = std::stod(noiseLine[1].str());
    std::smatch tip;
    const std::string tipText = d.BuildUpCleanerTip().toStdString();
    ASSERT_TRUE(std::regex_search(tipText, tip, std::regex("^Noise ([0-9.]+) ADU, against ([0-9.]+) in one frame")))
        << tipText;
    EXPECT_NEAR(std::stod(tip[1].str()), stackNoise, 0.051) << measured;
    EXPECT_NEAR(std::stod(tip[2].str()), steps.back().SingleNoise, 0.051);
    const double shownRatio = std::stod(d.BuildUpCleaner().toStdString());
    EXPECT_NEAR(shownRatio, steps.back().SingleNoise / stackNoise, 0.051);

    // Stepping back after the run shows the first step.
    d.SetBuildUpIndex(1);
    EXPECT_EQ(d.BuildUpStackLabel(), QStringLiteral("1 frame"));
}

TEST_F(StackRunTest, CancelInTheSecondPassLeavesNoFileNoEntry) {
    OpenStackDialog(StackSets::kGood, session);
    StackDialogViewModel& d = Dialog();
    QObject::connect(&d, &StackDialogViewModel::StackPhaseChanged, [&] {
        if (d.StackPhase().startsWith(QStringLiteral("Rejecting"))) stacking.CancelStack();
    });
    // After each report the worker waits until the UI thread has shown it, so a loaded machine
    // cannot end the second pass before the Cancel its first report asks for.
    stacking.Session().AfterProgress = [] {
        const auto shown = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [shown] { *shown = true; }, Qt::QueuedConnection);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*shown && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    stacking.Session().AfterProgress = nullptr;
    EXPECT_EQ(d.StackProblem().toStdString(), "Cancelled.");
    EXPECT_FALSE(d.IsStacking());
    EXPECT_TRUE(d.StackVisible());
    EXPECT_FALSE(stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood)));
    for (const auto& file : fs::recursive_directory_iterator(dir.Path()))
        EXPECT_NE(file.path().extension(), ".part") << file.path();
    EXPECT_TRUE(stacking.Session().Display.Steps().empty());
}

// The engines a run can take: the processor always; the accelerator through PoCL's processor
// device, in the builds that run the OpenCL kernels (PoCL is not sanitizer-clean).
std::vector<bool> Engines() {
    std::vector<bool> engines{false};
#ifdef ORVELLA_GPU_KERNEL_TESTS
    // As the program installs it at start, on PoCL's processor device.
    static engine::gpu::GpuDeviceContext* pocl = [] {
        auto* context = new engine::gpu::GpuDeviceContext(engine::gpu::GpuContextOptions{std::nullopt, true});
        if (context->IsProcessor()) return static_cast<engine::gpu::GpuDeviceContext*>(nullptr);
        engine::gpu::InstallGpuHandOff(context);
        return context;
    }();
    if (pocl && engine::stacking::FrameStacker::HasHardwareGpu()) engines.push_back(true);
#endif
    return engines;
}

// Nothing half-made is left by a run: no part file beside the frames or the stacks, and no
// scratch folder of a run in the temporary folder.
std::vector<std::string> LeftBehind(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& file : fs::recursive_directory_iterator(folder))
        if (file.path().extension() == ".part") found.push_back(file.path().string());
    for (const auto& file : fs::directory_iterator(TemporaryFolder::Current()))
        if (file.path().filename().string().starts_with("Halvora-stack-")) found.push_back(file.path().string());
    return found;
}

// On either engine: a Cancel part-way through, a frame that has gone from the disk, and the same
// run again, each ending with its own sentence and nothing busy or half-made left.
TEST_F(StackRunTest, ACancelOrAGoneFrameEndsTheRunOnEitherEngineAndTheRunWorksAgain) {
    for (const bool gpu : Engines()) {
        SCOPED_TRACE(gpu ? "accelerator" : "processor");
        stacking.Session().UseGpu = gpu;
        if (const auto before = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood))) {
            stacking.Stacks()->Remove(before->Key);
            fs::remove(before->Path);
        }
        OpenStackDialog(StackSets::kGood, session);
        StackDialogViewModel& d = Dialog();
        // Cancelled as soon as the first progress is shown; each report waits until it is.
        bool asked = false;
        const auto cancelling = QObject::connect(&d, &StackDialogViewModel::StackProgressChanged, [&] {
            if (d.IsStacking() && d.StackProgress() > 0 && !asked) {
                asked = true;
                stacking.CancelStack();
            }
        });
        stacking.Session().AfterProgress = [] {
            const auto shown = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [shown] { *shown = true; }, Qt::QueuedConnection);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*shown && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        QObject::disconnect(cancelling);
        stacking.Session().AfterProgress = nullptr;
        EXPECT_TRUE(asked);
        EXPECT_EQ(d.StackProblem().toStdString(), "Cancelled.");
        EXPECT_FALSE(d.IsStacking());
        EXPECT_FALSE(stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood)));
        EXPECT_EQ(LeftBehind(dir.Path()), std::vector<std::string>{});

        // A frame moved away after it was listed: the run goes on without it and says so.
        const fs::path away = truth.Frames[3].string() + ".away";
        fs::rename(truth.Frames[3], away);
        OpenStackDialog(StackSets::kGood, session);
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        fs::rename(away, truth.Frames[3]);
        EXPECT_FALSE(d.IsStacking());
        EXPECT_EQ(d.StackProblem().indexOf(QStringLiteral("Exception")), -1) << d.StackProblem().toStdString();
        const auto without = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
        ASSERT_TRUE(without) << d.StackProblem().toStdString() << " / " << Status().toStdString();
        EXPECT_EQ(without->Frames, 5);
        EXPECT_EQ(LeftBehind(dir.Path()), std::vector<std::string>{});

        // Again, with every frame there: all six are stacked.
        OpenStackDialog(StackSets::kGood, session);
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        EXPECT_EQ(d.StackProblem().toStdString(), "") << Status().toStdString();
        const auto again = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Frames, 6);
        EXPECT_TRUE(Status().startsWith(QStringLiteral("Stacked 6 frames in "))) << Status().toStdString();
        EXPECT_FALSE(Status().contains(QStringLiteral("Exception")));
    }
}

// The stacks' folder on a full disk: the run ends with a sentence that names the file it could
// not write, stores no entry and leaves no part file; once there is room the same run stores its
// stack. A store that cannot take the entry ends the run the same way: a stack nothing names is
// no stack made.
TEST_F(StackRunTest, AFullDiskEndsTheRunOnEitherEngineAndTheRunWorksOnceThereIsRoom) {
    switch (orvella::testsupport::RerunWithMounts(
        {{"disk", MountKind::SmallDisk, 1024 * 1024}, {"scratch", MountKind::SmallDisk, 256 * 1024 * 1024}})) {
        case OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case OwnMounts::RanInChild: return;
        case OwnMounts::Here: break;
    }
    // The stacks' folder lies on the small disk; the store and the temporary folder have room, as
    // the temporary folder does for most users.
    const fs::path disk = orvella::testsupport::MountedFolder("disk"), scratch = orvella::testsupport::MountedFolder("scratch");
    ASSERT_EQ(TemporaryFolder::Apply(scratch.string()), std::nullopt);
    fs::create_directories(disk / "stacks");
    fs::remove_all(dir / "stacks");
    fs::create_directory_symlink(disk / "stacks", dir / "stacks");
    StackDialogViewModel& d = Dialog();
    for (const bool gpu : Engines()) {
        SCOPED_TRACE(gpu ? "accelerator" : "processor");
        stacking.Session().UseGpu = gpu;
        if (const auto before = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood))) {
            stacking.Stacks()->Remove(before->Key);
            fs::remove(before->Path);
        }
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        fake.Window->Status.clear();
        OpenStackDialog(StackSets::kGood, session);
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        EXPECT_FALSE(d.IsStacking());
        EXPECT_TRUE(d.StackVisible());
        // The file the run could not write is named; it is not in the temporary folder, so that
        // folder is not blamed.
        const std::string wanted = "Could not write " + (dir / "stacks").string() + "/";
        EXPECT_TRUE(d.StackProblem().toStdString().starts_with(wanted)) << d.StackProblem().toStdString();
        EXPECT_TRUE(d.StackProblem().endsWith(QStringLiteral(".fits (No space left on device)."))) << d.StackProblem().toStdString();
        EXPECT_EQ(Status().toStdString(), "");
        EXPECT_FALSE(stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood)));
        EXPECT_EQ(LeftBehind(disk), std::vector<std::string>{});

        fs::remove(disk / "filler");
        OpenStackDialog(StackSets::kGood, session);
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        EXPECT_EQ(d.StackProblem().toStdString(), "") << Status().toStdString();
        const auto entry = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(fs::exists(entry->Path));
        EXPECT_TRUE(Status().startsWith(QStringLiteral("Stacked 6 frames in "))) << Status().toStdString();
    }
    // A store that refuses the entry (here a trigger set from outside): the stack file is whole,
    // yet the run says it could not be stored, and nothing claims a stack was made.
    const std::string refuse =
        "sqlite3 '" + (dir / "scans.db").string() +
        "' \"create trigger refuse_insert before insert on stacks begin select raise(abort, 'the disk of the store is full'); end;"
        " create trigger refuse_update before update on stacks begin select raise(abort, 'the disk of the store is full'); end;\"";
    ASSERT_EQ(std::system(refuse.c_str()), 0);
    stacking.Session().UseGpu = false;
    fake.Window->Status.clear();
    OpenStackDialog(StackSets::kGood, session);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    EXPECT_FALSE(d.IsStacking());
    EXPECT_TRUE(d.StackVisible());
    EXPECT_EQ(d.StackProblem().toStdString(), "The stack was made but could not be stored: the disk of the store is full.");
    EXPECT_EQ(Status().toStdString(), "");
}

TEST_F(StackRunTest, RefusalsLeaveEverythingAsItWas) {
    stacking.Session().AvailableMemory = [] { return int64_t(1) << 30; };
    truth.Width = 6000;
    auto big = SessionFor(truth.Frames, "M 31", "300");
    for (const auto& row : big->Frames) {
        const_cast<FrameResult&>(row->Result()).Width = 6000;
        const_cast<FrameResult&>(row->Result()).Height = 4000;
    }
    OpenStackDialog(StackSets::kGood, big);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    EXPECT_EQ(Dialog().StackProblem().toStdString(),
              "Stacking 6000x4000 frames needs about 1.1 GB of free memory; this machine has 1.0 GB.");
    EXPECT_FALSE(Dialog().IsStacking());
    EXPECT_FALSE(stacking.Stacks()->Find(StackKeyOf(*big, StackSets::kGood)));

    // One frame: nothing happens at all.
    auto one = SessionFor({truth.Frames[0]}, "M 33", "300");
    OpenStackDialog(StackSets::kGood, one);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    EXPECT_EQ(Dialog().StackProblem().toStdString(), "");
}

TEST_F(StackRunTest, TwoSessionsDifferingOnlyInExposureKeepTwoFiles) {
    AppSettings::Current().KeepStacks = true;
    AppSettings::Current().ShowBuildUp = false;
    auto other = SessionFor(truth.Frames, "M 31", "120");
    std::vector<std::string> paths;
    for (const auto& s : {session, other}) {
        OpenStackDialog(StackSets::kGood, s);
        ASSERT_TRUE(Dialog().StackKeep());
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        ASSERT_EQ(Dialog().StackProblem().toStdString(), "");
        const auto entry = stacking.Stacks()->Find(StackKeyOf(*s, StackSets::kGood));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->Kept);
        paths.push_back(entry->Path);
    }
    AppSettings::Current().KeepStacks = false;
    AppSettings::Current().ShowBuildUp = true;
    EXPECT_EQ(fs::path(paths[0]).filename(), "M_31_L_2024-01-05_stack.fits");
    EXPECT_EQ(fs::path(paths[1]).filename(), "M_31_L_2024-01-05_stack_2.fits");
    EXPECT_EQ(fs::path(paths[0]).parent_path(), dir / "night/Stacks");
    EXPECT_TRUE(fs::exists(paths[0]));
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_TRUE(Status().endsWith(QStringLiteral(" - saved in ") + QString::fromStdString((dir / "night/Stacks").string()) +
                                     QStringLiteral(".")));
}

TEST(StackSetsTest, EverySetHasAStatsTitleBarLabelAndItsOwnAccent) {
    std::set<uint32_t> accents;
    for (int set = 0; set < StackSets::kCount; ++set) {
        const StackSet& s = StackSets::Of(set);
        ASSERT_TRUE(s.StatsTitle && s.BarLabel) << set;
        accents.insert(s.Accent);
    }
    EXPECT_EQ(accents.size(), size_t(StackSets::kCount));
    EXPECT_STREQ(StackSets::Of(StackSets::kMatched).StatsTitle, "MATCHED FRAMES");
    EXPECT_STREQ(StackSets::Of(StackSets::kMatched).BarLabel, "Matched");
    EXPECT_STREQ(StackSets::Of(StackSets::kAll).StatsTitle, "ALL FRAMES");
    EXPECT_STREQ(StackSets::Of(9).BarLabel, "Matched");  // clamped, never read past the table
    EXPECT_STREQ(StackSets::Of(-1).BarLabel, "Good");
}

// One click stacks the good frames and then all of them, without the build-up and without
// touching the saved build-up choice, and shows them to compare; asked again, it stacks nothing.
TEST_F(StackRunTest, GoodAndAllStacksBothSetsThenShowsThemToCompare) {
    FrameRow::Judged bad;
    bad.Verdict = "bad";
    session->Frames[5]->SetVerdicts(bad);
    // The window selects the session's first frame to stack it, and the dialog hears of it.
    fake.Window->SelectSession = [this](const std::shared_ptr<SessionGroup>& s) {
        fake.Screening.Select(s->Frames.front());
        emit stacking.SelectionOrScanChanged();
        return true;
    };
    StackDialogViewModel& d = Dialog();
    bool buildUpSeen = false, ran = false;
    const auto look = [&] {
        buildUpSeen = buildUpSeen || d.BuildUpVisible();
        ran = ran || d.IsStacking();
    };
    QObject::connect(&d, &StackDialogViewModel::BuildUpVisibleChanged, look);
    QObject::connect(&d, &StackDialogViewModel::IsStackingChanged, look);
    ASSERT_TRUE(WaitFor(stacking.StackGoodAndAllAsync(session).Future));
    EXPECT_EQ(d.StackProblem().toStdString(), "");
    const auto good = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
    const auto all = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kAll));
    ASSERT_TRUE(good && all);
    EXPECT_EQ(good->Frames, 5);
    EXPECT_EQ(all->Frames, 6);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(buildUpSeen);
    EXPECT_TRUE(stacking.StackBuildUp());
    EXPECT_TRUE(AppSettings::Current().ShowBuildUp);
    EXPECT_TRUE(stacking.StackShown());
    EXPECT_TRUE(stacking.CanCompareStacks());
    QElapsedTimer timer;
    timer.start();
    while ((d.StackStatsBusy() || d.StackBarGroups().isEmpty()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(d.StackBarGroups().isEmpty());
    EXPECT_EQ(d.StackBarGroups().front().toMap().value("Bars").toList().size(), 2);

    ran = false;
    ASSERT_TRUE(WaitFor(stacking.StackGoodAndAllAsync(session).Future));
    EXPECT_FALSE(ran);
    EXPECT_EQ(stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood))->Path, good->Path);
}

// The plain dialog and build-up panel through real QML: a click on Stack, pictures during and after.
int Colours(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST_F(StackRunTest, StackButtonRunsAndThePanelShowsTheBuildUpWithoutWarnings) {
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    WarningCounter warnings;
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Orvella.Stacking\nimport Orvella.ViewModels\n"
                          "Item {\n id: root\n required property StackingViewModel stacking\n"
                          " BuildUpPanel { anchors.fill: parent; stacking: root.stacking }\n"
                          " PlainStackDialog { stacking: root.stacking }\n}\n",
                          QUrl(QStringLiteral("qrc:/stack-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(1100, 760);
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("stacking"), QVariant::fromValue(&stacking)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(1100, 760));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto find = [&](const QString& name) {
            QObject* found = FindByName(root.get(), name);
            return found ? found : FindByName(window.contentItem(), name);
        };

        OpenStackDialog(StackSets::kGood, session);
        QObject* popup = find(QStringLiteral("stackDialog"));
        ASSERT_TRUE(popup);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
        QObject* run = find(QStringLiteral("stackRunButton"));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->property("text").toString(), QStringLiteral("Stack 6 frames"));
        EXPECT_EQ(find(QStringLiteral("stackSummary"))->property("text").toString(),
                  Dialog().StackSummary());
        Click(&window, run);

        // During the run: the first step is on screen. Its picture is drawn off the UI thread, so
        // the wait is for the picture, not only for the step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog().BuildUpCount() >= 1 && !Dialog().HeroDisplay().isNull(); },
                                    60000));
        QTest::qWait(50);
        const QRect picture(100, 100, 500, 500);  // inside the big picture, left of the side column
        const QImage during = window.grabWindow();
        EXPECT_GT(Colours(during, picture), 20);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !Dialog().IsStacking(); }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
        QTest::qWait(100);
        EXPECT_EQ(Dialog().StackProblem().toStdString(), "");
        EXPECT_FALSE(popup->property("visible").toBool());
        auto* hero = find(QStringLiteral("buildUpPicture"));
        ASSERT_TRUE(hero);
        EXPECT_TRUE(hero->property("hasImage").toBool());
        const QImage after = window.grabWindow();
        EXPECT_GT(Colours(after, picture), 20);
        EXPECT_EQ(find(QStringLiteral("buildUpText"))->property("text").toString().toStdString(),
                  Dialog().BuildUpText().toStdString());

        // Back to the frames.
        Click(&window, find(QStringLiteral("buildUpCloseButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("buildUpPanel"))->property("visible").toBool(); }, 3000));
        EXPECT_FALSE(stacking.StackShown());
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(StackRunTest, StatisticsAndBarsOfTheSessionsStacks) {
    AppSettings::Current().ShowBuildUp = false;
    StackDialogViewModel& d = Dialog();
    OpenStackDialog(StackSets::kAll, session);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    ASSERT_TRUE(stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kAll))) << d.StackProblem().toStdString();
    QElapsedTimer timer;
    timer.start();
    while ((d.StackStatsBusy() || d.StackStats().isEmpty()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Only the all-frames stack: no reference, no bars.
    EXPECT_EQ(d.StackStatsTitle().toStdString(), "ALL FRAMES");
    EXPECT_EQ(d.StackStatsNote().toStdString(), "No stack of the good frames to compare with: stack them too.");
    EXPECT_TRUE(d.StackBarGroups().isEmpty());
    ASSERT_FALSE(d.StackStats().isEmpty());
    for (const QVariant& row : d.StackStats()) {
        EXPECT_FALSE(row.toMap().value("Name").toString().isEmpty());
        EXPECT_TRUE(row.toMap().value("Change").toString().isEmpty());  // nothing to compare with
    }

    OpenStackDialog(StackSets::kGood, session);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    timer.restart();
    while ((d.StackStatsBusy() || d.StackBarGroups().isEmpty()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(d.StackStatsTitle().toStdString(), "GOOD FRAMES");
    EXPECT_EQ(d.StackStatsNote().toStdString(), "The good stack is the reference the others are compared with.");
    const QVariantList groups = d.StackBarGroups();
    ASSERT_GE(groups.size(), 4);
    EXPECT_EQ(groups.front().toMap().value("Name").toString().toStdString(), "Stars found");
    EXPECT_EQ(groups.back().toMap().value("Name").toString().toStdString(), "Star SNR");
    for (const QVariant& group : groups) {
        const QVariantList bars = group.toMap().value("Bars").toList();
        ASSERT_EQ(bars.size(), 2);
        EXPECT_EQ(bars[0].toMap().value("Label").toString().toStdString(), "Good");
        EXPECT_EQ(bars[1].toMap().value("Label").toString().toStdString(), "All");
        EXPECT_NE(bars[0].toMap().value("Brush").value<QColor>(), bars[1].toMap().value("Brush").value<QColor>());
    }

    // A refresh overtaken by a newer one changes nothing on screen.
    stacking.RefreshStackStatsAsync();
    stacking.ShowFrame();
    QFuture<void> latest = stacking.RefreshStackStatsAsync().Future;
    ASSERT_TRUE(WaitFor(latest));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(d.StackStats().isEmpty());
    EXPECT_TRUE(d.StackBarGroups().isEmpty());
    EXPECT_TRUE(d.StackStatsTitle().isEmpty());
}

TEST_F(StackRunTest, MovingTheFocusAfterTheRunRemakesEveryCloseUp) {
    AppSettings::Current().ShowBuildUp = true;
    // Frames larger than a close-up (360 x 240), so that it can move.
    truth = orvella::test::StackTruth::Make(
        "--count 4 --width 480 --height 320 --stars 40 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    fs::create_directories(dir / "wide");
    for (auto& frame : truth.Frames) {
        fs::copy_file(frame, dir / "wide" / frame.filename());
        frame = dir / "wide" / frame.filename();
    }
    session = SessionFor(truth.Frames, "M 51", "300");
    StackDialogViewModel& d = Dialog();
    OpenStackDialog(StackSets::kGood, session);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    const auto entry = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
    ASSERT_TRUE(entry) << d.StackProblem().toStdString();
    const auto& steps = stacking.Session().Display.Steps();
    ASSERT_EQ(steps.size(), 5u);
    const int w = steps.back().CropWidth, h = steps.back().CropHeight;
    ASSERT_GT(w, 0);

    // A focus that leaves every close-up where it is re-shows without re-stacking.
    bool remade = false;
    QObject::connect(&d, &StackDialogViewModel::IsRemakingCropChanged, [&] { remade |= d.IsRemakingCrop(); });
    const auto pump = [](const std::function<bool()>& done) {
        QElapsedTimer wait;
        wait.start();
        while (!done() && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // The finished stack is on screen first: no drawing of the run is still on its way.
    pump([&] { return !d.StackPicture().isNull() && d.HeroDisplay() == d.StackPicture(); });
    ASSERT_EQ(d.HeroDisplay(), d.StackPicture());
    int redrawn = 0;
    const QMetaObject::Connection drawing =
        QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, [&] { ++redrawn; });
    ASSERT_TRUE(WaitFor(stacking.RemakeCropsAsync().Future));
    EXPECT_FALSE(remade);
    pump([&] { return redrawn > 0; });
    EXPECT_GT(redrawn, 0) << "the shown step was not drawn again";
    QObject::disconnect(drawing);

    // Two moves in a row: the first re-making is cancelled, the second one places every crop.
    stacking.SetBuildUpFocus(0.05, 0.05);
    stacking.SetBuildUpFocus(0.95, 0.95);
    QElapsedTimer timer;
    timer.start();
    while ((d.IsRemakingCrop() || !stacking.CropsAtFocus()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(remade);
    EXPECT_FALSE(d.IsRemakingCrop());
    const int x = steps.back().CropX, y = steps.back().CropY;
    EXPECT_EQ(x, std::max(0, truth.Width - w));
    EXPECT_EQ(y, std::max(0, truth.Height - h));
    for (const auto& step : steps) {
        EXPECT_EQ(step.CropX, x);
        EXPECT_EQ(step.CropY, y);
        EXPECT_EQ(step.Crop.size(), size_t(w) * size_t(h));
    }

    // The final close-up holds a quarter of the stack file's pixels (astropy reads it; the file
    // stores rows bottom-up).
    ReadWithAstropy(entry->Path);
    const std::vector<float> stack = ReadFloats(entry->Path + ".bin");
    ASSERT_EQ(stack.size(), size_t(truth.Width) * size_t(truth.Height));
    double worst = 0;
    for (int j = 0; j < h; ++j)
        for (int t = 0; t < w; ++t) {
            const float value = stack[size_t(truth.Height - j - y - 1) * size_t(truth.Width) + size_t(x + t)];
            if (value == 0 || std::isnan(value)) continue;
            worst = std::max(worst, std::fabs(double(float(steps.back().Crop[size_t(j) * size_t(w) + size_t(t)])) -
                                              0.25 * value) / std::max(1.0, 0.25 * std::fabs(value)));
        }
    EXPECT_LT(worst, 1e-3);  // half-float precision

    // Re-makings that cannot finish. Each ends the re-making line, and the next move works.
    const auto settle = [&] {
        timer.restart();
        do QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (d.IsRemakingCrop() && timer.elapsed() < 60000);
        EXPECT_FALSE(d.IsRemakingCrop());
        EXPECT_NE(d.BuildUpText().toStdString(), "Re-making the detail for this area\u2026");
    };
    const QString stepLine = d.BuildUpText();
    const auto cropsAt = [&](int cx, int cy) {
        for (const auto& step : steps)
            if (step.CropX != cx || step.CropY != cy) return false;
        return true;
    };
    // A frame gone from the disk: the line says which, and every close-up stays where it was.
    const fs::path away = truth.Frames[1].string() + ".away";
    fs::rename(truth.Frames[1], away);
    stacking.SetBuildUpFocus(0.05, 0.05);
    settle();
    EXPECT_EQ(d.BuildUpText().toStdString(),
              "Could not re-make the detail: " + truth.Frames[1].filename().string() + " is not there any more: it was moved or deleted.");
    EXPECT_TRUE(cropsAt(x, y));
    EXPECT_FALSE(d.BuildUpCrop().isNull());
    // A colour camera's frame among mono ones fails in a way of its own: the shown step comes back.
    const std::string colour = "PYENV_VERSION=system '" + orvella::test::FixturePython() +
                               "' -c 'import sys, numpy; from astropy.io import fits; "
                               "h = fits.PrimaryHDU(numpy.full((320, 480), 1000, numpy.uint16)); "
                               "h.header[\"BAYERPAT\"] = \"RGGB\"; h.writeto(sys.argv[1])' '" +
                               truth.Frames[1].string() + "'";
    ASSERT_EQ(std::system(colour.c_str()), 0);
    stacking.SetBuildUpFocus(0.05, 0.05);
    settle();
    EXPECT_EQ(d.BuildUpText().toStdString(), stepLine.toStdString());
    EXPECT_TRUE(cropsAt(x, y));
    fs::remove(truth.Frames[1]);
    fs::rename(away, truth.Frames[1]);
    // The stack file deleted: the finished step keeps its close-up, every other step gets a new one.
    fs::rename(entry->Path, entry->Path + ".away");
    stacking.SetBuildUpFocus(0.05, 0.05);
    settle();
    EXPECT_EQ(d.BuildUpText().toStdString(), stepLine.toStdString());
    for (const auto& step : steps) {
        EXPECT_EQ(step.CropX, step.Final ? x : 0) << step.Added;
        EXPECT_EQ(step.CropY, step.Final ? y : 0) << step.Added;
    }
    fs::rename(entry->Path + ".away", entry->Path);
    // Again, with every file back: each close-up follows the focus.
    stacking.SetBuildUpFocus(0.95, 0.95);
    settle();
    EXPECT_TRUE(cropsAt(x, y));
    stacking.SetBuildUpFocus(0.05, 0.05);
    settle();
    EXPECT_TRUE(cropsAt(0, 0));
    EXPECT_EQ(d.BuildUpText().toStdString(), stepLine.toStdString());
}

// Close-ups re-made at the spot the run showed are the run's own, step by step: the frames go in
// again in the order they were stacked, so every partial stack shows the same frames.
TEST_F(StackRunTest, CloseUpsRemadeWhereTheRunShowedThemMatchTheRunStepByStep) {
    AppSettings::Current().ShowBuildUp = true;
    truth = orvella::test::StackTruth::Make(
        "--count 4 --width 480 --height 320 --stars 40 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    fs::create_directories(dir / "wide");
    for (auto& frame : truth.Frames) {
        fs::copy_file(frame, dir / "wide" / frame.filename());
        frame = dir / "wide" / frame.filename();
    }
    session = SessionFor(truth.Frames, "M 51", "300");
    // The sharpest frame, and so the reference, in the middle: the run stacks 2, 3, 1, 0.
    session->Frames[2]->Shared()->MedianFwhm = 1.5;
    StackDialogViewModel& d = Dialog();
    OpenStackDialog(StackSets::kGood, session);
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    const auto& steps = stacking.Session().Display.Steps();
    ASSERT_EQ(steps.size(), 5u);
    const std::vector<engine::stacking::BuildUpStep> shown(steps.begin(), steps.end());
    const auto settle = [&] {
        QElapsedTimer timer;
        timer.start();
        while ((d.IsRemakingCrop() || !stacking.CropsAtFocus()) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(d.IsRemakingCrop());
    };
    stacking.SetBuildUpFocus(0.05, 0.05);
    settle();
    ASSERT_NE(steps.front().CropX, shown.front().CropX);
    stacking.CropToMiddle();
    settle();
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        ASSERT_EQ(steps[k].CropX, shown[k].CropX);
        ASSERT_EQ(steps[k].CropY, shown[k].CropY);
        ASSERT_EQ(steps[k].Crop.size(), shown[k].Crop.size());
        double worst = 0;
        for (size_t i = 0; i < shown[k].Crop.size(); ++i) {
            const double was = float(shown[k].Crop[i]), now = float(steps[k].Crop[i]);
            worst = std::max(worst, std::fabs(now - was) / std::max(1.0, std::fabs(was)));
        }
        EXPECT_LT(worst, 2e-3);  // half-float precision
    }
}

// A finished stack is shown at most 2400 pixels wide, or whole when the display is at full
// resolution.
TEST_F(StackRunTest, TheFinishedStackIsShownAtMost2400WideUnlessTheDisplayIsAtFullResolution) {
    AppSettings::Current().ShowBuildUp = false;
    truth = orvella::test::StackTruth::Make(
        "--count 3 --width 4900 --height 120 --stars 60 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    fs::create_directories(dir / "wide");
    for (auto& frame : truth.Frames) {
        fs::copy_file(frame, dir / "wide" / frame.filename());
        frame = dir / "wide" / frame.filename();
    }
    struct Case {
        bool FullResolution;
        const char* Target;
    };
    for (const Case& c : {Case{false, "M 52"}, Case{true, "M 53"}}) {
        SCOPED_TRACE(c.Target);
        fake.Window->FullResolution = c.FullResolution;
        fake.Window->StoredPicture = {};
        session = SessionFor(truth.Frames, c.Target, "300");
        OpenStackDialog(StackSets::kGood, session);
        ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
        const auto entry = stacking.Stacks()->Find(StackKeyOf(*session, StackSets::kGood));
        ASSERT_TRUE(entry) << Dialog().StackProblem().toStdString();
        // The stack's own width, as astropy reads it from the file.
        const AstropyCards cards = ReadWithAstropy(entry->Path);
        ASSERT_TRUE(cards.Cards.count("NAXIS1"));
        const int stackWidth = std::stoi(cards.Cards.at("NAXIS1").second);
        ASSERT_EQ(stackWidth, truth.Width);
        const QSize shown = fake.Window->StoredPicture;
        ASSERT_GT(shown.width(), 0);
        if (c.FullResolution) EXPECT_EQ(shown.width(), stackWidth);
        else EXPECT_LE(shown.width(), 2400);
    }
}

// Rejected pixels and the one-frame close-up: the pass line and its tip while the second pass
// runs, the newest step drawn with its rejections, and after the run the finished stack tinted red
// where the accumulated map counts rejections, only while asked for.
TEST_F(StackRunTest, RejectedPixelsShowLiveAndOnTheFinishedStackWhenAsked) {
    // Frames with a satellite trail across the third; a lone rejected pixel is not worth a mark,
    // so the preview must bin them.
    const fs::path made = orvella::test::GeneratedFixtures(
        "stacking_run_frames.py", "--out {out} --count 6 --width 4900 --height 160 --stars 60 --trail-frame 2 --seed 3");
    std::vector<fs::path> frames;
    fs::create_directories(dir / "trail");
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::string("frame_0") + char('0' + i) + ".fits";
        fs::copy_file(made / name, dir / "trail" / name);
        frames.push_back(dir / "trail" / name);
    }
    truth.Width = 4900;  // wider than the 2400 px preview: its cells gather several pixels
    truth.Height = 160;
    session = SessionFor(frames, "M 45", "300");
    StackDialogViewModel& d = Dialog();
    OpenStackDialog(StackSets::kGood, session);
    ASSERT_TRUE(d.StackRejectOutliers());
    QStringList passes, tips;
    int livePictures = 0;
    const auto look = [&] {
        if (!d.BuildUpPass().isEmpty() && (passes.isEmpty() || passes.back() != d.BuildUpPass())) passes << d.BuildUpPass();
        if (!d.BuildUpPassTip().isEmpty()) tips << d.BuildUpPassTip();
        EXPECT_FALSE(d.IsStacking() && d.CanShowRejected());
    };
    for (const auto signal : {&StackDialogViewModel::BuildUpPassChanged, &StackDialogViewModel::BuildUpPassTipChanged,
                              &StackDialogViewModel::IsStackingChanged, &StackDialogViewModel::CanShowRejectedChanged})
        QObject::connect(&d, signal, look);
    // Each live picture is drawn on the pool and dropped when a newer step overtakes it, which on
    // a loaded machine can befall every one of them: after each rejection report the workers wait
    // until the window has drawn one.
    const auto liveDrawn = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, [&, liveDrawn] {
        livePictures += d.IsStacking() && stacking.Session().Display.RejectionMap() != nullptr;
        if (livePictures > 0) *liveDrawn = true;
    });
    stacking.Session().AfterRejection = [liveDrawn] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*liveDrawn && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(WaitFor(stacking.RunStackAsync().Future));
    stacking.Session().AfterRejection = nullptr;
    ASSERT_EQ(d.StackProblem().toStdString(), "");
    ASSERT_TRUE(stacking.Session().Display.RejectionMap());

    // While the second pass ran: its line with the share left out, the frame's own tip.
    const auto second = std::find_if(passes.begin(), passes.end(), [](const QString& p) {
        return p.startsWith(QStringLiteral("Second pass  \u00B7  ")) && p.contains(QStringLiteral(" % left out"));
    });
    EXPECT_NE(second, passes.end()) << passes.join(" | ").toStdString();
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_TRUE(tips.back().contains(QStringLiteral(" values left out ("))) << tips.back().toStdString();
    EXPECT_GT(livePictures, 0);
    // The end steps clear the line and the tip; the finished stack may be shown with rejections.
    EXPECT_TRUE(d.BuildUpPass().isEmpty());
    EXPECT_TRUE(d.BuildUpPassTip().isEmpty());
    EXPECT_TRUE(d.CanShowRejected());

    // Each change is drawn on the pool: the picture on screen is awaited, then looked at.
    const auto settle = [&](const std::function<bool()>& drawn) {
        QElapsedTimer timer;
        timer.start();
        while (!drawn() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle([&] { return !d.StackPicture().isNull() && d.HeroDisplay() == d.StackPicture(); });
    const QImage plain = d.HeroDisplay();
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain, d.StackPicture());  // the finished stack itself
    d.SetBuildUpShowRejected(true);
    settle([&] { return d.HeroDisplay() != plain; });
    const auto& last = stacking.Session().Display.Steps().back();
    const QImage tinted = d.HeroDisplay().convertToFormat(QImage::Format_ARGB32);
    // The final step's own picture, untinted.
    const QImage base = BgraImage(BuildUpStretch::RenderPreview(last, 0), last.Width, last.Height)
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tinted.size(), base.size());
    const std::vector<int32_t>& map = *stacking.Session().Display.RejectionMap();
    ASSERT_EQ(map.size(), size_t(last.Width) * size_t(last.Height));
    ASSERT_EQ(tinted.width(), last.Width);
    int rejected = 0, redder = 0, changedElsewhere = 0;
    for (int y = 0; y < last.Height; ++y)
        for (int x = 0; x < last.Width; ++x) {
            const QRgb a = base.pixel(x, y), b = tinted.pixel(x, y);
            if (map[size_t(y) * size_t(last.Width) + size_t(x)] > 0) {
                ++rejected;
                redder += qRed(b) > qGreen(b) && qRed(b) > qBlue(b);
            } else {
                changedElsewhere += a != b;
            }
        }
    EXPECT_GT(rejected, 0);
    EXPECT_EQ(redder, rejected);
    EXPECT_EQ(changedElsewhere, 0);
    d.SetBuildUpShowRejected(false);
    settle([&] { return d.HeroDisplay() == d.StackPicture(); });
    EXPECT_EQ(d.HeroDisplay(), d.StackPicture());

    // The one-frame close-up beside the stack's, for the wipe.
    EXPECT_FALSE(d.CropWipeVisible());
    d.SetBuildUpCompare(true);
    settle([&] { return d.CropWipeVisible() && !d.BuildUpSingleCrop().isNull(); });
    EXPECT_TRUE(d.CropWipeVisible());
    const auto& first = stacking.Session().Display.Steps().front();
    EXPECT_EQ(d.BuildUpSingleCrop().size(), QSize(first.CropWidth, first.CropHeight));
    EXPECT_NE(d.BuildUpSingleCrop(), d.BuildUpCrop());
    d.SetBuildUpCompare(false);
    settle([&] { return !d.CropWipeVisible(); });
    EXPECT_FALSE(d.CropWipeVisible());

    // A report arriving after the run changes nothing.
    const std::vector<int32_t> before = *stacking.Session().Display.RejectionMap();
    engine::stacking::BuildUpRejection late;
    late.Bin = 1;
    late.Map.assign(map.size(), 50);
    late.Rejected = 9999;
    late.FramePath = "/late.fits";
    stacking.OnRejectionStep(late);
    EXPECT_EQ(*stacking.Session().Display.RejectionMap(), before);
    stacking.OnRejectionTally(engine::stacking::RejectionTally::Next({}, late, 1));
    EXPECT_EQ(*stacking.Session().Display.RejectionMap(), before);
    EXPECT_TRUE(d.BuildUpPassTip().isEmpty());

    // Each stretch preset by name redraws the shown step with its own curve: the faint sky comes up
    // brighter the stronger the preset.
    EXPECT_EQ(d.BuildUpStretchName(), QStringLiteral("Normal"));
    const auto meanLevel = [](const QImage& picture) {
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        double sum = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) sum += qGray(grey.pixel(x, y));
        return sum / std::max<qsizetype>(1, qsizetype(grey.width()) * grey.height());
    };
    const struct {
        int Value;
        const char* Name;
    } presets[] = {{2, "Extreme"}, {1, "Strong"}, {0, "Normal"}};
    std::map<int, double> level;
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.Name);
        d.SetBuildUpStretchValue(preset.Value);
        EXPECT_EQ(d.BuildUpStretchName().toStdString(), preset.Name);
        // The first preset shows the finished stack's own picture.
        const QImage picture = preset.Value == 0 ? d.StackPicture()
                                                 : BgraImage(BuildUpStretch::RenderPreview(last, preset.Value),
                                                             last.Width, last.Height);
        const QImage crop = BgraImage(BuildUpStretch::RenderCrop(last, preset.Value), last.CropWidth, last.CropHeight);
        settle([&] { return d.HeroDisplay() == picture && d.BuildUpCrop() == crop; });
        EXPECT_TRUE(d.HeroDisplay() == picture) << "the picture was not redrawn with this preset";
        EXPECT_TRUE(d.BuildUpCrop() == crop) << "the close-up was not redrawn with this preset";
        level[preset.Value] = meanLevel(d.HeroDisplay());
    }
    EXPECT_GT(level[2], level[1]);
    EXPECT_GT(level[1], level[0]);

    // A new run starts clean.
    stacking.ClearBuildUp();
    EXPECT_FALSE(d.CanShowRejected());
    EXPECT_FALSE(d.BuildUpShowRejected());
    EXPECT_FALSE(d.BuildUpVisible());
}

}  // namespace
}  // namespace halvora::app
