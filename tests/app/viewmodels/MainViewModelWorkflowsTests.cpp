// The workflows on the main view model, over generated frames: what the main window offers and
// makes for them.
//
// Prepared from the main window: the refusals and their status lines, the titles, and the recipes'
// input steps run on a thread of their own as the runner runs them: a filter's stack made once and
// then reused (made again once with "stack again"), a colour picture from three filter stacks, the
// colour camera's and the dual-band inputs refusing a black and white stack, a mosaic filter found
// in one panel only, and the equalised panel cap and layout key.
//
// The stacks workflows stand on: a missing stack is made and stored with the workflow's caption,
// then reused; a deleted file, a restack letter or another cap make it again; CancelStack and the
// workflow's own stop end it without an entry or a ".part" file; a second stack while one runs, and
// a missing store, are refused.
//
// The Mosaic Stitcher resolves a scanned target's choice on its own worker: the main view model's
// road makes the stack on the UI thread meanwhile, hands back its file (the frame cap making a
// stack of its own), then reuses it; a stop ends it as cancelled.
//
// The workflow offer as a property the tool strip binds to: off with nothing selected, on for a
// selected colour camera's frames, and re-announced whenever the selection turns it over.
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"
#include "core/AtomicFile.h"
#include "support/GeneratedFixtures.h"
#include "support/LoopbackCatalogue.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/WorkflowSources.h"
#include "workflow/InputSteps.h"
#include "workflow/WorkflowSetup.h"
#include "support/StackTruth.h"
#include "MainViewModelAccess.h"
#include "ScratchWindow.h"
#include "StackingFixtures.h"
#include "core/Error.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/ColourPictures.h"
#include "app/stacking/ColourPlans.h"
#include "app/stacking/MosaicTargetNames.h"
#include "viewmodels/MosaicSourceChoices.h"
#include "shell/WorkerFailure.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;

using engine::workflow::PictureRef;
using engine::workflow::WorkflowSetup;
using engine::workflow::WorkNode;

