// Stacking inside the main window, where the window's own parts take part. What a finished
// stacking run leaves behind besides the file and its entry: the rail's marks follow at once, the
// comparison opens with a second stack, the new stack's picture and sky solution are kept under its
// key, and a remade stack never shows the picture of the one it replaced. The window's run and
// `orvella-bench stack` write the same file, byte for byte. The viewer's actual-size
// zoom draws a shown stored stack again. A session without light frames is not selected to stack,
// and a scan or another stack asked for while a stack runs is refused. The viewer's sky overlay follows
// the build-up. Frames scanned from their headers alone are measured before a stack of chosen frames.
// The stacks menu over scanned sessions follows the rail.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "ScratchWindow.h"
#include "StackingFixtures.h"
#include "StackRunNight.h"
#include "StoredStackFiles.h"
#include "base/AppSettings.h"
#include "catalog/SkyAnnotations.h"
#include "frames/FitsReader.h"
#include "frames/FrameBuffers.h"
#include "screening/FrameRow.h"
#include "shell/TemporaryFolder.h"
#include "solve/PlateSolution.h"
#include "stores/FilterTypeStore.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SkyViewModel.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/StackJob.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackHeader.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"

namespace halvora::app {
namespace {

using namespace stacking_fixtures;
using engine::FramePtr;
using engine::FrameResult;
using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;

class StackRunFinishTest : public stacking_fixtures::ScratchWindowTest {
protected:
    orvella::test::StackTruth truth;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(vm.Stacks());
        AppSettings::Current().ShowBuildUp = false;
        AppSettings::Current().KeepStacks = false;
        truth = orvella::test::StackTruth::Make(
            "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
        fs::create_directories(dir / "night");
        for (size_t i = 0; i < truth.Frames.size(); ++i) {
            const fs::path copy = dir / "night" / truth.Frames[i].filename();
            fs::copy_file(truth.Frames[i], copy);
            auto r = std::make_shared<FrameResult>();
            r->Path = copy.string();
            r->ImageType = "LIGHT";
            r->Object = "M31";
            r->Filter = "L";
            r->ExpTime = "300";
            r->DateObs = "2024-01-05T22:00:0" + std::to_string(i);
            r->Width = truth.Width;
            r->Height = truth.Height;
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = i == 0 ? 2.0 : 3.0 + 0.1 * double(i);  // the first is the reference
            r->Verdict = "good";
            if (i == 0) r->Plate = std::make_shared<engine::solve::PlateSolution>(Plate());
            vm.Enqueue(r, vm.ScanGeneration());
        }
        vm.DrainPending();
        vm.RebuildSessions();
        vm.RailModel()->SetRailByTarget(true);
        vm.RailModel()->BuildRail(true);
        ASSERT_EQ(vm.AllRows().size(), truth.Frames.size());
        vm.SetSelectedRow(vm.AllRows().front());
        vm.SetSelectedRows({vm.AllRows().front()});
        // The last frame is judged bad.
        Judge(5, "bad");
    }

    void Judge(size_t row, const std::string& verdict) {
        FrameRow::Judged judged = vm.AllRows()[row]->Verdicts();
        judged.Verdict = verdict;
        vm.AllRows()[row]->SetVerdicts(judged);
    }

    static engine::solve::PlateSolution Plate() {
        engine::solve::PlateSolution plate;
        plate.RaDeg = 10.68;
        plate.DecDeg = 41.27;
        plate.PixelScaleArcsec = 2;
        plate.SensorWidth = 128;
        plate.SensorHeight = 96;
        plate.FovWidthDeg = 128 * 2 / 3600.0;
        plate.FovHeightDeg = 96 * 2 / 3600.0;
        plate.CdXX = -2 / 3600.0 * M_PI / 180;
        plate.CdYY = 2 / 3600.0 * M_PI / 180;
        return plate;
    }

    std::shared_ptr<SessionGroup> TheSession() { return vm.AllRows().front()->Session(); }

    // The rail line that holds the session alone.
    RailNode* SessionNode() {
        for (RailNode* root : vm.RailModel()->RailItems())
            for (RailNode* node : root->SelfAndDescendants())
                if (node->Kind() == RailNode::Session && node->Sessions().size() == 1 &&
                    node->Sessions().front() == TheSession())
                    return node;
        return nullptr;
    }

    void Run(int set) {
        vm.StackingModel()->OpenStackDialog(set, nullptr);
        ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
        ASSERT_EQ(vm.StackDialog()->StackProblem().toStdString(), "");
        ASSERT_TRUE(vm.Stacks()->Find(StackKeyOf(*TheSession(), set)));
    }
};

TEST_F(StackRunFinishTest, TheRailTheComparisonAndTheKeptPictureFollowTheRun) {
    ASSERT_TRUE(TheSession());
    RailNode* node = SessionNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->StackNote(), QString());
    EXPECT_FALSE(vm.StackingModel()->CanCompareStacks());

    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kAll));
    // The same rail line, not rebuilt, now says the session is stacked.
    EXPECT_EQ(SessionNode(), node);
    EXPECT_TRUE(node->StackNote().startsWith(QStringLiteral("Stacked"))) << node->StackNote().toStdString();
    EXPECT_FALSE(vm.StackingModel()->CanCompareStacks());  // one stack: nothing to compare with

    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    EXPECT_TRUE(vm.StackingModel()->CanCompareStacks());
    const std::string good = StackKeyOf(*TheSession(), StackSets::kGood);
    // The good stack's picture is kept for the tabs; it carries the reference frame's sky.
    const QImage kept = vm.StackingModel()->CachedStackPicture(good);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept, vm.StackDialog()->StackPicture());
    const auto solution = vm.StackingModel()->CachedStackSolution(good);
    ASSERT_TRUE(solution && solution->HasWcs());
    EXPECT_DOUBLE_EQ(solution->RaDeg, 10.68);
    EXPECT_TRUE(vm.SkyModel()->HasSkyData());
}

