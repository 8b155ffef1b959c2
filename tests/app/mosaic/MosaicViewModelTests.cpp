// The mosaic view model without stitching: the job runner, the picker and its search, the sky
// notes, the options it builds and loads, frame caps, recipe titles and missing panels.
#include <fstream>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <map>
#include <mutex>

#include "MosaicFixture.h"
#include "app/mosaic/MosaicLayoutCanvas.h"
#include "core/Error.h"

namespace {

using namespace orvella::mosaictest;
using halvora::app::MosaicRecipe;
using halvora::app::MosaicSourceChoice;
using halvora::engine::stacking::MosaicResult;

// Starts the model with nothing to load: the last argument is where a recipe would go, and nullopt
// leaves it out. The model is therefore idle when a test receives it, and the first job a test
// starts is the only one running.
std::unique_ptr<MosaicViewModel> Stitcher(halvora::app::MosaicChoiceProvider provider = {},
                                          MosaicViewModel::OpenWorkflowCallback open = {}) {
    return std::make_unique<MosaicViewModel>(QStringLiteral("/tmp"), std::move(provider), QStringList{}, std::move(open),
                                             std::nullopt);
}

// A choice with a known sky position, so that adding it reads no file.
MosaicSourceChoice PlacedChoice(const std::string& id, const std::string& title, double ra, double dec, int width,
                                double arcsecPerPixel) {
    // The choice is a square of width × width pixels, so its field is width × arcsecPerPixel /
    // 3600 degrees on a side: 400 px at 20″/px gives about 2.2°. The made-up panel exists only to
    // supply its plate, which is copied into a shared pointer of the choice's own.
    // ResolvePathAsync stays unset; a test that stitches has to fill it in.
    MosaicSourceChoice c;
    c.Id = id;
    c.Group = "Scanned Targets";
    c.Title = title;
    c.Subtitle = "20 good frames";
    c.Badge = "Will stack";
    c.TargetName = title;
    const auto p = MadePanel(title, ra, dec, width, width, arcsecPerPixel);
    c.PreviewPlate = std::make_shared<halvora::engine::solve::PlateSolution>(*p->Plate);
    c.PreviewWidth = width;
    c.PreviewHeight = width;
    c.PreviewChannels = 1;
    return c;
}

// A fine-tune model over a made-up result whose layout holds the given panels.
std::unique_ptr<MosaicViewModel> FineTune(std::vector<std::shared_ptr<MosaicPanel>> panels,
                                          MosaicViewModel::WorkflowCallback callback = [](auto&, auto&) {}) {
    // Layout, result and the one plane must agree on 100 × 100, since the plane is a flat vector
    // of width × height values. The panel pointers are shared with the model, so a test can change
    // a panel afterwards and have the model work out its notes again. The summary always says 2
    // panels, whatever list is passed.
    auto layout = std::make_shared<halvora::engine::stacking::MosaicLayout>();
    layout->Panels = panels;
    layout->Width = 100;
    layout->Height = 100;
    auto result = std::make_shared<MosaicResult>();
    result->Planes = {std::vector<float>(100 * 100, 1.0f)};
    result->Width = 100;
    result->Height = 100;
    result->Layout = layout;
    result->Summary = "2 panels · 100×100 px";
    return std::make_unique<MosaicViewModel>(QStringLiteral("/tmp"), result, halvora::engine::stacking::MosaicOptions{},
                                             std::move(callback));
}

// The first job spins until release is set, which keeps the model busy for as long as the checks
// need. Both lambdas hold references to locals of the test, so the model has to be idle before the
// test returns. That is why the checks before the release are EXPECT and not ASSERT: a failing
// ASSERT would return while the job still reads release.
TEST(MosaicJobs, ASecondJobWhileOneRunsDoesNothing) {
    auto vm = Stitcher();
    std::atomic<bool> release{false};
    vm->RunJobAsync(QStringLiteral("First"), [&](MosaicViewModel::JobContext& ctx) {
        while (!release.load()) ctx.ThrowIfStopped();
    });
    // Checked straight after the call with no wait, so the busy flag and the status text must be
    // set before RunJobAsync returns, not once the job gets going.
    EXPECT_TRUE(vm->Busy());
    EXPECT_FALSE(vm->CanStitch());
    EXPECT_EQ(vm->Status(), QStringLiteral("First…"));
    bool ran = false;
    // The refused job still gives back a future, already finished, so a caller that waits on it
    // does not hang.
    QFuture<void> second = vm->RunJobAsync(QStringLiteral("Second"), [&](auto&) { ran = true; });
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(vm->Status(), QStringLiteral("First…"));
    release = true;
    ASSERT_TRUE(WaitIdle(*vm));
    // Read only once the model is idle: a second job that had been queued rather than dropped
    // would have had its chance to run by then.
    EXPECT_FALSE(ran);
}

TEST(MosaicJobs, CancellationAndFailureReachTheStatusLine) {
    auto vm = Stitcher();
    // The loop has no exit of its own. It ends only because ThrowIfStopped throws after CancelJob,
    // and the runner turns that exception into "Cancelled." without the error flag.
    vm->RunJobAsync(QStringLiteral("Waiting"), [](MosaicViewModel::JobContext& ctx) {
        for (;;) ctx.ThrowIfStopped();
    });
    vm->CancelJob();
    ASSERT_TRUE(WaitIdle(*vm));
    EXPECT_EQ(vm->Status(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(vm->StatusIsError());

    vm->RunJobAsync(QStringLiteral("Planning mosaic layout"), [](MosaicViewModel::JobContext& ctx) {
        // A blank text and a fraction far above 1 are both odd input. The fraction is held at 1.0,
        // and the progress stays known at that value after the job has failed. The status is built
        // from the job's name, " failed: " and the exception's message.
        ctx.Text("   ");
        ctx.Fraction(7);
        throw halvora::engine::InvalidDataError("None of the panels could be plate-solved or aligned by stars.");
    });
    ASSERT_TRUE(WaitIdle(*vm));
    EXPECT_EQ(vm->Status(),
              QStringLiteral("Planning mosaic layout failed: None of the panels could be plate-solved or aligned by stars."));
    EXPECT_TRUE(vm->StatusIsError());
    EXPECT_TRUE(vm->ProgressKnown());
    EXPECT_DOUBLE_EQ(vm->Progress(), 1.0);
}

// The search text is split at spaces, case is ignored, and every word must occur somewhere in a
// choice, though not all in the same field. More words can therefore only narrow the list.
TEST(MosaicPicker, SearchKeepsChoicesWithEveryWordInSomeField) {
    auto provider = [] {
        std::vector<MosaicSourceChoice> list;
        for (auto [id, title, sub] : {std::tuple{"a", "M 31 · Color camera", "40 good frames"},
                                      std::tuple{"b", "M 33 · Color camera", "31 good frames"},
                                      std::tuple{"c", "NGC 7000", "Ha · 12 good frames"}}) {
            MosaicSourceChoice c;
            c.Id = id;
            c.Title = title;
            c.Subtitle = sub;
            c.Group = "Scanned Targets";
            list.push_back(c);
        }
        return list;
    };
    auto vm = Stitcher(provider);
    EXPECT_TRUE(vm->TargetPickerOpen());
    EXPECT_TRUE(vm->HasTargetChoices());
    vm->SetTargetSearchText(QStringLiteral("m 31"));
    // "m" and "31": M 31 (title), M 33 (31 in its subtitle); NGC 7000 has no "31".
    ASSERT_EQ(vm->FilteredTargetChoices()->Count(), 2);
    // Spaces alone hold no word, so nothing is filtered out and all three choices come back.
    vm->SetTargetSearchText(QStringLiteral("   "));
    EXPECT_EQ(vm->FilteredTargetChoices()->Count(), 3);
    // The two words are found in the subtitle of NGC 7000, "Ha · 12 good frames". Neither of the
    // other choices has a "12" anywhere.
    vm->SetTargetSearchText(QStringLiteral("ha 12"));
    EXPECT_EQ(vm->FilteredTargetChoices()->Count(), 1);
}

// Ticking a target previews its footprint from the plate in the choice, before anything is added
// as a panel. No job is waited for here, so the button text, layout and summary must all be up to
// date as soon as SetIsSelected returns.
TEST(MosaicPicker, TickingTargetsCountsAndPreviewsTheirFootprint) {
    auto provider = [] {
        return std::vector<MosaicSourceChoice>{PlacedChoice("t1", "A", 10, 0, 400, 20),
                                               PlacedChoice("t2", "B", 11.5, 0, 400, 20),
                                               PlacedChoice("t3", "C", 13, 0, 400, 20)};
    };
    auto vm = Stitcher(provider);
    EXPECT_EQ(vm->AddSelectedTargetsText(), QStringLiteral("Select targets above"));
    auto items = vm->PickerItems();
    items[0]->SetIsSelected(true);
    EXPECT_EQ(vm->AddSelectedTargetsText(), QStringLiteral("Add 1 selected target"));
    EXPECT_FALSE(vm->Layout().IsNull());
    EXPECT_TRUE(vm->LayoutSummary().startsWith(QStringLiteral("1 panel on sky · Canvas ")));
    vm->SelectAllVisibleTargets();
    EXPECT_EQ(vm->AddSelectedTargetsText(), QStringLiteral("Add 3 selected targets"));
    // Unticking the last target must drop the preview altogether: the layout becomes null and the
    // summary returns to its empty text, rather than keeping the last footprint.
    for (auto* i : vm->PickerItems()) i->SetIsSelected(false);
    EXPECT_TRUE(vm->Layout().IsNull());
    EXPECT_EQ(vm->LayoutSummary(), QStringLiteral("No panels loaded yet."));
}

TEST(MosaicNotes, TwoPanelsOneAndAHalfDegreesApart) {
    // 400 px at 20″/px is 2.2°: boxes 1.5° apart overlap. 100 px at 20″/px is 0.56°: they do not.
    for (int width : {400, 100}) {
        auto provider = [width] {
            return std::vector<MosaicSourceChoice>{PlacedChoice("t1", "A", 10, 0, width, 20),
                                                   PlacedChoice("t2", "B", 11.5, 0, width, 20)};
        };
        auto vm = Stitcher(provider);
        // Selecting and adding are separate steps: the first only ticks the choices, the second
        // runs as a job that makes panels of them, so the panel count can be read only after the
        // wait.
        vm->SelectAllVisibleTargets();
        vm->AddSelectedTargetsAsync();
        ASSERT_TRUE(WaitIdle(*vm));
        ASSERT_EQ(vm->PanelCount(), 2) << vm->Status().toStdString();
        auto items = vm->Panels()->Items<halvora::app::MosaicPanelItem>();
        const QString prefix = width == 100 ? QStringLiteral("⚠ No overlap · ") : QString();
        // Both centres lie at declination 0, where a degree of right ascension is a full degree on
        // the sky, so 11.5 − 10 gives 1.50°. The warning depends on the boxes and not on this
        // distance, which is the same for both widths.
        EXPECT_EQ(items[0]->DistanceNote(), prefix + QStringLiteral("1.50° from #2"));
        EXPECT_EQ(items[1]->DistanceNote(), prefix + QStringLiteral("1.50° from #1"));
        EXPECT_TRUE(vm->Status().startsWith(QStringLiteral("Ready to stitch: 2 panels · Canvas ")));
        // A panel made from a choice that has yet to be stacked has no file to name, so it shows
        // the choice's subtitle and says the stacking will happen on stitch.
        EXPECT_EQ(items[0]->FileName(), QStringLiteral("20 good frames · will stack on stitch"));
        // Both choices are panels now: their picker items read "Added".
        for (auto* p : vm->PickerItems()) EXPECT_TRUE(p->AlreadyAdded());
    }
}

TEST(MosaicNotes, PanelsWithoutWcsSayTheyWerePlacedByTheirStarsAndShowNoSkyPosition) {
    const auto& files = UnsolvedFixturePanels();
    ASSERT_EQ(files.size(), 4u);
    // The list starts with a marker rather than empty, so that a callback made with an empty list
    // could be told apart from no callback at all.
    QStringList opened{QStringLiteral("not called")};
    auto vm = Stitcher({}, [&](const QStringList& names) { opened = names; });
    vm->AddFilesAsync(FixtureList(files));
    ASSERT_TRUE(WaitIdle(*vm));
    ASSERT_EQ(vm->PanelCount(), 4) << vm->Status().toStdString();
    const auto layout = vm->Layout().Layout();
    ASSERT_TRUE(layout);
    const QString canvas = QString::number(layout->Width) + QStringLiteral("×") + QString::number(layout->Height);
    EXPECT_EQ(vm->LayoutSummary(), QStringLiteral("4 panels · Canvas ") + canvas + QStringLiteral(" px · placed by their stars"));
    EXPECT_EQ(vm->Status(), QStringLiteral("Ready to stitch: ") + vm->LayoutSummary());
    EXPECT_EQ(halvora::app::MosaicLayoutCanvas::SummaryLine(*layout),
              QStringLiteral("Sky Footprint: ") + QString::number(layout->Width) + QStringLiteral(" × ") +
                  QString::number(layout->Height) +
                  QStringLiteral(" px  ·  Panels placed by their stars: no sky position or scale"));
    // HasWcs is true for these panels too, so it does not tell a real sky position from a
    // placement by stars. The badge must name the placement instead of coordinates, and the
    // position line and distance note must stay empty, since degrees would mean nothing here.
    for (auto* item : vm->Panels()->Items<halvora::app::MosaicPanelItem>()) {
        const auto& panel = *item->Panel();
        ASSERT_TRUE(panel.HasWcs());
        EXPECT_EQ(item->SolveBadge(), QString::number(panel.Stars.size()) + QStringLiteral(" stars · placed by their stars"));
        EXPECT_EQ(halvora::app::MosaicLayoutCanvas::PositionLine(panel), QString());
        EXPECT_EQ(item->DistanceNote(), QString());
    }
    // Files name no scanned target: the workflow button says why it opens nothing.
    ASSERT_TRUE(vm->CanOpenWorkflow());
    // CanOpenWorkflow is true although these panels cannot open one. The button stays usable so
    // that pressing it can explain the reason in the status line, as an error, without calling the
    // callback.
    vm->OpenMosaicWorkflow();
    EXPECT_EQ(opened, QStringList{QStringLiteral("not called")});
    EXPECT_TRUE(vm->StatusIsError());
    EXPECT_EQ(vm->Status(), QStringLiteral("Panels added as files name no scanned target, and the workflows stack a "
                                           "scanned target's frames: add the panels with Select targets… to open a "
                                           "workflow."));
}

TEST(MosaicNotes, PanelsWithPcAndCdeltCoordinatesArePlacedOnTheSkyAsTheCdFormIs) {
    // The same panels with their coordinates written as PC and CDELT (astropy's own form) and as
    // CD: added from disk, both are placed on the sky, with the same footprint and position.
    const auto pc = MakeFixturePanels("mosaic-panels-pc", "--wcs-form pc");
    ASSERT_EQ(pc.size(), 4u);
    std::vector<QString> lines, badges;
    std::vector<std::shared_ptr<const halvora::engine::stacking::MosaicLayout>> layouts;
    // The PC files go first, so index 0 of lines and layouts is the PC form and index 1 the CD
    // form. The badges run on in one list: 0 to 3 are PC, 4 to 7 are CD.
    for (const auto& files : {pc, FixturePanels()}) {
        auto vm = Stitcher();
        vm->AddFilesAsync(FixtureList(files));
        ASSERT_TRUE(WaitIdle(*vm));
        ASSERT_EQ(vm->PanelCount(), 4) << vm->Status().toStdString();
        const auto layout = vm->Layout().Layout();
        ASSERT_TRUE(layout);
        EXPECT_FALSE(layout->IsProvisional);
        EXPECT_EQ(vm->LayoutSummary().indexOf(QStringLiteral("placed by their stars")), -1) << vm->LayoutSummary().toStdString();
        lines.push_back(halvora::app::MosaicLayoutCanvas::SummaryLine(*layout));
        layouts.push_back(layout);
        for (auto* item : vm->Panels()->Items<halvora::app::MosaicPanelItem>()) {
            EXPECT_TRUE(item->Panel()->HasSkyPosition());
            badges.push_back(item->SolveBadge());
        }
    }
    // The footprint line gives the field, scale and centre; the two forms' numbers agree to the
    // digits their cards carry (the PC cards hold 14).
    EXPECT_TRUE(lines[0].contains(QStringLiteral("1.50″/px)  ·  Center RA 05h35m12s  Dec +21°59′"))) << lines[0].toStdString();
    EXPECT_EQ(layouts[0]->Width, layouts[1]->Width);
    EXPECT_EQ(layouts[0]->Height, layouts[1]->Height);
    // The angles are in radians, so 1e-12 is about 2e-7″.
    EXPECT_NEAR(layouts[0]->RaRad, layouts[1]->RaRad, 1e-12);
    EXPECT_NEAR(layouts[0]->DecRad, layouts[1]->DecRad, 1e-12);
    // The tolerance is relative here. At 1.5″/px the scale is only about 7e-6 rad, and a plain
    // 1e-12 would let through differences of one part in several million.
    EXPECT_NEAR(layouts[0]->ScaleRad, layouts[1]->ScaleRad, 1e-12 * layouts[1]->ScaleRad);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(badges[k].startsWith(QStringLiteral("RA "))) << badges[k].toStdString();
        // Compares the same panel in both forms, which works because both lists hold the panels in
        // the same order.
        EXPECT_EQ(badges[k], badges[k + 4]);
    }
}

// ExposureSeconds is the total of a panel, so the time per frame is that total divided by
// FrameCount. A has 600 / 10 = 60 s and B has 3000 / 10 = 300 s, a factor of 5, which lifts A's
// sky noise from 10 to 50. Although that is five times B's noise, the note describes short frames
// for a bright core and does not warn.
TEST(MosaicNotes, ShortFramesAreScaledToTheReferenceExposure) {
    auto a = MadePanel("A", 10, 0);
    auto b = MadePanel("B", 10.5, 0);
    a->SkyNoise = b->SkyNoise = 10;
    a->FrameCount = 10;
    a->ExposureSeconds = 600;  // 60 s per frame
    b->FrameCount = 10;
    b->ExposureSeconds = 3000;  // 300 s per frame
    auto vm = FineTune({a, b});
    auto items = vm->Panels()->Items<halvora::app::MosaicPanelItem>();
    EXPECT_EQ(items[0]->NoiseNote(),
              QStringLiteral("sky noise 50 · short frames (60 s, scaled ×5 to match): for a bright core"));
    EXPECT_EQ(items[1]->NoiseNote(), QStringLiteral("sky noise 10"));
    // Now both panels have 60 s frames, so no scaling applies and the noise is compared directly:
    // 20 against 10 is 2.0×. Noise falls with the square root of the frame count, so matching
    // takes 2² = 4 times the 10 frames, about 40.
    b->ExposureSeconds = 600;
    a->SkyNoise = 20;
    // Writing to a panel's fields does not tell the model anything, so the notes have to be
    // recomputed by hand. The items fetched earlier stay valid and show the new text.
    vm->UpdatePanelNoise();
    EXPECT_EQ(items[0]->NoiseNote(), QStringLiteral("⚠ sky noise 20 · 2.0× panel #2 · about 40 frames to match"));
}

// The limits seen here are 3 to 45 % for the feather, at most 20 % for the edge crop and 2048 to
// 20000 px for the output size. Percentages become fractions on the way, so a feather of 2 gives
// 0.03. The degree 2.5 becomes 2, where rounding half up would give 3, and 3.5 becomes 4.
TEST(MosaicOptions, BuildOptionsClampsAndRoundsHalfToEven) {
    auto vm = Stitcher();
    struct Case {
        double feather, crop;
        int maxDimension;
        double degree;
        int method;
        double wantFeather, wantCrop;
        int wantMax, wantDegree;
    };
    for (const Case c : {Case{2, 25, 1000, 2.5, 0, 0.03, 0.2, 2048, 2}, Case{60, 0, 50000, 3.5, 0, 0.45, 0, 20000, 4},
                         Case{18, 2.5, 10000, 6, 1, 0.18, 0.025, 10000, 4}, Case{18, 2.5, 10000, 6, 2, 0.18, 0.025, 10000, 6}}) {
        // The method is set before the degree because the highest degree depends on it: 6 is cut
        // to 4 with method 1 and kept with method 2. One model serves all cases, so each case sets
        // every value afresh.
        vm->SetPanelGradientMethodIndex(c.method);
        vm->SetFeatherPercent(c.feather);
        vm->SetEdgeCropPercent(c.crop);
        vm->SetMaxDimension(c.maxDimension);
        vm->SetPanelGradientDegree(c.degree);
        const auto o = vm->BuildOptions();
        EXPECT_DOUBLE_EQ(o.FeatherFraction, c.wantFeather);
        EXPECT_DOUBLE_EQ(o.EdgeCropFraction, c.wantCrop);
        EXPECT_EQ(o.MaxOutputDimension, c.wantMax);
        EXPECT_EQ(o.PanelGradientDegree, c.wantDegree) << c.degree << " method " << c.method;
    }
    // Going back to a method with the lower limit reduces the stored degree itself from 6 to 4,
    // not just the value that BuildOptions hands out.
    vm->SetPanelGradientMethodIndex(2);
    vm->SetPanelGradientDegree(6);
    vm->SetPanelGradientMethodIndex(0);
    EXPECT_DOUBLE_EQ(vm->PanelGradientDegree(), 4);
}

TEST(MosaicOptions, RecipeOptionsComeBackRoundedHalfToEven) {
    auto vm = Stitcher();
    struct Case {
        double scale;
        int index;
    };
    // The scale index is 2 for half size and 1 for three quarters. A factor that matches neither,
    // such as 0.9, falls back to index 0.
    for (const Case c : {Case{0.5, 2}, Case{0.75, 1}, Case{0.9, 0}}) {
        MosaicRecipe r;
        r.Options.ScaleFactor = c.scale;
        // 0.185 is 18.5 %, halfway between two whole percents, and goes to the even one, 18.
        r.Options.FeatherFraction = 0.185;
        vm->ApplyRecipeOptions(r);
        EXPECT_EQ(vm->ScaleIndex(), c.index);
        EXPECT_DOUBLE_EQ(vm->FeatherPercent(), 18);
    }
}

// The resolver records the caps it is given and then throws, so the stitch ends right there and
// needs no frames on disk. It runs as part of the model's job, hence the lock around the list; the
// test reads the list only once the model is idle.
TEST(MosaicStitchCaps, PendingPanelsAreStackedWithTheSmallestFrameCount) {
    for (bool equalize : {true, false}) {
        std::mutex lock;
        std::vector<std::optional<MosaicSourceChoice::FrameCaps>> seen;
        auto resolver = std::make_shared<const MosaicSourceChoice::PathResolver>(
            [&](const auto&, std::stop_token, const std::optional<MosaicSourceChoice::FrameCaps>& caps) -> std::string {
                std::lock_guard g(lock);
                seen.push_back(caps);
                throw halvora::engine::InvalidDataError("The stand-in stacks nothing.");
            });
        auto provider = [&] {
            std::vector<MosaicSourceChoice> list;
            int k = 0;
            for (int frames : {40, 25, 1}) {
                auto c = PlacedChoice("t" + std::to_string(k), "T" + std::to_string(k), 10 + k, 0, 400, 20);
                c.ResolvePathAsync = resolver;
                c.GoodFramesByRole = std::make_shared<const std::map<std::string, int32_t>>(
                    std::map<std::string, int32_t>{{"L", frames}});
                list.push_back(c);
                ++k;
            }
            return list;
        };
        auto vm = Stitcher(provider);
        vm->SelectAllVisibleTargets();
        vm->AddSelectedTargetsAsync();
        ASSERT_TRUE(WaitIdle(*vm));
        ASSERT_EQ(vm->PanelCount(), 3);
        vm->SetEqualizePanelFrameCounts(equalize);
        vm->StitchAsync();
        ASSERT_TRUE(WaitIdle(*vm));
        EXPECT_EQ(vm->Status(), QStringLiteral("Stitching mosaic failed: The stand-in stacks nothing."));
        // The first failure ends the stitch: three panels are pending, but the resolver is called
        // once and the other two are not tried.
        ASSERT_EQ(seen.size(), 1u);
        if (equalize) {
            ASSERT_TRUE(seen[0].has_value());
            // The good frame counts are 40, 25 and 1, yet the cap is 25. The target with a single
            // frame does not set it, otherwise every panel would be stacked from one frame.
            EXPECT_EQ(*seen[0], (MosaicSourceChoice::FrameCaps{{"L", 25}}));
        } else {
            // With equalizing off the resolver gets no caps at all, which is not the same as an
            // empty set of caps.
            EXPECT_FALSE(seen[0].has_value());
        }
    }
}

// The panel count appears only when there are fewer than two names. Two names are joined, and from
// three on the first is kept and the rest are counted: M31, M33 and M45 give "M31 + 2 more".
TEST(MosaicRecipeTitles, TitlesFollowTheTargetNames) {
    EXPECT_EQ(MosaicViewModel::RecipeTitle({}, 4), QStringLiteral("Mosaic (4 panels)"));
    EXPECT_EQ(MosaicViewModel::RecipeTitle({"M31"}, 2), QStringLiteral("M31 (2 panels)"));
    EXPECT_EQ(MosaicViewModel::RecipeTitle({"M31", "M33"}, 2), QStringLiteral("M31 + M33"));
    EXPECT_EQ(MosaicViewModel::RecipeTitle({"M31", "M33", "M45"}, 3), QStringLiteral("M31 + 2 more"));
}

TEST(MosaicRecipeStitch, MissingPanelsAreNamedAndNothingIsStitched) {
    const auto& files = FixturePanels();
    ASSERT_EQ(files.size(), 4u);
    MosaicRecipe recipe;
    recipe.Id = "20260101-120000-abcdef";
    for (const auto& f : files) recipe.Panels.push_back(f.string());
    // Only the name is made up; the folder exists. The status must show the bare file name, not
    // the path.
    recipe.Panels[2] = (files[2].parent_path() / "gone_panel.fits").string();
    // Given a recipe, the constructor starts loading its panels itself, so the test waits at once
    // without calling anything first.
    MosaicViewModel vm(QStringLiteral("/tmp"), {}, {}, {}, recipe);
    ASSERT_TRUE(WaitIdle(vm));
    // Gives work queued on the event loop as the job ended a chance to run before the status is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(vm.Status(), QStringLiteral("1 of the 4 panels are not there any more (gone_panel.fits): add them again, "
                                          "or stitch the ones that are left."));
    EXPECT_EQ(vm.PanelCount(), 3);
    EXPECT_FALSE(vm.HasResult());
    // The recipe's id is kept even though one of its panels is gone and only three were loaded.
    EXPECT_EQ(vm.RecipeId(), std::optional<std::string>("20260101-120000-abcdef"));
}