// What an input step gave when run on its own thread, the UI thread turning meanwhile.
struct Ran {
    PictureRef Main, Second;
    std::string Error;  // "cancelled" when it was
    std::vector<std::string> Texts;
    bool Has(const std::string& start) const {
        return std::any_of(Texts.begin(), Texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
};

// The node of that id in the first workflow of a preparation, or null.
WorkNode* FirstWorkflowNode(const WorkflowSetup& setup, const std::string& id) {
    for (auto& node : setup.Workflows.front()->Nodes)
        if (node.Id == id) return &node;
    return nullptr;
}

Ran RunInput(WorkNode& node) {
    Ran ran;
    std::mutex lock;
    std::atomic<bool> done = false;
    std::thread runner([&] {
        engine::workflow::NodeRun run;
        run.TextProgress = [&](const std::string& text) {
            std::lock_guard guard(lock);
            ran.Texts.push_back(text);
        };
        run.FractionProgress = [](double) {};
        try {
            auto outputs = node.Run(run, node.Options);
            if (const PictureRef* main = outputs.Find("main")) ran.Main = *main;
            if (const PictureRef* oiii = outputs.Find("oiii")) ran.Second = *oiii;
        } catch (const engine::CancelledError&) {
            ran.Error = "cancelled";
        } catch (const std::exception& e) {
            ran.Error = e.what();
        }
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 180000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    runner.join();
    return ran;
}

class WorkflowInputsTest : public stacking_fixtures::ScratchWindowTest {
protected:
    orvella::test::StackTruth frames;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        frames = orvella::test::StackTruth::Make(
            "--count 4 --width 128 --height 96 --stars 30 --min-peak 40 --max-peak 200 --shift 2 --angle 0 "
            "--bitpix -32 --seed 11 --sigma 20");
    }

    // The generated frames once more as a session of the target and filter (a colour camera's
    // when `colour`).
    void AddSession(const std::string& target, const std::string& filter, bool colour = false, int count = 4) {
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
            const fs::path copy = folder / ("frame_" + std::to_string(i) + ".fits");
            fs::copy_file(files[i], copy, fs::copy_options::overwrite_existing);
            const engine::FitsImage header = engine::FitsReader::ReadHeaderOnly(copy);
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = copy.string();
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = 2.0 + 0.1 * double(i);
            r->Width = header.Width;
            r->Height = header.Height;
            if (auto plate = engine::solve::PlateSolution::FromFitsHeader(header.Header, header.Width, header.Height);
                plate && plate->HasWcs())
                r->Plate = std::make_shared<engine::solve::PlateSolution>(*plate);
            r->Object = target;
            r->Filter = filter;
            r->ExpTime = "300";
            r->DateObs = "2024-10-05T22:0" + std::to_string(i % 10) + ":00";
            r->Verdict = "good";
            if (colour) r->AnalysisBin = 2;
            vm.Enqueue(r, vm.ScanGeneration());
            paths.push_back(copy.string());
        }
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
    EXPECT_EQ(vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {}), nullptr);
    EXPECT_EQ(vm.Status(), QStringLiteral("M 31 has no filters for a workflow (it needs R, G and B, Ha and OIII, "
                                              "or a color camera's frames)."));
}

TEST_F(WorkflowInputsTest, AFilterStackIsMadeOnceThenReusedAndStackAgainMakesItOnceMore) {
    for (const char* filter : {"Red", "Green", "Blue", "Ha"}) AddSession("M 31", filter);
    const auto setup = vm.PrepareWorkflows(QStringLiteral(" M 31 "), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    EXPECT_EQ(setup->Target, "M 31");
    EXPECT_EQ(setup->TemporaryDirectory, fs::path(vm.Stacks()->TemporaryDirectory()) / "workflow");
    ASSERT_FALSE(setup->Workflows.empty());
    EXPECT_TRUE(setup->Workflows.front()->IsDefault);
    EXPECT_TRUE(setup->StackFiles().empty());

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

    const Ran reused = RunInput(*ha);
    ASSERT_EQ(reused.Error, "");
    EXPECT_FALSE(reused.Has("Stacking")) << "stored: no second stack";

    // Stack again: the letter's stack is made once more, then reused.
    const auto again = vm.PrepareWorkflows(QStringLiteral("M 31"), true, std::nullopt, {});
    ASSERT_TRUE(again);
    WorkNode* ha2 = nullptr;
    for (const auto& workflow : again->Workflows)
        for (auto& node : workflow->Nodes)
            if (node.Id == "ha" && !ha2) ha2 = &node;
    ASSERT_TRUE(ha2);
    EXPECT_TRUE(RunInput(*ha2).Has("Stacking Ha (4 frames)"));
    EXPECT_FALSE(RunInput(*ha2).Has("Stacking"));
}

TEST_F(WorkflowInputsTest, TheColourInputStacksEachFilterAndCombinesThem) {
    for (const char* filter : {"Red", "Green", "Blue"}) AddSession("M 31", filter);
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* picture = FirstWorkflowNode(*setup, "pic");
    ASSERT_TRUE(picture);
    const Ran ran = RunInput(*picture);
    ASSERT_EQ(ran.Error, "");
    ASSERT_TRUE(ran.Main);
    EXPECT_EQ(ran.Main->Name, "RGB picture");
    EXPECT_EQ(ran.Main->Channels, 3);
    EXPECT_EQ(ran.Main->Width, frames.Width);
    EXPECT_TRUE(ran.Has("Making the RGB picture"));
    for (const char* filter : {"Color picture: stacking Red (1 of 3)", "Color picture: stacking Green (2 of 3)",
                               "Color picture: stacking Blue (3 of 3)"})
        EXPECT_TRUE(ran.Has(filter)) << filter;
    EXPECT_TRUE(ran.Has("RGB color picture of M 31 made for the editor."));
    EXPECT_EQ(setup->StackFiles().size(), 3u);
    // The picture is kept in the stack store as the colour menu's own would be.
    const auto kept = vm.Stacks()->Find(ColourStoreKey("M 31", engine::stacking::ColourPalette::Rgb, false));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(fs::exists(kept->Path));
    EXPECT_EQ(vm.StackingModel()->CurrentColour(), nullptr) << "made for the workflow, not shown";

    // Stack again: each filter is stacked once more for the picture, then reused.
    const auto again = vm.PrepareWorkflows(QStringLiteral("M 31"), true, std::nullopt, {});
    ASSERT_TRUE(again);
    WorkNode* picture2 = FirstWorkflowNode(*again, "pic");
    ASSERT_TRUE(picture2);
    const Ran remade = RunInput(*picture2);
    ASSERT_EQ(remade.Error, "");
    EXPECT_TRUE(remade.Has("Color picture: stacking Red (1 of 3)"));
    const Ran reused = RunInput(*picture2);
    ASSERT_EQ(reused.Error, "");
    EXPECT_FALSE(reused.Has("Color picture: stacking")) << "made once per preparation";
}

// A colour input asked for a palette whose filters the target lacks says which palette, and
// stacks nothing.
TEST_F(WorkflowInputsTest, AColourInputForAPaletteWithoutItsFiltersNamesThePalette) {
    for (const char* filter : {"Red", "Green", "Blue"}) AddSession("M 31", filter);
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* picture = FirstWorkflowNode(*setup, "pic");
    ASSERT_TRUE(picture);
    using engine::stacking::ColourPalette;
    for (const auto& [palette, error] :
         {std::pair{ColourPalette::Hoo, "The target has not the filters for HOO (Ha + OIII)."},
          {ColourPalette::Sho, "The target has not the filters for SHO (SII + Ha + OIII)."},
          {ColourPalette::Lrgb, "The target has not the filters for LRGB."}}) {
        picture->Options = engine::workflow::ColourInputOptions{palette, false};
        const Ran ran = RunInput(*picture);
        EXPECT_EQ(ran.Error, error);
        EXPECT_FALSE(ran.Has("Color picture: stacking"));
    }
    EXPECT_TRUE(setup->StackFiles().empty());
}

// A colour input whose build fails fails with the build's last message, and keeps no picture.
TEST_F(WorkflowInputsTest, AColourInputThatCannotBeMadeFailsWithTheColourBuildsLastMessage) {
    const auto small = orvella::test::StackTruth::Make(
        "--count 4 --width 96 --height 72 --stars 30 --min-peak 40 --max-peak 200 --shift 2 --angle 0 "
        "--bitpix -32 --seed 12 --sigma 20");
    AddSession("M 31", "Red");
    AddSession("M 31", "Green");
    AddFrames("M 31", "Blue", small.Frames);
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M 31"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* picture = FirstWorkflowNode(*setup, "pic");
    ASSERT_TRUE(picture);
    const Ran ran = RunInput(*picture);
    EXPECT_EQ(ran.Error, "Could not make the color picture: The Blue stack is 96x72, the others 128x96: stacks of "
                         "another size cannot be combined.");
    EXPECT_FALSE(ran.Main);
    EXPECT_FALSE(vm.Stacks()->Find(ColourStoreKey("M 31", engine::stacking::ColourPalette::Rgb, false)).has_value());
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
}

TEST_F(WorkflowInputsTest, TheColourInputBalancesItsColourOnTheCatalogueStarsOfItsSky) {
    // Three stacks of one star field with a sky position, each a session of three frames.
    const fs::path field = orvella::test::GeneratedFixtures(
        "colour_starfield.py", "--out {out} --width 400 --height 300 --density 3000");
    for (const auto& [filter, file] : {std::pair{"Red", "R.fits"}, {"Green", "G.fits"}, {"Blue", "B.fits"}})
        AddFrames("M 42", filter, std::vector<fs::path>(3, field / file));
    const auto setup = vm.PrepareWorkflows(QStringLiteral("M 42"), false, std::nullopt, {});
    ASSERT_TRUE(setup) << vm.Status().toStdString();
    WorkNode* picture = FirstWorkflowNode(*setup, "pic");
    ASSERT_TRUE(picture);
    Ran catalogued, starBalanced;
    {
        orvella::testsupport::LoopbackCatalogue catalogue(engine::core::ReadWholeFile(field / "gaia.tsv"),
                                                          dir / "gaia-cache");
        catalogued = RunInput(*picture);
        EXPECT_EQ(catalogue.Requests(), 1);
    }
    {
        // The same stacks again, with a catalogue that knows no star of the cone: the star balance.
        orvella::testsupport::LoopbackCatalogue empty("", dir / "gaia-cache-empty");
        starBalanced = RunInput(*picture);
        EXPECT_EQ(empty.Requests(), 1);
    }
    for (const Ran* ran : {&catalogued, &starBalanced}) {
        ASSERT_EQ(ran->Error, "");
        ASSERT_TRUE(ran->Main);
        EXPECT_EQ(ran->Main->Name, "RGB picture");
    }
    // Had the catalogue's gains not been taken, both pictures would be the star balance's.
    const auto a = catalogued.Main->GetPlanes(), b = starBalanced.Main->GetPlanes();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 3u);
    ASSERT_EQ(b->size(), 3u);
    EXPECT_NE((*a)[0], (*b)[0]);
}

TEST_F(WorkflowInputsTest, ColourCameraAndDualBandInputsRefuseABlackAndWhiteStack) {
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
    for (const char* filter : {"Red", "Green", "Blue"}) AddSession("M31_2", filter, false, 2);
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
    const Ran first = RunInput(*red);
    ASSERT_EQ(first.Error, "");
    ASSERT_TRUE(first.Main && first.Main->Mosaic && first.Main->Mosaic->Layout);
    EXPECT_EQ(first.Main->Name, "M31 \u00B7 R mosaic");
    const int32_t panelWidth = engine::FitsReader::ReadHeaderOnly(panel(0)).Width;
    EXPECT_GT(first.Main->Width, panelWidth * 6 / 5) << "wider than one panel";
    EXPECT_TRUE(first.Has("Panel 1/2 (M31_1 \u00B7 Red): ensuring stack"));
    EXPECT_TRUE(first.Has("Panel 2/2 (M31_2 \u00B7 Red): solving & loading panel"));
    EXPECT_EQ(first.Main->Mosaic->WarpedPanels.size(), 2u);

    const Ran second = RunInput(*green);
    ASSERT_EQ(second.Error, "");
    ASSERT_TRUE(second.Main && second.Main->Mosaic && second.Main->Mosaic->Layout);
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
    for (const Case& c : {Case{{40, 25, 25}, 25}, Case{{30, 30}, 0}, Case{{40, 1}, 0}, Case{{12, 0, 9}, 9}, Case{{}, 0}})
        EXPECT_EQ(EqualisedPanelCap(c.Counts), c.Cap) << c.Counts.size();
    engine::stacking::MosaicOptions options;
    EXPECT_EQ(MosaicLayoutKey(options), "GnomonicTan|1.00|12000");
    options.Projection = engine::stacking::MosaicProjection::Stereographic;
    options.ScaleFactor = 0.5;
    options.MaxOutputDimension = 8000;
    options.FeatherFraction = 0.3;  // not part of the layout
    EXPECT_EQ(MosaicLayoutKey(options), "Stereographic|0.50|8000");
}

// ---------------------------------------------------------------------------------------------

using Result = std::shared_ptr<std::optional<StackEntry>>;

// The road's failure as its sentence; empty when it ended well, "cancelled" when it was cancelled.
std::string Outcome(const QFuture<void>& future) {
    EXPECT_TRUE(WaitUntilDone(future));
    try {
        QFuture<void>(future).waitForFinished();
    } catch (const engine::CancelledError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class WorkflowStackTest : public stacking_fixtures::ScratchWindowTest {
protected:
    std::shared_ptr<SessionGroup> red;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        red = GeneratedRedSession(dir, "M 31", 11);
    }

    QFuture<void> Ensure(Result result, std::function<void(const QString&)> progress = {},
                         std::shared_ptr<std::set<char>> restack = nullptr, int cap = 0, std::stop_token stop = {}) {
        return vm.EnsureFilterStackAsync(red, 'R', std::move(progress), stop, std::move(restack), std::nullopt, cap,
                                         std::move(result))
            .Future;
    }
    void NoPartFiles() {
        if (!fs::exists(vm.Stacks()->TemporaryDirectory())) return;
        for (const auto& file : fs::recursive_directory_iterator(vm.Stacks()->TemporaryDirectory()))
            EXPECT_NE(file.path().extension(), ".part") << file.path();
    }
};

TEST_F(WorkflowStackTest, AMissingStackIsMadeStoredAndThenReused) {
    auto made = std::make_shared<std::optional<StackEntry>>();
    QStringList texts;
    ASSERT_EQ(Outcome(Ensure(made, [&](const QString& t) { texts << t; })), "");
    ASSERT_TRUE(*made);
    EXPECT_EQ((*made)->Key, StackKeyOf(*red, 0));
    EXPECT_EQ((*made)->Frames, 4);
    EXPECT_EQ((*made)->Caption, "Stack of 4 good frames \u00B7 for a workflow");
    EXPECT_FALSE((*made)->Kept);
    EXPECT_TRUE(fs::exists((*made)->Path));
    EXPECT_EQ(vm.Stacks()->Find((*made)->Key)->Path, (*made)->Path);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front(), QStringLiteral("Stacking Red (4 frames)…"));
    EXPECT_FALSE(vm.StackDialog()->IsStacking());
    NoPartFiles();

    // Stored: handed back without stacking.
    auto again = std::make_shared<std::optional<StackEntry>>();
    QStringList none;
    ASSERT_EQ(Outcome(Ensure(again, [&](const QString& t) { none << t; })), "");
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->Path, (*made)->Path);
    EXPECT_TRUE(none.isEmpty());

    // A restack letter makes it once more and is used up; a deleted file makes it again too.
    auto restack = std::make_shared<std::set<char>>(std::set<char>{'R', 'G'});
    auto remade = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(remade, {}, restack)), "");
    EXPECT_EQ(*restack, (std::set<char>{'G'}));
    fs::remove((*remade)->Path);
    auto after = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(after, {}, restack)), "");
    EXPECT_TRUE(fs::exists((*after)->Path));
    EXPECT_EQ((*after)->Key, (*made)->Key);

    // A cap below the set's frames is its own (matched) stack of that many frames.
    auto capped = std::make_shared<std::optional<StackEntry>>();
    ASSERT_EQ(Outcome(Ensure(capped, {}, nullptr, 3)), "");
    EXPECT_EQ((*capped)->Key, CappedStackKey(StackKey(*red), 0, 4, 3));
    EXPECT_EQ((*capped)->Frames, 3);
    EXPECT_EQ((*capped)->Caption, "Stack of 3 sharpest good frames, matched in depth \u00B7 for a workflow");

    // A frame rejected since: the stored stack of 4 no longer stands for the 3 good frames.
    FrameRow::Judged rejected = red->Frames.front()->Verdicts();
    rejected.Verdict = "bad";
    red->Frames.front()->SetVerdicts(rejected);
    auto fewer = std::make_shared<std::optional<StackEntry>>();
    QStringList restacked;
    ASSERT_EQ(Outcome(Ensure(fewer, [&](const QString& t) { restacked << t; })), "");
    ASSERT_TRUE(*fewer);
    EXPECT_EQ((*fewer)->Key, StackKeyOf(*red, 0));
    EXPECT_EQ((*fewer)->Frames, 3);
    ASSERT_FALSE(restacked.isEmpty());
    EXPECT_EQ(restacked.front(), QStringLiteral("Stacking Red (3 frames)…"));
}