TEST_F(StackRunFinishTest, ARemadeStackNeverShowsTheReplacedPicture) {
    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    const std::string good = StackKeyOf(*TheSession(), StackSets::kGood);
    EXPECT_EQ(vm.Stacks()->Find(good)->Frames, 5);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->SelectStackSetAsync(QString::number(StackSets::kGood)).Future));
    const QImage before = vm.StackDialog()->StackPicture();
    ASSERT_FALSE(before.isNull());

    // The rejected frame judged good after all: the stack is made again of six frames, and the
    // tab shows the new picture, not the one kept of the five.
    Judge(5, "good");
    ASSERT_NO_FATAL_FAILURE(Run(StackSets::kGood));
    EXPECT_EQ(vm.Stacks()->Find(good)->Frames, 6);
    const QImage remade = vm.StackDialog()->StackPicture();
    ASSERT_NE(remade, before);
    vm.StackingModel()->ShowFrame();
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->SelectStackSetAsync(QString::number(StackSets::kGood)).Future));
    EXPECT_EQ(vm.StackDialog()->StackPicture(), remade);
    EXPECT_EQ(vm.StackingModel()->CachedStackPicture(good), remade);
}

// Two stored stacks of a session shown in the main window.
class StoredStackWindowTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    StoredStackPair pair;
    std::shared_ptr<SessionGroup> session;
    int width = 0;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        pair.Make(dir, *vm.Stacks());
        session = pair.Session;
        width = pair.Width;
    }

    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }
};

// The actual-size zoom while a stack is shown draws the stack again, not the selected frame.
TEST_F(StoredStackWindowTest, SwitchingFullResolutionRedrawsTheShownStack) {
    vm.SetSelectedRow(session->Frames[0]);
    const StackEntry good = *vm.Stacks()->Find(StackKeyOf(*session, 0));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowEntryAsync(good, nullptr).Future));
    ASSERT_TRUE(vm.StackShown());
    ASSERT_FALSE(Dialog().StackPicture().isNull());
    const qint64 before = Dialog().StackPicture().cacheKey();
    ASSERT_TRUE(WaitUntilDone(vm.Viewer()->SetFullResolutionAsync(true).Future));
    EXPECT_TRUE(vm.Viewer()->FullResolution());
    EXPECT_TRUE(vm.StackShown());
    ASSERT_FALSE(Dialog().StackPicture().isNull());
    EXPECT_NE(Dialog().StackPicture().cacheKey(), before);
    EXPECT_EQ(Dialog().StackPicture().width(), width);
}

// The header pane reads the selected frame's file; with no frame selected it reads the file of the
// stored stack on screen (written with OBJECT 'M 31'; the frame's is 'Synthetic field').
TEST_F(StoredStackWindowTest, TheHeaderPaneReadsTheShownStackWhenNoFrameIsSelected) {
    const StackEntry good = *vm.Stacks()->Find(StackKeyOf(*session, 0));
    vm.SetSelectedRow(nullptr);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowEntryAsync(good, nullptr).Future));
    ASSERT_TRUE(vm.StackShown());
    FrameViewer& viewer = *vm.Viewer();
    auto objectOf = [&]() -> QString {
        for (const auto& line : viewer.HeaderShown())
            if (line->Keyword == QStringLiteral("OBJECT")) return line->Value;
        return {};
    };
    const struct {
        const char* Name;
        std::shared_ptr<FrameRow> Row;
        QString Title;
        const char* Object;
    } cases[] = {
        {"no frame", nullptr, vm.StackingModel()->ShownStackTitle(), "M 31"},
        {"the frame", session->Frames[0],
         session->Frames[0]->ShortName() + QStringLiteral(" - the selected frame (a stack is on screen)"),
         "Synthetic field"},
    };
    ASSERT_FALSE(cases[0].Title.isEmpty());
    for (const auto& c : cases) {
        vm.SetSelectedRow(c.Row);
        if (c.Row) {
            ASSERT_TRUE(WaitUntilDone(viewer.ShowPreviewAsync(c.Row).Future)) << c.Name;
        }
        viewer.SetHeaderOpen(true);
        // A picture landing meanwhile reads the header again: wait for the read that shows it.
        const QString object = QString::fromUtf8(c.Object);
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.HeaderTitle() == c.Title && objectOf().contains(object); },
                                    20000))
            << c.Name;
        EXPECT_EQ(viewer.HeaderTitle(), c.Title) << c.Name;
        EXPECT_FALSE(viewer.HeaderShown().empty()) << c.Name;
        EXPECT_TRUE(objectOf().contains(object)) << c.Name << " " << objectOf().toStdString();
        viewer.SetHeaderOpen(false);
    }
    ASSERT_TRUE(WaitUntilDone(viewer.ShowPreviewAsync(vm.SelectedRow()).Future));
}

// ---------------------------------------------------------------------------------------------
// Runs where the window takes part: its own run writes the same file as the bench's stack
// command, it selects the session to stack, and it refuses a scan meanwhile.