TEST(MosaicFiles, ABadFileAmongGoodPanelsIsNamedAndNoneOfThemIsAdded) {
    const auto& files = FixturePanels();
    ASSERT_EQ(files.size(), 4u);
    struct Case {
        const char* Label;
        std::function<void(const fs::path&)> Spoil;
        const char* Reason;
    };
    // The reasons are the ones the scan gives for the same spoiled file.
    const std::vector<Case> cases = {
        {"cut inside its pixels", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); },
         "The file is cut short: it ends before all of its pixels."},
        {"cut inside its header", [](const fs::path& f) { fs::resize_file(f, 1000); },
         "The file is cut short: it ends inside its FITS header."},
        {"not a FITS file at all",
         [](const fs::path& f) {
             // The bytes follow a fixed formula, so every run writes the same file. The first one
             // is 11, which cannot start a FITS header, and 5000 bytes are more than one 2880-byte
             // header block, so the file is not refused merely for being short.
             std::ofstream out(f, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 5000; ++i) out.put(char((i * 37 + 11) % 251));
         },
         "This is not a FITS file: it does not begin with a FITS header."},
        {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }, "The file is empty (0 bytes): it holds no frame."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const fs::path dir = files[0].parent_path() / "spoiled";
        // A run that stopped at a failed ASSERT leaves this folder behind, because the clean-up at
        // the end of the loop is skipped. copy_file throws when its target exists, so the folder
        // is emptied first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<fs::path> copies;
        for (const auto& f : files) {
            copies.push_back(dir / f.filename());
            // The fixture panels are used by other tests as well, so only copies are spoiled.
            fs::copy_file(f, copies.back());
        }
        // The third of four files is the bad one. Good files come before and after it, so a panel
        // count of 0 shows that the ones read earlier are not kept either.
        c.Spoil(copies[2]);
        auto vm = Stitcher();
        vm->AddFilesAsync(FixtureList(copies));
        ASSERT_TRUE(WaitIdle(*vm));
        EXPECT_EQ(vm->Status(), QStringLiteral("Loading mosaic panels failed: ") +
                                    QString::fromStdString(copies[2].filename().string()) + QStringLiteral(": ") +
                                    QString::fromUtf8(c.Reason))
            << vm->Status().toStdString();
        EXPECT_TRUE(vm->StatusIsError());
        EXPECT_EQ(vm->PanelCount(), 0);
        fs::remove_all(dir);
    }
}