TEST_F(WorkflowStackTest, CancelStackAndTheWorkflowsStopEndItWithoutAnEntryOrAPartFile) {
    for (const bool byDialog : {true, false}) {
        std::stop_source stop;
        bool asked = false;
        auto made = std::make_shared<std::optional<StackEntry>>();
        const std::string outcome = Outcome(Ensure(
            made,
            [&](const QString& t) {
                // Asked as the stack starts, so the run cannot end before the request arrives.
                if (asked || !t.startsWith(QStringLiteral("Stacking Red ("))) return;
                asked = true;
                if (byDialog) vm.StackingModel()->CancelStack();
                else stop.request_stop();
            },
            nullptr, 0, stop.get_token()));
        EXPECT_TRUE(asked);
        EXPECT_EQ(outcome, "cancelled") << byDialog;
        EXPECT_FALSE(*made);
        EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*red, 0)).has_value());
        EXPECT_FALSE(vm.StackDialog()->IsStacking());
        NoPartFiles();
    }
}

TEST_F(WorkflowStackTest, ASecondStackWhileOneRunsIsRefused) {
    std::string second;
    bool tried = false;
    auto made = std::make_shared<std::optional<StackEntry>>();
    QFuture<void> other;
    const std::string first = Outcome(Ensure(made, [&](const QString&) {
        if (tried) return;
        tried = true;
        other = Ensure(std::make_shared<std::optional<StackEntry>>());
    }));
    EXPECT_EQ(first, "");
    ASSERT_TRUE(tried);
    EXPECT_EQ(Outcome(other), "The main window is busy: try again when it has finished.");
    EXPECT_TRUE(*made);
}

}  // namespace