class StackRunWindowTest : public stacking_fixtures::ScratchWindowTest {
protected:
    StackRunNight night;
    std::shared_ptr<SessionGroup> session;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        night.Make(dir);
        session = night.SessionFor(night.Truth.Frames, "M 31", "300");
        AppSettings::Current().ShowBuildUp = true;
        AppSettings::Current().KeepStacks = false;
    }

    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }
};

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The window's run and the bench's stack command share one run: for the same frames and options
// they write the same file, byte for byte (header cards included), and neither leaves a ".part".
TEST_F(StackRunWindowTest, TheWindowsRunAndTheBenchsStackCommandWriteTheSameFile) {
    // The frames say what a camera writes: the stack's cards come from them.
    const std::vector<fs::path> paths(night.Truth.Frames.begin(), night.Truth.Frames.end());
    std::string stamp = "PYENV_VERSION=system '" + orvella::test::FixturePython() +
                        "' -c 'import sys; from astropy.io import fits\n"
                        "for i, p in enumerate(sys.argv[1:]):\n"
                        " fits.setval(p, \"INSTRUME\", value=\"ZWO ASI294MM\"); fits.setval(p, \"FILTER\", value=\"L\")\n"
                        " fits.setval(p, \"XPIXSZ\", value=4.63); fits.setval(p, \"DATE-OBS\", value=\"2024-01-05T21:%02d:00\" % i)'";
    for (const auto& path : paths) stamp += " '" + path.string() + "'";
    ASSERT_EQ(std::system(stamp.c_str()), 0) << stamp;
    // Rows as a scan of these files describes them, measured so the first is the sharpest.
    const std::vector<FrameResult> described = FramesOfFiles(paths);
    auto scanned = Session("cam\x1FSynthetic\x1FL\x1F" "60\x1F" "2024-01-05", "Synthetic", "L", "2024-01-05");
    for (size_t i = 0; i < described.size(); ++i) {
        auto r = std::make_shared<FrameResult>(described[i]);
        r->Measured = true;
        r->NStars = 30;
        r->MedianFwhm = i == 0 ? 2.0 : 3.0 + 0.1 * double(i);
        auto row = std::make_shared<FrameRow>(r);
        FrameRow::Judged judged;
        judged.Verdict = "good";
        row->SetVerdicts(judged);
        row->SetSession(scanned);
        scanned->Frames.push_back(row);
    }
    vm.SetSelectedRow(scanned->Frames.front());
    vm.StackingModel()->OpenStackDialog(StackSets::kGood, scanned);
    ASSERT_EQ(Dialog().StackFrameCount(), 6);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    ASSERT_EQ(Dialog().StackProblem().toStdString(), "") << vm.Status().toStdString();
    const auto entry = vm.Stacks()->Find(StackKeyOf(*scanned, StackSets::kGood));
    ASSERT_TRUE(entry);
    const std::string window = Bytes(entry->Path);
    ASSERT_GT(window.size(), 2880u);

    // The bench's call: the files' own headers, the engine's options, the first frame the reference.
    StackJobInput input;
    input.Frames = FramesOfFiles(paths);
    input.Options.UseGpu = false;
    input.Output = dir / "bench.fits";
    RunStackJob(input, {}, std::stop_token());
    EXPECT_TRUE(Bytes(input.Output) == window) << "the engine's call wrote another file";
#ifdef ORVELLA_BENCH_TOOL
    // And the command itself.
    std::string command = std::string(ORVELLA_BENCH_TOOL) + " stack --out '" + (dir / "command.fits").string() + "'";
    for (const auto& path : paths) command += " '" + path.string() + "'";
    command += " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(Bytes(dir / "command.fits") == window) << "orvella-bench stack wrote another file";
#endif
    // What the file says comes from the frames' own headers.
    const AstropyCards cards = ReadWithAstropy(entry->Path);
    EXPECT_EQ(cards.Cards.at("NCOMBINE").second, "6");
    EXPECT_EQ(cards.Cards.at("OBJECT").second, "Synthetic field");
    EXPECT_DOUBLE_EQ(std::stod(cards.Cards.at("EXPTIME").second), 360.0);
    EXPECT_EQ(cards.Cards.at("INSTRUME").second, "ZWO ASI294MM");
    EXPECT_EQ(cards.Cards.at("DATE-OBS").second, "2024-01-05T21:00:00");
    EXPECT_EQ(cards.Cards.at("XPIXSZ").second, "4.63");
    for (const auto& file : fs::recursive_directory_iterator(dir.Path()))
        EXPECT_EQ(file.path().string().find(".part"), std::string::npos) << file.path();
}

TEST_F(StackRunWindowTest, VerdictCountsStackCountAndGoodAndAllRefusals) {
    FrameRow::Judged bad;
    bad.Verdict = "bad";
    session->Frames[5]->SetVerdicts(bad);
    auto unmeasured = std::make_shared<FrameResult>();
    unmeasured->Path = (dir / "night/x.fits").string();
    session->Frames.push_back(std::make_shared<FrameRow>(unmeasured));  // not scored
    EXPECT_EQ(VerdictCounts(*session), std::make_pair(5, 1));

    EXPECT_EQ(StackCountOf(nullptr, *session), 0);
    EXPECT_EQ(StackCountOf(vm.Stacks(), *session), 0);
    std::ofstream(dir / "s.fits") << "stack";  // the store lists only stacks whose file exists
    for (const int set : {StackSets::kGood, StackSets::kMatched})
        vm.Stacks()->Put({StackKeyOf(*session, set), (dir / "s.fits").string(), false, 5, "c", DateTime::LocalNow()});
    EXPECT_EQ(StackCountOf(vm.Stacks(), *session), 2);

    // A session without light frames: nothing is selected, the status says why.
    auto darks = Session("d", "M 31", "L", "2024-01-05");
    auto dark = std::make_shared<FrameResult>();
    dark->Path = (dir / "night/dark.fits").string();
    dark->ImageType = "Dark Frame";
    darks->Frames.push_back(std::make_shared<FrameRow>(dark));
    EXPECT_FALSE(vm.SelectSessionToStack(darks));
    EXPECT_EQ(vm.Status().toStdString(), "M 31 \u00B7 L \u00B7 2024-01-05 has no light frames to stack.");
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.SelectedRow(), nullptr);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->StackGoodAndAllAsync(darks).Future));
    EXPECT_FALSE(Dialog().IsStacking());
}

