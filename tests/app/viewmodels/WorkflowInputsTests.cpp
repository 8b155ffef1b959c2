// Workflows prepared from the main window over generated frames: the refusals and their status
// lines, the titles, and the recipes' input steps run on a thread of their own as the runner runs
// them: a filter's stack made once and then reused (made again once with "stack again"), a colour
// picture from three filter stacks, the colour camera's and the dual-band inputs refusing a black
// and white stack, a mosaic filter found in one panel only, and the equalised panel cap and layout key.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"
#include "support/GeneratedFixtures.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/WorkflowSources.h"
#include "workflow/WorkflowSetup.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::workflow::PictureRef;
using engine::workflow::WorkflowSetup;
using engine::workflow::WorkNode;

// What an input step gave when run on its own thread, the UI thread turning meanwhile.
struct Ran {
    // Main takes the node's "main" output and Second its "oiii" one. Either stays as constructed
    // when the node throws or has no such output, which is why the tests look at Error before
    // Main.
    PictureRef Main, Second;
    std::string Error;  // "cancelled" when it was
    std::vector<std::string> Texts;
    bool Has(const std::string& start) const {
        // rfind from position 0 can only match at the start, so this is a prefix test: "Stacking"
        // finds "Stacking Ha (4 frames)", but not a text with the word further in.
        return std::any_of(Texts.begin(), Texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
};

// The node runs on a second thread while the calling thread keeps processing Qt events, so a step
// that hands work to the UI thread and waits for it can go on. Whatever the node throws as a
// std::exception comes back as text in Error, and the tests compare refusals word for word.
Ran RunInput(WorkNode& node) {
    Ran ran;
    // Guards the texts alone, in case progress is reported from more than one thread. The pictures
    // and Error are written by the runner thread and read only after the join.
    std::mutex lock;
    std::atomic<bool> done = false;
    std::thread runner([&] {
        engine::workflow::NodeRun run;
        run.TextProgress = [&](const std::string& text) {
            std::lock_guard guard(lock);
            ran.Texts.push_back(text);
        };
        run.FractionProgress = [](double) {};
        // An exception leaving a std::thread's function ends the process, so it is caught in here
        // and turned into text.
        try {
            auto outputs = node.Run(run, node.Options);
            if (const PictureRef* main = outputs.Find("main")) ran.Main = *main;
            if (const PictureRef* oiii = outputs.Find("oiii")) ran.Second = *oiii;
        } catch (const engine::CancelledError&) {
            ran.Error = "cancelled";
        } catch (const std::exception& e) {
            ran.Error = e.what();
        }
        // Reached after a normal return and after either handler, so a refusing node ends the
        // event loop below just as a finished one does.
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 180000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The join makes the runner's writes to ran visible here, so ran can be returned without
    // taking the lock.
    runner.join();
    return ran;
}

class WorkflowInputsTest : public ::testing::Test {
protected:
    // Declared before vm and therefore destroyed after it: the view model, whose scan cache lies
    // in this folder, goes first.
    Scratch dir;
    MainViewModel vm;
    orvella::test::StackTruth frames;

    void SetUp() override {
        // Each test gets a cache file in its own scratch folder. The assertion below stops the
        // set-up when it could not be opened.
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        // An empty function takes the place of the saving hook, so a save made through it writes
        // nothing.
        vm.Stacking().SaveSettings = [] {};
        vm.Stacking().UseGpu = false;
        // Four small frames from a fixed seed. All sessions made by AddSession are copies of
        // these, so their stacks share one size, and the tests compare it with frames.Width and
        // frames.Height.
        frames = orvella::test::StackTruth::Make(
            "--count 4 --width 128 --height 96 --stars 30 --min-peak 40 --max-peak 200 --shift 2 --angle 0 "
            "--bitpix -32 --seed 11 --sigma 20");
    }

    // The generated frames once more as a session of the target and filter (a colour camera's
    // when `colour`).
    void AddSession(const std::string& target, const std::string& filter, bool colour = false, int count = 4) {
        // count must lie between 0 and the four generated frames, since the range is taken from
        // the start of the list without a check. The mosaic refusal test passes 2 to get a shorter
        // session.
        AddFrames(target, filter, std::vector<fs::path>(frames.Frames.begin(), frames.Frames.begin() + count), colour);
    }
    // The files as the session's frames, each copied under a name of its own; a frame whose header
    // carries a sky position keeps it as its plate solution.
    void AddFrames(const std::string& target, const std::string& filter, const std::vector<fs::path>& files,
                   bool colour = false) {
        const fs::path folder = dir / (target + "_" + filter);
        fs::create_directories(folder);
        std::vector<std::string> paths;
        for (size_t i = 0; i < files.size(); ++i) {
            // Numbering the copies lets the same source be passed twice: {panel(0), panel(0)}
            // becomes frame_0.fits and frame_1.fits, two frames with paths of their own. A second
            // call for the same target and filter would write over the first one's copies.
            const fs::path copy = folder / ("frame_" + std::to_string(i) + ".fits");
            fs::copy_file(files[i], copy, fs::copy_options::overwrite_existing);
            const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(copy);
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = copy.string();
            r->Measured = true;
            r->NStars = 30;
            // The figures are made up, not measured from the pixels: 2.0, 2.1, 2.2 and so on, so
            // the frames of a session differ in sharpness.
            r->MedianFwhm = 2.0 + 0.1 * double(i);
            r->Width = header.Width;
            r->Height = header.Height;
            if (auto plate = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
                plate && plate->HasWcs())
                r->Plate = std::make_shared<engine::solve::PlateSolution>(*plate);
            r->Object = target;
            r->Filter = filter;
            r->ExpTime = "300";
            // One digit of minutes keeps the time well formed. The first ten frames get times of
            // their own; from the eleventh on they repeat.
            r->DateObs = "2024-10-05T22:0" + std::to_string(i % 10) + ":00";
            r->Verdict = "good";
            // Only this mark makes the frame a colour camera's; the copied pixels stay the same.
            if (colour) r->AnalysisBin = 2;
            vm.Enqueue(r, vm.ScanGeneration());
            paths.push_back(copy.string());
        }
        // The order matters: the queued results are drained first, then the sessions are rebuilt,
        // and only then are the rows looked up by path and given their verdicts.
        vm.DrainPending();
        vm.RebuildSessions();  // as at the end of a scan
        // Judged good whatever the thresholds make of the made-up measurements.
        for (const std::string& path : paths) {
            const auto row = vm.RowOf(path);
            ASSERT_TRUE(row) << path;
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
        }
    }

    static WorkNode* Input(const WorkflowSetup& setup, const std::string& title, const std::string& id) {
        for (const auto& workflow : setup.Workflows)
            if (workflow->Title == title) return &workflow->Node(id);
        return nullptr;
    }
    static std::vector<std::string> Titles(const WorkflowSetup& setup) {
        std::vector<std::string> out;
        for (const auto& workflow : setup.Workflows) out.push_back(workflow->Title);
        return out;
    }
};

TEST_F(WorkflowInputsTest, WithoutATargetOrFiltersThereIsNoSetupAndTheStatusSaysWhy) {
    EXPECT_EQ(vm.PrepareWorkflows({}, false, std::nullopt, {}), nullptr);
    EXPECT_EQ(vm.Status(), QStringLiteral("Select a frame of the target first."));
    AddSession("M 31", "Red");
    // Red alone completes none of the sets the status line lists, so there is a target but still
    // no setup.
    EXPECT_EQ(vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {}), nullptr);
    EXPECT_EQ(vm.Status(), QStringLiteral("M 31 has no filters for a workflow (it needs R, G and B, Ha and OIII, "
                                              "or a color camera's frames)."));
}

TEST_F(WorkflowInputsTest, AFilterStackIsMadeOnceThenReusedAndStackAgainMakesItOnceMore) {
    for (const char* filter : {"Red", "Green", "Blue", "Ha"}) AddSession("M 31", filter);
    // The spaces around the name are deliberate: the setup's target below must come out without
    // them.
    const auto setup = vm.PrepareWorkflows(QStringLiteral(" M 31 "), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    EXPECT_EQ(setup->Target, "M 31");
    EXPECT_EQ(setup->TemporaryDirectory, fs::path(vm.Stacks()->TemporaryDirectory()) / "workflow");
    ASSERT_FALSE(setup->Workflows.empty());
    EXPECT_TRUE(setup->Workflows.front()->IsDefault);
    // Preparing makes no stack. The files appear in this list once an input step has run, as the
    // count of 1 further down shows.
    EXPECT_TRUE(setup->StackFiles().empty());

    // The first node with this id in any of the recipes. It points into the setup, which has to
    // outlive it.
    WorkNode* ha = nullptr;
    for (const auto& workflow : setup->Workflows)
        for (auto& node : workflow->Nodes)
            if (node.Id == "ha" && !ha) ha = &node;
    ASSERT_TRUE(ha) << "a recipe with the Ha stack";
    const Ran first = RunInput(*ha);
    ASSERT_EQ(first.Error, "");
    ASSERT_TRUE(first.Main);
    EXPECT_EQ(first.Main->Name, "Ha stack");
    EXPECT_EQ(first.Main->Width, frames.Width);
    EXPECT_EQ(first.Main->Height, frames.Height);
    EXPECT_EQ(first.Main->Channels, 1);
    EXPECT_TRUE(first.Has("Stacking Ha (4 frames)"));
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
    ASSERT_EQ(setup->StackFiles().size(), 1u);

    // The same node run again must find the stack the first run stored, so no progress text may
    // begin with "Stacking".
    const Ran reused = RunInput(*ha);
    ASSERT_EQ(reused.Error, "");
    EXPECT_FALSE(reused.Has("Stacking")) << "stored: no second stack";

    // Stack again: the letter's stack is made once more, then reused.
    const auto again = vm.PrepareWorkflows(QStringLiteral("M 31"), true, std::nullopt, {});
    ASSERT_TRUE(again);
    // The new setup has nodes of its own; the earlier pointer still belongs to the first setup,
    // which was prepared without stacking again.
    WorkNode* ha2 = nullptr;
    for (const auto& workflow : again->Workflows)
        for (auto& node : workflow->Nodes)
            if (node.Id == "ha" && !ha2) ha2 = &node;
    ASSERT_TRUE(ha2);
    // These two lines depend on their order. The first run uses up the request to stack again and
    // the second must reuse its result, although both run the same node of the same setup.
    EXPECT_TRUE(RunInput(*ha2).Has("Stacking Ha (4 frames)"));
    EXPECT_FALSE(RunInput(*ha2).Has("Stacking"));
}

TEST_F(WorkflowInputsTest, TheColourInputStacksEachFilterAndCombinesThem) {
    for (const char* filter : {"Red", "Green", "Blue"}) AddSession("M 31", filter);
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* picture = nullptr;
    for (auto& node : setup->Workflows.front()->Nodes)
        if (node.Id == "pic") picture = &node;
    ASSERT_TRUE(picture);
    const Ran ran = RunInput(*picture);
    ASSERT_EQ(ran.Error, "");
    ASSERT_TRUE(ran.Main);
    EXPECT_EQ(ran.Main->Name, "RGB picture");
    EXPECT_EQ(ran.Main->Channels, 3);
    EXPECT_EQ(ran.Main->Width, frames.Width);
    EXPECT_TRUE(ran.Has("Making the RGB picture"));
    for (const char* filter : {"Stacking Red (4 frames)", "Stacking Green (4 frames)", "Stacking Blue (4 frames)"})
        EXPECT_TRUE(ran.Has(filter)) << filter;
    // One file for each filter's stack; the combined picture is not counted among them.
    EXPECT_EQ(setup->StackFiles().size(), 3u);
}

TEST_F(WorkflowInputsTest, ColourCameraAndDualBandInputsRefuseABlackAndWhiteStack) {
    // Marked as a colour camera's, the sessions bring up the recipes with these inputs, but the
    // files are the plain generated frames. Their stack therefore comes out with one channel, and
    // each input refuses it in its own words.
    AddSession("NGC 7000", "UVIR", true);
    AddSession("NGC 7000", "L-eXtreme", true);
    const auto setup = vm.PrepareWorkflows(QStringLiteral("NGC 7000"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* camera = nullptr;
    WorkNode* dual = nullptr;
    for (const auto& workflow : setup->Workflows)
        for (auto& node : workflow->Nodes) {
            if (node.Title == "Color camera stack" && !camera) camera = &node;
            if (node.Id == "dual" && !dual) dual = &node;
        }
    ASSERT_TRUE(camera);
    ASSERT_TRUE(dual);
    EXPECT_EQ(RunInput(*camera).Error, "The color camera's stack came out in black and white.");
    EXPECT_EQ(RunInput(*dual).Error,
              "The dual-band stack came out in black and white: it needs the colour camera's raw frames.");
}

TEST_F(WorkflowInputsTest, AMosaicFilterInOnePanelOnlyIsRefusedByItsLetter) {
    for (const char* filter : {"Red", "Green", "Blue", "Ha"}) AddSession("M31_1", filter);
    // The second panel has the three colours, with two frames each, but no Ha, so the Ha mosaic is
    // left with a single panel.
    for (const char* filter : {"Red", "Green", "Blue"}) AddSession("M31_2", filter, false, 2);
    // Naming one panel is enough: M31_1 and M31_2 are taken together as the two panels of M31.
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M31_1"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    EXPECT_EQ(setup->Target, "M31 (2 panels)");
    WorkNode* stitchHa = nullptr;
    for (const auto& workflow : setup->Workflows)
        for (auto& node : workflow->Nodes)
            if (node.Kind == engine::workflow::NodeKind::Input && node.Title == "Stitch Ha mosaic") stitchHa = &node;
    ASSERT_TRUE(stitchHa);
    const Ran ran = RunInput(*stitchHa);
    EXPECT_EQ(ran.Error, "Fewer than 2 mosaic panels have enough frames for filter 'H'.");
    // The work on the first panel had begun before the refusal, and the numbering counts both
    // panels although one has no Ha.
    EXPECT_TRUE(ran.Has("Panel 1/2 (M31_1 \u00B7 Ha): ensuring stack"));
}

TEST_F(WorkflowInputsTest, TwoPanelsStitchIntoAMosaicWhoseLayoutTheNextFilterReuses) {
    // Panels 0 and 1 sit side by side, 0 and 2 one above the other: the green mosaic stands on
    // other panels, yet takes the red one's layout (its centre and canvas).
    const fs::path sky = orvella::test::GeneratedFixtures(
        "mosaic_panels.py", "--out {out} --width 360 --height 270 --stars 400 --overlap 0.25 --seed 5");
    const auto panel = [&](int k) { return sky / ("panel_" + std::to_string(k) + ".fits"); };
    AddFrames("M31_1", "Red", {panel(0), panel(0)});
    AddFrames("M31_2", "Red", {panel(1), panel(1)});
    AddFrames("M31_1", "Green", {panel(0), panel(0)});
    AddFrames("M31_2", "Green", {panel(2), panel(2)});
    AddFrames("M31_1", "Blue", {panel(0), panel(0)});
    AddFrames("M31_2", "Blue", {panel(1), panel(1)});
    // Here the target is left empty and the panels are named outright, the other way to ask for a
    // mosaic.
    const auto setup = vm.PrepareWorkflows({}, false, std::nullopt, {QStringLiteral("M31_1"), QStringLiteral("M31_2")});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    EXPECT_EQ(setup->Target, "M31 (2 panels)");
    WorkNode* red = nullptr;
    WorkNode* green = nullptr;
    for (auto& node : setup->Workflows.front()->Nodes) {
        if (node.Title == "Stitch R mosaic") red = &node;
        if (node.Title == "Stitch G mosaic") green = &node;
    }
    ASSERT_TRUE(red && green);
    // Red has to run before green: its run sets the layout that green is then expected to take
    // over.
    const Ran first = RunInput(*red);
    ASSERT_EQ(first.Error, "");
    ASSERT_TRUE(first.Main && first.Main->Mosaic && first.Main->Mosaic->Layout);
    EXPECT_EQ(first.Main->Name, "M31 \u00B7 R mosaic");
    const int32_t panelWidth = engine::FitsReader::ReadHeaderOnly(panel(0)).Width;
    // For a panel 360 pixels wide the bound is 360 * 6 / 5 = 432. Two of them side by side sharing
    // a quarter span about 630, so one panel alone fails and a real stitch passes with room to
    // spare.
    EXPECT_GT(first.Main->Width, panelWidth * 6 / 5) << "wider than one panel";
    EXPECT_TRUE(first.Has("Panel 1/2 (M31_1 \u00B7 Red): ensuring stack"));
    EXPECT_TRUE(first.Has("Panel 2/2 (M31_2 \u00B7 Red): solving & loading panel"));
    EXPECT_EQ(first.Main->Mosaic->WarpedPanels.size(), 2u);

    const Ran second = RunInput(*green);
    ASSERT_EQ(second.Error, "");
    ASSERT_TRUE(second.Main && second.Main->Mosaic && second.Main->Mosaic->Layout);
    // A layout worked out from panels 0 and 2 would be taller than wide. The same canvas, and a
    // centre equal to the last bit, show that the red layout was taken over and not computed
    // again.
    EXPECT_EQ(second.Main->Width, first.Main->Width);
    EXPECT_EQ(second.Main->Height, first.Main->Height);
    EXPECT_EQ(second.Main->Mosaic->Layout->RaRad, first.Main->Mosaic->Layout->RaRad);
    EXPECT_EQ(second.Main->Mosaic->Layout->DecRad, first.Main->Mosaic->Layout->DecRad);
}

TEST(WorkflowMosaicRulesTest, EqualisedCapsAndLayoutKeys) {
    struct Case {
        std::vector<int> Counts;
        int Cap;
    };
    // The cap is the smallest count when the counts differ: 25 for 40, 25, 25. Equal counts need
    // none and give 0, as do an empty list and 40 with 1. A panel with no frames is passed over,
    // so 12, 0, 9 gives 9.
    for (const Case& c : {Case{{40, 25, 25}, 25}, Case{{30, 30}, 0}, Case{{40, 1}, 0}, Case{{12, 0, 9}, 9}, Case{{}, 0}})
        EXPECT_EQ(EqualisedPanelCap(c.Counts), c.Cap) << c.Counts.size();
    // The key joins projection, scale with two decimals and largest output size. Changing all
    // three changes each part, while the feathering set last leaves no trace in it, so mosaics
    // differing only there share a layout key.
    engine::stacking::MosaicOptions options;
    EXPECT_EQ(MosaicLayoutKey(options), "GnomonicTan|1.00|12000");
    options.Projection = engine::stacking::MosaicProjection::Stereographic;
    options.ScaleFactor = 0.5;
    options.MaxOutputDimension = 8000;
    options.FeatherFraction = 0.3;  // not part of the layout
    EXPECT_EQ(MosaicLayoutKey(options), "Stereographic|0.50|8000");
}

}  // namespace
}  // namespace halvora::app