namespace {

// The trim after a workflow's stack (and a colour picture) is asked for later, on the thread pool:
// it goes ahead only while neither a scan nor a stack runs by then.
TEST_F(WorkflowStackTest, TheMemoryTrimAfterAStackWaitsForNoScanAndNoStack) {
    const std::function<bool()> quiet = vm.NoScanOrStackRunning();
    struct Case {
        bool Scan, Stack, Trims;
    };
    for (const Case c : {Case{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}}) {
        MainViewModelTestAccess::Scanning(vm, c.Scan);
        vm.StackingModel()->Session().Running->store(c.Stack);
        EXPECT_EQ(quiet(), c.Trims) << "scan " << c.Scan << ", stack " << c.Stack;
    }
    MainViewModelTestAccess::Scanning(vm, false);
    vm.StackingModel()->Session().Running->store(false);
}

TEST(WorkflowStackStoreTest, WithoutTheScanStoreItFails) {
    MainViewModel vm;
    auto group = Session("k", "M 31", "Red", "2024-01-05");
    const QFuture<void> road =
        vm.EnsureFilterStackAsync(group, 'R', {}, {}, nullptr, std::nullopt, 0, nullptr).Future;
    EXPECT_EQ(Outcome(road), "The scan store is not available.");
}

// ---------------------------------------------------------------------------------------------

class MosaicSourceRoadTest : public stacking_fixtures::ScratchWindowTest {
protected:
    std::shared_ptr<SessionGroup> red;