TEST_F(StackRunWindowTest, AScanAskedForWhileAStackRunsIsRefused) {
    AppSettings::Current().ShowBuildUp = false;
    vm.SetSelectedRow(session->Frames.front());
    vm.StackingModel()->OpenStackDialog(StackSets::kGood, session);
    StackDialogViewModel& d = Dialog();
    bool tried = false, started = true;
    QString status;
    QObject::connect(&d, &StackDialogViewModel::IsStackingChanged, [&] {
        if (tried || !d.IsStacking()) return;
        tried = true;
        started = vm.ScanChosenFolders();
        vm.ApplyPickedFolders({(dir / "night").string()});
        status = vm.Status();
    });
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    ASSERT_TRUE(tried);
    EXPECT_FALSE(started);
    EXPECT_FALSE(vm.IsRunning());
    EXPECT_EQ(status.toStdString(),
              "1 folders ready to scan. Subfolders turned off so only the ticked folders are scanned.");
    EXPECT_TRUE(vm.Stacks()->Find(StackKeyOf(*session, StackSets::kGood))) << d.StackProblem().toStdString();
}

// ---------------------------------------------------------------------------------------------
// The viewer's sky overlay while a stack builds up: placed by the reference frame's stored solution
// (the steps are in its pixels), off when that frame was never solved, and back on the selected
// frame once a cancelled run clears the build-up.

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

class BuildUpSkyTest : public stacking_fixtures::ScratchWindowTest {
protected:
    std::shared_ptr<SessionGroup> session;
    std::vector<SkyStar> stars;
    std::vector<std::pair<double, double>> shifts;  // frame k's pixel (x, y) shows the reference's (x + dx, y + dy)
    int width = 0, height = 0;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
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
// Frames scanned from their headers alone are measured where they stand before a stack of chosen
// frames: progress in the dialog's phase line, the rows taking the new results (stored in the
// scan cache), Cancel, and nothing to do when every frame is measured.

class StackMeasureTest : public stacking_fixtures::ScratchWindowTest {
protected:
    orvella::test::StackTruth truth;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        truth = orvella::test::StackTruth::Make(
            "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    }

    // The frames as a header-only scan lists them, all picked; `measured` of them already measured.
    void ScanHeadersOnly(size_t measured) {
        for (size_t i = 0; i < truth.Frames.size(); ++i) {
            auto r = std::make_shared<FrameResult>();
            r->Path = truth.Frames[i].string();
            r->ImageType = "LIGHT";
            r->Object = "M31";
            r->Filter = "L";
            r->ExpTime = "300";
            r->DateObs = "2024-01-05T22:00:0" + std::to_string(i);
            r->Width = truth.Width;
            r->Height = truth.Height;
            if (i < measured) {
                r->Measured = true;
                r->NStars = 30;
                r->MedianFwhm = 3;
            }
            vm.Enqueue(r, vm.ScanGeneration());
        }
        vm.DrainPending();
        vm.RebuildSessions();
        ASSERT_EQ(vm.AllRows().size(), truth.Frames.size());
        vm.SetSelectedRow(vm.AllRows().front());
        vm.SetSelectedRows(vm.AllRows());
    }

    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }

    // The frames from here on are copies in this test's own folder.
    void UseCopiesOfTheFrames() {
        fs::create_directories(dir / "lights");
        for (auto& frame : truth.Frames) {
            const fs::path copy = dir / "lights" / frame.filename();
            fs::copy_file(frame, copy);
            frame = copy;
        }
    }
};

TEST_F(StackMeasureTest, UnmeasuredChosenFramesAreMeasuredWithProgressAndStored) {
    ScanHeadersOnly(0);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    ASSERT_EQ(d.StackFrameCount(), 6);
    QStringList phases;
    QObject::connect(&d, &StackDialogViewModel::StackPhaseChanged, [&] {
        if (d.IsStacking() && (phases.isEmpty() || phases.back() != d.StackPhase())) phases << d.StackPhase();
    });
    auto goOn = std::make_shared<bool>(false);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_TRUE(*goOn) << d.StackProblem().toStdString();
    EXPECT_FALSE(d.IsStacking());
    ASSERT_FALSE(phases.isEmpty());
    EXPECT_EQ(phases.front(), QStringLiteral("Measuring the frames - 1 of 6"));
    for (const QString& phase : phases) EXPECT_FALSE(phase.contains(QStringLiteral(" 7 of"))) << phase.toStdString();
    EXPECT_EQ(d.StackFrameCount(), 6);
    for (const auto& row : vm.AllRows()) {
        EXPECT_TRUE(row->Result().Measured) << row->Result().Path;
        EXPECT_GT(row->Result().NStars, 0) << row->Result().Path;
        // The new result is in the scan cache, measured.
        ASSERT_TRUE(vm.Cache()->Flush(std::chrono::seconds(10)));
        EXPECT_TRUE(vm.Cache()->TryGet(row->Result().Path, true, false, std::nullopt)) << row->Result().Path;
    }
    EXPECT_EQ(vm.SelectedRow(), vm.AllRows().front());
}

TEST_F(StackMeasureTest, CancelStopsTheMeasuringAndSaysSo) {
    ScanHeadersOnly(0);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    // Cancelled as soon as the measuring starts: nothing more is taken up.
    QObject::connect(&d, &StackDialogViewModel::IsStackingChanged, [&] {
        if (d.IsStacking()) vm.StackingModel()->CancelStack();
    });
    auto goOn = std::make_shared<bool>(true);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_FALSE(*goOn);
    EXPECT_FALSE(d.IsStacking());
    EXPECT_EQ(d.StackProblem(), QStringLiteral("Cancelled."));
}

TEST_F(StackMeasureTest, MeasuredFramesNeedNothingAndTheRunMeasuresFirst) {
    ScanHeadersOnly(6);
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    bool busy = false;
    QObject::connect(&Dialog(), &StackDialogViewModel::IsStackingChanged, [&] { busy = busy || Dialog().IsStacking(); });
    auto goOn = std::make_shared<bool>(false);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_TRUE(*goOn);
    EXPECT_FALSE(busy);
}

// Chosen frames that cannot be read when the stack measures them (one cut short, one gone since the
// scan) stop the run with their count instead of dropping out of the set without a word.
TEST_F(StackMeasureTest, ChosenFramesThatCannotBeReadStopTheRunWithTheirCount) {
    UseCopiesOfTheFrames();  // the made frames are shared with the other tests
    ScanHeadersOnly(0);
    fs::resize_file(truth.Frames[1], 2880 + 100);  // the header stays whole, the pixels are cut
    fs::remove(truth.Frames[4]);
    AppSettings::Current().KeepStacks = false;
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    ASSERT_EQ(d.StackFrameCount(), 6);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    EXPECT_EQ(d.StackProblem().toStdString(), "2 of the frames could not be measured.");
    const auto session = vm.AllRows().front()->Session();
    ASSERT_TRUE(session);
    EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*session, StackSets::kChosen)));
    // The four readable frames were measured and keep their results for the next try.
    int measured = 0;
    for (const auto& row : vm.AllRows()) measured += row->Result().Measured ? 1 : 0;
    EXPECT_EQ(measured, 4);
}