TEST(MosaicSelection, ClicksSelectToggleAndHideTheOutline) {
    auto provider = [] {
        return std::vector<MosaicSourceChoice>{PlacedChoice("t1", "A", 10, 0, 400, 20),
                                               PlacedChoice("t2", "B", 11.5, 0, 400, 20),
                                               PlacedChoice("t3", "C", 13, 0, 400, 20)};
    };
    QStringList opened;
    auto vm = Stitcher(provider, [&](const QStringList& names) { opened = names; });
    vm->SelectAllVisibleTargets();
    vm->AddSelectedTargetsAsync();
    ASSERT_TRUE(WaitIdle(*vm));
    // The index counts from 0 while the label counts from 1, so index 1 is "#2". A click on an
    // unselected panel selects it and shows its outline, whose four points are the corners of the
    // panel.
    vm->PanelClicked(1);
    EXPECT_EQ(vm->SelectedPanelIndex(), 1);
    EXPECT_EQ(vm->SelectedPanelLabel(), QStringLiteral("#2  B"));
    EXPECT_EQ(vm->OutlinedPanelIndex(), 1);
    EXPECT_EQ(vm->PanelOutline().size(), 4);
    // A second click on the selected panel hides the outline, and a third shows it again. The
    // outline index is -1 while nothing is outlined.
    vm->PanelClicked(1);
    EXPECT_EQ(vm->OutlinedPanelIndex(), -1);
    EXPECT_TRUE(vm->PanelOutline().isEmpty());
    vm->PanelClicked(1);
    // -1 stands for a click that hits no panel. It hides the outline but keeps the selection,
    // which is why the panel can still be removed through SelectedPanel below.
    vm->PanelClicked(-1);
    EXPECT_FALSE(vm->ShowPanelOutline());
    EXPECT_EQ(vm->SelectedPanelIndex(), 1);
    // Removing the middle panel renumbers the rest and plans again.
    vm->RemovePanel(vm->SelectedPanel());
    ASSERT_TRUE(WaitIdle(*vm));
    auto items = vm->Panels()->Items<halvora::app::MosaicPanelItem>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->Number(), QStringLiteral("2."));
    EXPECT_EQ(items[1]->Title(), QStringLiteral("C"));
    EXPECT_FALSE(vm->HasSelectedPanel());
    EXPECT_TRUE(vm->CanOpenWorkflow());
    vm->OpenMosaicWorkflow();
    // The callback receives the target names of the remaining panels, in panel order.
    EXPECT_EQ(opened, (QStringList{"A", "C"}));
    vm->ClearPanels();
    EXPECT_TRUE(vm->Layout().IsNull());
    EXPECT_EQ(vm->LayoutSummary(), QStringLiteral("No panels loaded yet."));
}