    void SetUp() override {
        ScratchWindowTest::SetUp();
        if (HasFatalFailure()) return;
        red = GeneratedRedSession(dir, "M 33", 5);
    }

    // Runs the resolver on a worker, as the stitcher does, while this (UI) thread serves events.
    std::string Resolve(const MosaicSourceChoice::PathResolver& resolve, std::stop_token stop = {},
                        std::optional<MosaicSourceChoice::FrameCaps> caps = std::nullopt,
                        std::vector<std::string>* texts = nullptr,
                        std::function<void(const std::string&)> onStatus = {}) {
        auto statuses = std::make_shared<std::vector<std::string>>();
        QFuture<std::string> path = QtConcurrent::run([=] {
            return resolve(
                [statuses, onStatus](const std::string& t) {
                    statuses->push_back(t);
                    if (onStatus) onStatus(t);
                },
                stop, caps);
        });
        EXPECT_TRUE(WaitUntilDone(QFuture<void>(path)));
        if (texts) *texts = *statuses;
        return path.result();
    }

    // What the stitcher's job makes of a resolve: its path, a cancel, or the failure's message
    // (the resolver's own exception, as the job catches it on its worker).
    std::string Outcome(const MosaicSourceChoice::PathResolver& resolve, std::stop_token stop,
                        std::function<void(const std::string&)> onStatus = {}) {
        try {
            return "path " + Resolve(resolve, stop, std::nullopt, nullptr, std::move(onStatus));
        } catch (...) {
            try {
                std::rethrow_exception(WorkerFailure(std::current_exception()));
            } catch (const engine::CancelledError&) {
                return "cancelled";
            } catch (const std::exception& e) {
                return std::string("failed: ") + e.what();
            }
        }
    }