// Frames of a million pixels and more are read into pooled arrays; measuring them where they
// stand hands each array back, so the next frame of the same size reuses it.
TEST_F(StackMeasureTest, MeasuringInPlaceGivesTheFramesArraysBackToThePool) {
    truth = orvella::test::StackTruth::Make(
        "--count 2 --width 1024 --height 1024 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    ScanHeadersOnly(0);
    MemoryTrim::Cancel();  // no trim left waiting from before empties the pool during the run
    engine::FrameBuffers::Clear();
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    // Taken when the last frame's progress arrives: both frames are measured, no trim has run.
    int pooledWhenMeasured = -1;
    QObject::connect(&d, &StackDialogViewModel::StackProgressChanged, [&] {
        if (d.StackProgress() >= 1.0) pooledWhenMeasured = engine::FrameBuffers::PooledCount();
    });
    auto goOn = std::make_shared<bool>(false);
    ASSERT_TRUE(WaitUntilDone(vm.MeasureStackFramesAsync(goOn).Future));
    EXPECT_TRUE(*goOn) << d.StackProblem().toStdString();
    for (const auto& row : vm.AllRows()) EXPECT_TRUE(row->Result().Measured) << row->Result().Path;
    EXPECT_GE(pooledWhenMeasured, 1);
    engine::FrameBuffers::Clear();
}

TEST_F(StackMeasureTest, AStackOfChosenHeaderOnlyFramesMeasuresThemThenStacks) {
    ScanHeadersOnly(2);
    AppSettings::Current().KeepStacks = false;
    vm.StackingModel()->OpenStackDialog(StackSets::kChosen, nullptr);
    StackDialogViewModel& d = Dialog();
    bool measuredPhase = false;
    QObject::connect(&d, &StackDialogViewModel::StackPhaseChanged, [&] {
        measuredPhase = measuredPhase || d.StackPhase() == QStringLiteral("Measuring the frames - 1 of 4");
    });
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    EXPECT_TRUE(measuredPhase);
    EXPECT_EQ(d.StackProblem().toStdString(), "");
    const auto session = vm.AllRows().front()->Session();
    ASSERT_TRUE(session);
    const auto entry = vm.Stacks()->Find(StackKeyOf(*session, StackSets::kChosen));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Frames, 6);
}

// One header-only frame picked: the dialog opens on the frames matching its filter, target and
// folder; they are measured, stacked and kept under the chosen set's key, label and file name.
TEST_F(StackMeasureTest, AMatchedStackIsStoredAndLabelledAsChosenFrames) {
    UseCopiesOfTheFrames();  // the kept stack goes beside the frames
    ScanHeadersOnly(0);
    vm.SetSelectedRows({vm.AllRows().front()});
    AppSettings::Current().KeepStacks = true;
    vm.StackingModel()->OpenStackDialog(std::nullopt, nullptr);
    StackDialogViewModel& d = Dialog();
    ASSERT_EQ(d.StackFrameSet(), StackSets::kMatched);
    ASSERT_EQ(d.StackFrameCount(), 6);
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->RunStackAsync().Future));
    EXPECT_EQ(d.StackProblem().toStdString(), "");
    EXPECT_EQ(d.StackFrameSet(), StackSets::kMatched);  // the dialog's choice is left as it was
    const auto session = vm.AllRows().front()->Session();
    ASSERT_TRUE(session);
    EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*session, StackSets::kMatched)));
    const auto entry = vm.Stacks()->Find(StackKeyOf(*session, StackSets::kChosen));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Frames, 6);
    EXPECT_TRUE(entry->Kept);
    EXPECT_EQ(fs::path(entry->Path).filename().string(), FriendlyStackName(*session, StackSets::kChosen));
    EXPECT_NE(entry->Path.find("_chosen_stack.fits"), std::string::npos) << entry->Path;
    EXPECT_EQ(entry->Caption.rfind("Stack of 6 frames (chosen frames) \u00B7 ", 0), 0u) << entry->Caption;
    EXPECT_TRUE(d.ShownStackDetail().startsWith(QStringLiteral("Stack of 6 frames (chosen frames)")))
        << d.ShownStackDetail().toStdString();
}

// ---------------------------------------------------------------------------------------------
// The stacks menu over scanned sessions: every stored stack by target and filter, the joined
// nights first, gone files left out, details from the files' own headers; the rail node of a
// session or of joined nights; a menu item shown with the row it selects; the colour pictures the
// stored filter stacks allow; a removed stack's rail marks.