TEST(MosaicModes, StitcherAndFineTuneModesOfferDifferentActions) {
    auto stitcher = Stitcher({}, [](const QStringList&) {});
    EXPECT_TRUE(stitcher->HasWorkflowSupport());
    EXPECT_FALSE(stitcher->IsWorkflowReviewMode());
    // Fine-tuning starts from a finished result, so the first panel is already selected and the
    // layout view is off. It has panels, but still offers no way to open a workflow.
    auto tune = FineTune({MadePanel("A", 10, 0), MadePanel("B", 10.5, 0)});
    EXPECT_FALSE(tune->HasWorkflowSupport());
    EXPECT_FALSE(tune->CanOpenWorkflow());
    EXPECT_TRUE(tune->IsWorkflowReviewMode());
    EXPECT_EQ(tune->SelectedPanelIndex(), 0);
    EXPECT_FALSE(tune->ShowLayoutView());
}

TEST(MosaicDefaults, SliderDefaults) {
    auto vm = Stitcher();
    EXPECT_EQ(vm->DefaultOf("PanelGradientDegree"), 2.0);
    EXPECT_EQ(vm->DefaultOf("PanelGradientSmoothing"), 0.3);
    EXPECT_EQ(vm->DefaultOf("EdgeCropPercent"), 2.5);
    EXPECT_EQ(vm->DefaultOf("FeatherPercent"), 18.0);
    EXPECT_EQ(vm->DefaultOf("PanelSaturation"), 100.0);
    // A default of 0.0 is a real value and differs from nullopt, which is the answer for a name
    // without a slider default, such as ScaleIndex. Defaults use the slider's own units: the
    // feather is 18.0 percent here, not 0.18.
    EXPECT_EQ(vm->DefaultOf("PanelTiltX"), 0.0);
    EXPECT_EQ(vm->DefaultOf("ScaleIndex"), std::nullopt);
}

}  // namespace