    // Leftovers of a stack that was stopped: half-written files anywhere under the scratch folder
    // or the store's folder.
    std::vector<std::string> PartFiles() {
        std::vector<std::string> out;
        for (const fs::path& root : {dir.Path(), fs::path(vm.Stacks()->TemporaryDirectory())}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->path().extension() == ".part") out.push_back(it->path().string());
        }
        return out;
    }
};

TEST_F(MosaicSourceRoadTest, AFilterChoiceIsStackedOnTheUiThreadThenReused) {
    const MosaicChoiceMakers roads = vm.MosaicChoiceRoads();
    const MosaicSourceChoice::PathResolver resolve = roads.FilterStack(red, 'R');
    std::vector<std::string> texts;
    const std::string path = Resolve(resolve, {}, std::nullopt, &texts);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(vm.Stacks()->Find(StackKeyOf(*red, 0))->Path, path);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Stacking Red (4 frames)\u2026");
    // Stored now: the same file, nothing stacked.
    std::vector<std::string> none;
    EXPECT_EQ(Resolve(resolve, {}, std::nullopt, &none), path);
    EXPECT_TRUE(none.empty());
    // A cap for the role below its frames is a stack of its own.
    const std::string capped = Resolve(resolve, {}, MosaicSourceChoice::FrameCaps{{"R", 3}, {"G", 2}});
    EXPECT_NE(capped, path);
    EXPECT_TRUE(fs::exists(capped));
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(MosaicSourceRoadTest, AStoppedResolveIsCancelled) {
    // Stopped before it starts, or as its stack begins (the first status text): either way the
    // stitcher is told of a cancel, nothing is stored and nothing half-written stays behind.
    struct Case {
        const char* Name;
        bool StopFirst;
        bool StopOnStatus;
    } cases[] = {{"stopped before", true, false}, {"stopped as the stack starts", false, true}};
    for (const Case& c : cases) {
        auto stop = std::make_shared<std::stop_source>();
        if (c.StopFirst) stop->request_stop();
        std::function<void(const std::string&)> onStatus;
        if (c.StopOnStatus) onStatus = [stop](const std::string&) { stop->request_stop(); };
        const MosaicSourceChoice::PathResolver resolve = vm.MosaicChoiceRoads().FilterStack(red, 'R');
        EXPECT_EQ(Outcome(resolve, stop->get_token(), onStatus), "cancelled") << c.Name;
        EXPECT_FALSE(vm.Stacks()->Find(StackKeyOf(*red, 0))) << c.Name;
        EXPECT_TRUE(PartFiles().empty()) << c.Name;
        // The stack slot is free again: the next resolve stacks.
        EXPECT_FALSE(vm.StackDialog()->IsStacking()) << c.Name;
    }
    const std::string path = Resolve(vm.MosaicChoiceRoads().FilterStack(red, 'R'));
    EXPECT_TRUE(fs::exists(path));
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<engine::FrameResult> CameraFrame(int i) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = "/n/offer/uvir" + std::to_string(i) + ".fits";
    r->Measured = true;
    r->AnalysisBin = 2;  // a colour camera's frames are measured binned
    r->Filter = "UVIR";
    r->Object = "M 31";
    r->ExpTime = "300";
    r->DateObs = "2024-10-05T22:00:00";
    r->Verdict = "good";
    return r;
}

TEST(WorkflowOfferTest, FollowsTheSelectionAndIsAnnounced) {
    MainViewModel vm;
    const QMetaProperty property = vm.metaObject()->property(vm.metaObject()->indexOfProperty("HasWorkflows"));
    ASSERT_TRUE(property.isValid());
    ASSERT_TRUE(property.hasNotifySignal());
    EXPECT_FALSE(property.read(&vm).toBool()) << "nothing selected";

    for (int i = 0; i < 3; ++i) vm.Enqueue(CameraFrame(i), vm.ScanGeneration());
    vm.DrainPending();
    vm.RebuildSessions();  // as at the end of a scan
    const auto row = vm.RowOf("/n/offer/uvir1.fits");
    ASSERT_TRUE(row);

    ASSERT_TRUE(row->Session()) << vm.SessionCount();
    QSignalSpy announced(&vm, &MainViewModel::HasWorkflowsChanged);
    vm.SetSelectedRow(row);
    EXPECT_GE(announced.count(), 1);
    EXPECT_TRUE(property.read(&vm).toBool());

    announced.clear();
    vm.SetSelectedRow(nullptr);
    EXPECT_GE(announced.count(), 1);
    EXPECT_FALSE(property.read(&vm).toBool());
}

TEST(WorkflowOfferTest, TheRelayCallsBackOnTheReportingThreadAtOnce) {
    QString last;
    Qt::HANDLE caller = nullptr;
    const MainViewModel::Relay relay([&](const QString& text) {
        last = text;
        caller = QThread::currentThreadId();
    });
    Qt::HANDLE worker = nullptr;
    std::thread thread([&] {
        worker = QThread::currentThreadId();
        relay.Report(QStringLiteral("Stacking Red…"));
    });
    thread.join();
    EXPECT_EQ(last, QStringLiteral("Stacking Red…"));
    EXPECT_EQ(caller, worker);
    const std::function<void(const QString&)> progress = relay;  // passes where a text progress goes
    progress(QStringLiteral("done"));
    EXPECT_EQ(last, QStringLiteral("done"));
}

}  // namespace
}  // namespace halvora::app