FramePtr Light(const std::string& path, const std::string& object, const std::string& filter, const std::string& night) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->MedianFwhm = 2.5;
    r->Object = object;
    r->Filter = filter;
    r->DateObs = night + "T23:00:00";
    r->ExpTime = "300";
    r->Verdict = "good";
    return r;
}

class StacksMenuWindowTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    int files = 0;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_NE(vm.Stacks(), nullptr);
        vm.Stacking().SaveSettings = [] {};
    }

    void Scan(const std::vector<FramePtr>& results) {
        for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
        vm.DrainPending();
        vm.RebuildSessions();
        vm.RailModel()->SetRailByTarget(true);
        vm.RailModel()->BuildRail(true);
    }

    std::shared_ptr<SessionGroup> SessionOf(const std::string& object, const std::string& night) {
        for (const auto& s : vm.SessionGroups())
            if (s->Target.toStdString() == object && !s->Frames.empty() &&
                s->Frames.front()->Result().DateObs.value_or("").rfind(night, 0) == 0)
                return s;
        return nullptr;
    }

    StackEntry Put(const std::string& key, bool kept, int frames, DateTime created, const std::string& exposure = "3725") {
        return PutSmallStack(dir, *vm.Stacks(), files, key, kept, frames, created, exposure);
    }

    static DateTime At(int day, int hour, int minute) { return *DateTime::FromParts(2024, 10, day, hour, minute, 0); }
};

TEST_F(StacksMenuWindowTest, ListsJoinedNightsFirstThenEachSessionAndLeavesGoneFilesOut) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05"),
          Light("/n/b/1.fits", "M31", "Ha", "2024-10-09"), Light("/n/b/2.fits", "M31", "Ha", "2024-10-09"),
          Light("/n/c/1.fits", "M31", "Ha", "2024-10-12"), Light("/n/c/2.fits", "M31", "Ha", "2024-10-12"),
          Light("/n/d/1.fits", "Andromeda", "OIII", "2024-10-12"), Light("/n/d/2.fits", "Andromeda", "OIII", "2024-10-12")});
    const auto first = SessionOf("M31", "2024-10-05");
    const auto second = SessionOf("M31", "2024-10-09");
    const auto third = SessionOf("M31", "2024-10-12");
    const auto other = SessionOf("Andromeda", "2024-10-12");
    ASSERT_TRUE(first && second && third && other);
    const auto joined = AllNights({first, second, third});
    Put(StackKeyOf(*joined, StackSets::kGood), true, 6, At(14, 1, 30));
    Put(StackKeyOf(*first, StackSets::kGood), false, 2, At(6, 2, 5), "250");
    Put(StackKeyOf(*first, StackSets::kRejected), false, 1, At(6, 2, 9), "x");
    const StackEntry gone = Put(StackKeyOf(*second, StackSets::kGood), false, 2, At(10, 0, 0));
    fs::remove(gone.Path);
    Put(StackKeyOf(*other, StackSets::kAll), false, 2, At(13, 4, 0));

    const std::vector<StackListItem> items = vm.StackingModel()->AllStacks();
    ASSERT_EQ(items.size(), 4u);
    // Targets ignoring case: "Andromeda" before "M31"; within M31 the joined nights first.
    EXPECT_EQ(items[0].Target, QStringLiteral("Andromeda"));
    EXPECT_EQ(items[0].Detail.left(11), QStringLiteral("All frames "));
    EXPECT_EQ(items[1].Title, QStringLiteral("Ha \u00B7 all 3 nights"));
    EXPECT_TRUE(items[1].Session->IsAllNights);
    // 3725 s from the file's EXPTIME, the stored creation time, the kept mark.
    EXPECT_EQ(items[1].Detail, QStringLiteral("Good frames \u00B7 6 frames \u00B7 1 h 02 min \u00B7 14 Oct 01:30 \u00B7 saved"));
    EXPECT_EQ(items[1].Integration, QStringLiteral("1 h 02 min"));
    EXPECT_EQ(items[2].Title, QStringLiteral("Ha \u00B7 ") + QString::fromStdString(first->Night));
    EXPECT_EQ(items[2].Detail, QStringLiteral("Good frames \u00B7 2 frames \u00B7 4 min \u00B7 6 Oct 02:05"));
    // An EXPTIME that does not parse gives no integration.
    EXPECT_EQ(items[3].Detail, QStringLiteral("Rejected frames \u00B7 1 frames \u00B7 6 Oct 02:09"));
    EXPECT_EQ(items[3].Set, StackSets::kRejected);
    for (const StackListItem& item : items) EXPECT_FALSE(item.Shown);

    // The rail node of a session is its own; that of the joined nights holds exactly those three.
    RailNode* own = vm.RailModel()->NodeOf(*first);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Kind(), RailNode::Session);
    RailNode* nights = vm.RailModel()->NodeOf(*joined);
    ASSERT_NE(nights, nullptr);
    std::set<const SessionGroup*> below;
    for (RailNode* n : nights->SelfAndDescendants())
        for (const auto& s : n->Sessions()) below.insert(s.get());
    EXPECT_EQ(below, (std::set<const SessionGroup*>{first.get(), second.get(), third.get()}));

    // Picking the joined item selects one of its frames and shows its stack with the group.
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(items[1]).Future));
    EXPECT_TRUE(vm.StackShown());
    EXPECT_EQ(vm.Stacking().ShownKey, items[1].Entry.Key);
    ASSERT_NE(vm.StackingModel()->ShownStackSession(), nullptr);
    EXPECT_EQ(vm.StackingModel()->ShownStackSession()->Key, joined->Key);
    ASSERT_NE(vm.SelectedRow(), nullptr);
    EXPECT_TRUE(vm.SelectedRow()->Session() == first || vm.SelectedRow()->Session() == second ||
                vm.SelectedRow()->Session() == third);
    EXPECT_EQ(vm.ViewMode(), 0);
    EXPECT_TRUE(vm.StackingModel()->AllStacks()[1].Shown);

    // A single session's item shows its set through the rail's command.
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(items[3]).Future));
    EXPECT_EQ(vm.Stacking().ShownKey, StackKeyOf(*first, StackSets::kRejected));
    EXPECT_EQ(vm.SelectedRow()->Session(), first);
    EXPECT_FALSE(vm.StackingModel()->ShowingStandaloneStack());
}

TEST_F(StacksMenuWindowTest, ComparingFromTheRailNeedsTwoStacks) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05")});
    const auto session = vm.SessionGroups().front();
    Put(StackKeyOf(*session, StackSets::kGood), false, 2, At(6, 2, 5));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->CompareStacksForSessionAsync(session).Future));
    EXPECT_EQ(vm.Status(), QStringLiteral("Make a second stack to compare. Right-click the session and pick all frames "
                                          "or the rejected ones."));
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.SelectedRow()->Session(), session);

    // With a second stack the comparison opens on the session's stack.
    Put(StackKeyOf(*session, StackSets::kAll), false, 2, At(6, 2, 9));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->OpenStackComparisonAsync().Future));
    EXPECT_TRUE(vm.StackingModel()->StackShown());
}

TEST_F(StacksMenuWindowTest, ColourPicturesAreReadyOnlyWhenEveryFilterStackIsStored) {
    std::vector<FramePtr> frames;
    for (const char* filter : {"Red", "Green", "Blue"})
        for (int i = 0; i < 3; ++i)
            frames.push_back(Light("/n/" + std::string(filter) + "/" + std::to_string(i) + ".fits", "M42", filter, "2024-10-05"));
    Scan(frames);
    ASSERT_EQ(vm.SessionGroups().size(), 3u);
    EXPECT_TRUE(vm.ColourPicturesReady().empty()) << "nothing stored";
    std::shared_ptr<SessionGroup> blue;
    for (const auto& s : vm.SessionGroups()) {
        if (s->Filter == "Blue") blue = s;
        else Put(StackKeyOf(*s, StackSets::kGood), false, 3, At(6, 1, 0));
    }
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(vm.ColourPicturesReady().empty()) << "blue is missing";
    // Stacks of all frames do not stand in for the good ones.
    Put(StackKeyOf(*blue, StackSets::kAll), false, 3, At(6, 1, 0));
    EXPECT_TRUE(vm.ColourPicturesReady().empty());
    Put(StackKeyOf(*blue, StackSets::kGood), false, 3, At(6, 1, 0));
    const auto ready = vm.ColourPicturesReady();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].Option.Name(), "RGB");
    EXPECT_FALSE(ready[0].Option.AllFrames);
    EXPECT_FALSE(ready[0].Shown);
}

// A colour camera's "Red", "Green" and "Blue" filters read as mono roles until a type is
// remembered for them. Remembered under the other of two joined targets only, the type counts for
// this target too wherever a session's role is read: no colour options (so no colour picture
// ready from its stacks), and camera frames.
TEST_F(StacksMenuWindowTest, ATypeRememberedUnderAJoinedTargetCountsForEveryColourReader) {
    std::vector<FramePtr> frames;
    for (const char* filter : {"Red", "Green", "Blue"})
        for (int i = 0; i < 3; ++i) {
            // Targets that differ only in case and spaces are one target.
            FramePtr r = Light("/n/" + std::string(filter) + "/" + std::to_string(i) + ".fits",
                               std::string(filter) == "Blue" ? "M 31" : " m 31 ", filter, "2024-10-05");
            r->AnalysisBin = 2;
            frames.push_back(r);
        }
    Scan(frames);
    ASSERT_EQ(vm.SessionGroups().size(), 3u);
    for (const auto& s : vm.SessionGroups()) Put(StackKeyOf(*s, StackSets::kGood), false, 3, At(6, 1, 0));
    vm.SetSelectedRow(vm.RowOf("/n/Red/0.fits"));
    ASSERT_NE(vm.FilterTypes(), nullptr);
    for (const char* filter : {"Red", "Green", "Blue"}) vm.FilterTypes()->Set("M 33", filter, CameraFilterType::Broadband);

    struct Seen {
        size_t Options;
        bool HasOptions;
        size_t Ready;
        bool CameraFrames;
    };
    const auto seen = [&] {
        return Seen{vm.ColourOptionsForSelected().size(), vm.HasColourOptions(), vm.ColourPicturesReady().size(),
                    vm.HasCameraFrames(vm.SessionGroups())};
    };
    const Seen alone = seen();
    EXPECT_EQ(alone.Options, 1u) << "RGB from the three filters";
    EXPECT_TRUE(alone.HasOptions);
    EXPECT_EQ(alone.Ready, 1u);
    EXPECT_FALSE(alone.CameraFrames);

    // Joined names are matched trimmed and ignoring case; one name alone joins nothing.
    vm.SetJoinedTargetNames({"M 31"});
    EXPECT_EQ(seen().Options, 1u);
    vm.SetJoinedTargetNames({"M 33", "M 31"});
    const Seen joined = seen();
    EXPECT_EQ(joined.Options, 0u);
    EXPECT_FALSE(joined.HasOptions);
    EXPECT_EQ(joined.Ready, 0u);
    EXPECT_TRUE(joined.CameraFrames);
}

TEST_F(StacksMenuWindowTest, TheJoinedNightsStackShowsFromTheRailWithItsGroup) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05"),
          Light("/n/b/1.fits", "M31", "Ha", "2024-10-09"), Light("/n/b/2.fits", "M31", "Ha", "2024-10-09")});
    const auto first = SessionOf("M31", "2024-10-05");
    const auto second = SessionOf("M31", "2024-10-09");
    ASSERT_TRUE(first && second);
    const auto joined = AllNights({first, second});
    RailNode* node = vm.RailModel()->NodeOf(*joined);
    ASSERT_NE(node, nullptr);

    // No stack of the good frames of all nights yet: nothing changes.
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_FALSE(vm.StackShown());
    // Only the all-frames stack: still nothing, the rail shows the good frames' one.
    Put(StackKeyOf(*joined, StackSets::kAll), false, 4, At(10, 1, 0));
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_FALSE(vm.StackShown());

    const StackEntry good = Put(StackKeyOf(*joined, StackSets::kGood), false, 4, At(10, 2, 0));
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_TRUE(vm.StackShown());
    EXPECT_EQ(vm.Stacking().ShownKey, good.Key);
    ASSERT_NE(vm.StackingModel()->ShownStackSession(), nullptr);
    EXPECT_EQ(vm.StackingModel()->ShownStackSession()->Key, joined->Key);
    EXPECT_EQ(vm.RailModel()->SelectedSession(), node);
    ASSERT_NE(vm.SelectedRow(), nullptr);
    EXPECT_TRUE(vm.SelectedRow()->Session() == first || vm.SelectedRow()->Session() == second);
    EXPECT_EQ(vm.Status(), QStringLiteral("Stack shown."));
}

// A stack asked for from the rail while another one runs leaves everything as it is: the selected
// frame and rail line stay and the dialog stays shut; once the run is over the same request
// selects the session's line and frame and opens the dialog.
TEST_F(StacksMenuWindowTest, AStackAskedForFromTheRailWaitsUntilTheRunningOneEnds) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05"),
          Light("/n/b/1.fits", "M31", "Ha", "2024-10-09"), Light("/n/b/2.fits", "M31", "Ha", "2024-10-09"),
          Light("/n/c/1.fits", "M42", "Ha", "2024-10-12"), Light("/n/c/2.fits", "M42", "Ha", "2024-10-12")});
    const auto first = SessionOf("M31", "2024-10-05");
    const auto second = SessionOf("M31", "2024-10-09");
    const auto elsewhere = SessionOf("M42", "2024-10-12");
    ASSERT_TRUE(first && second && elsewhere);
    const auto joined = AllNights({first, second});
    struct Case {
        const char* request;
        std::shared_ptr<SessionGroup> group;
        std::vector<std::shared_ptr<SessionGroup>> owners;  // the sessions the selected frame may come from
        std::function<void(RailNode*)> open;
    };
    const Case cases[] = {
        {"one session", first, {first}, [&](RailNode* node) { vm.OpenStackForSession(node, first, std::nullopt); }},
        {"joined nights", joined, {first, second}, [&](RailNode* node) { vm.OpenStackForNights(node, joined, StackSets::kGood); }},
    };
    StackDialogViewModel& dialog = *vm.StackDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        RailNode* node = vm.RailModel()->NodeOf(*c.group);
        RailNode* other = vm.RailModel()->NodeOf(*elsewhere);
        ASSERT_TRUE(node && other);
        vm.RailModel()->SetSelectedSession(other);
        const auto kept = elsewhere->Frames.back();
        vm.SetSelectedRow(kept);
        dialog.SetStackVisible(false);

        dialog.SetIsStacking(true);
        c.open(node);
        EXPECT_EQ(vm.SelectedRow(), kept);
        EXPECT_EQ(vm.RailModel()->SelectedSession(), other);
        EXPECT_FALSE(dialog.StackVisible());

        dialog.SetIsStacking(false);
        c.open(node);
        EXPECT_EQ(vm.RailModel()->SelectedSession(), node);
        ASSERT_NE(vm.SelectedRow(), nullptr);
        EXPECT_NE(std::find(c.owners.begin(), c.owners.end(), vm.SelectedRow()->Session()), c.owners.end());
        EXPECT_TRUE(dialog.StackVisible());
    }
}

TEST_F(StacksMenuWindowTest, RemovingAStackRefreshesTheRailMarksTabsAndLists) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05")});
    const auto session = vm.SessionGroups().front();
    const StackEntry good = Put(StackKeyOf(*session, StackSets::kGood), false, 2, At(6, 2, 5));
    vm.RailModel()->RefreshRailStacks();
    RailNode* node = vm.RailModel()->NodeOf(*session);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->StackNote().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Stacked"));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(vm.StackingModel()->AllStacks().front()).Future));
    ASSERT_TRUE(vm.StackShown());
    ASSERT_TRUE(vm.StackDialog()->HasStack());

    int listsRebuilt = 0;
    QObject::connect(vm.StackingModel(), &StackingViewModel::StoredStacksChanged, [&] { ++listsRebuilt; });
    vm.StackingModel()->RemoveStack(vm.StackingModel()->AllStacks().front());
    EXPECT_FALSE(vm.Stacks()->Find(good.Key));
    EXPECT_FALSE(fs::exists(good.Path));
    EXPECT_EQ(listsRebuilt, 1);
    EXPECT_TRUE(node->StackNote().isEmpty()) << node->StackNote().toStdString();
    EXPECT_FALSE(vm.StackDialog()->HasStack());
    EXPECT_FALSE(vm.StackShown()) << "the stack on screen gives way to the frame";
    EXPECT_TRUE(vm.StackingModel()->AllStacks().empty());
    EXPECT_EQ(vm.Status(), QStringLiteral("Removed the stack Ha \u00B7 ") + QString::fromStdString(session->Night) +
                               QStringLiteral(" (good frames)."));
}

}  // namespace
}  // namespace halvora::app
