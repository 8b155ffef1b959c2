// The step panel, the switches, the slider defaults and the crop step over a recipe that has one
// step of every settings kind.
#include <cmath>

#include <QMetaProperty>
#include <functional>
#include <set>

#include "WorkflowFixtures.h"
#include "app/edit/DenoiseSettings.h"
#include "app/workflows/WorkflowSettingRows.h"
#include "engine/edit/CropOptions.h"
#include "engine/edit/StarStretchOptions.h"
#include "engine/edit/ToolOptions.h"
#include "engine/edit/colour/SpccOptions.h"
#include "engine/stacking/colour/NarrowbandOptions.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "workflow/InputSteps.h"

namespace orvella::test::workflows {
namespace {

using edit::CropOptions;
using stacking::MosaicOptions;

// Without trims the optional stays unset rather than empty, so a test can tell a stitch that never
// had trims from one that lost them.
MosaicOptions MosaicOf(int32_t maxSize, bool trimmed) {
    MosaicOptions options;
    options.MaxOutputDimension = maxSize;
    if (trimmed) options.PanelTrims = std::vector<stacking::MosaicPanelTrim>{{"#0:M31_P1", 0.1}};
    return options;
}

// The main line goes m1, colour, blend, sho, grad, bxt, spcc, crop, sxt, nxt, result. The stars
// leave sxt by a second output and reach the result through stretch and align. The second stitch
// feeds the blend as OIII, and the third feeds nothing. Last() means the step added just before,
// so its settings must follow that step's own call and come before the next one.
std::shared_ptr<Workflow> EveryKind() {
    FlowBuilder b("every");
    b.Step("m1", "Stitch Ha", NodeKind::Input, {}, MosaicOf(12000, true));
    b.Last().CanPauseAfter = true;
    b.Step("m2", "Stitch OIII", NodeKind::Input, {}, MosaicOf(9000, false));
    b.Step("m3", "Stitch SII", NodeKind::Input, {}, MosaicOf(8000, true));
    b.Step("colour", "Colour", NodeKind::Process, {{"in", From("m1")}}, ColourInputOptions{});
    b.Step("blend", "Blend Ha", NodeKind::Process, {{"in", From("colour")}, {"oiii", From("m2")}},
           stacking::HaBlendOptions{});
    b.Step("sho", "Smooth SII", NodeKind::Process, {{"in", From("blend")}}, stacking::NarrowbandCombineOptions{});
    b.Step("grad", "Gradient", NodeKind::Process, {{"in", From("sho")}}, stacking::GradientOptions{});
    edit::BlurOptions blur;
    // Stored as 0 on purpose: the panel shows another number for it, which the selection test
    // relies on.
    blur.PsfDiameter = 0;
    b.Step("bxt", "Sharpen", NodeKind::Tool, {{"in", From("grad")}}, blur);
    b.Last().Tool = "bxt";
    b.Last().Optional = true;
    b.Step("spcc", "Colour calibration", NodeKind::Process, {{"in", From("bxt")}}, edit::SpccOptions{});
    CropOptions crop;
    // Auto-trim is on here; the crop tests that need a known box replace this record.
    crop.AutoTrim = true;
    crop.AspectIndex = 1;
    b.Step("crop", "Crop", NodeKind::Process, {{"in", From("spcc")}}, crop);
    b.Step("sxt", "Remove stars", NodeKind::Tool, {{"in", From("crop")}}, edit::StarRemovalOptions{true, false});
    b.Last().Tool = "sxt";
    b.Last().Optional = true;
    b.Step("nxt", "Reduce noise", NodeKind::Tool, {{"in", From("sxt")}}, edit::DenoiseOptions{});
    b.Last().Tool = "nxt";
    b.Last().Optional = true;
    b.Step("stretch", "Stretch stars", NodeKind::Process, {{"in", From("sxt", "stars")}}, edit::StarStretchOptions{});
    b.Last().Optional = true;
    b.Step("align", "Line up the stars", NodeKind::Process, {{"in", From("stretch")}});
    b.Last().Optional = true;
    b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("nxt")}, {"stars", From("align")}});
    return b.Done();
}

// These tests change settings and switches without starting a run, so no run has to be ended
// before the members are destroyed.
class WorkflowSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        flow = EveryKind();
        vm = std::make_unique<WorkflowViewModel>(SetupOf(folder.Path(), {flow}));
        // No tool counts as runnable, and the names are fixed: "bxt" gives BlurXTerminator and any
        // other key StarNet2, so the header texts do not depend on what the machine has installed.
        vm->SetToolRouting([](const std::string&) { return false; },
                           [](const std::string& key) {
                               return key == "bxt" ? std::string("BlurXTerminator") : std::string("StarNet2");
                           });
    }
    // Returns a copy of the step's settings, so it must be called again after a change to see the
    // new values. R must be the kind of record the step holds, because the pointer is dereferenced
    // without a check.
    template <class R>
    R Record(const char* id) {
        return *WorkOptions(flow->Node(id).Options).As<R>();
    }
    TempFolder folder;
    std::shared_ptr<Workflow> flow;
    std::unique_ptr<WorkflowViewModel> vm;
};

// Selecting a step fills the panel, and the panel's setters write to the step. A value shown
// differently from how it is stored must not be written back: the sharpening step stores a PSF of
// 0 and shows 3.
TEST_F(WorkflowSettingsTest, SelectingEveryStepChangesNoRecord) {
    std::vector<std::string> before;
    for (const auto& node : flow->Nodes) before.push_back(node.Options.Text());
    for (const auto& node : flow->Nodes) vm->SetSelectedNodeId(QString::fromStdString(node.Id));
    for (size_t i = 0; i < flow->Nodes.size(); ++i) EXPECT_EQ(flow->Nodes[i].Options.Text(), before[i]) << flow->Nodes[i].Id;
}

TEST_F(WorkflowSettingsTest, SectionsAndHeaderFollowTheSelectedStep) {
    vm->SetSelectedNodeId("blend");
    EXPECT_TRUE(vm->IsBlend());
    // True because the second stitch is wired to this step's "oiii" input.
    EXPECT_TRUE(vm->BlendHasOiii());
    EXPECT_EQ(vm->NodeKindText(), "Orvella");
    EXPECT_EQ(vm->NodeWhy(), "why blend");
    vm->SetSelectedNodeId("sho");
    EXPECT_TRUE(vm->IsShoSmooth());
    EXPECT_FALSE(vm->IsBlend());
    vm->SetSelectedNodeId("bxt");
    EXPECT_TRUE(vm->IsBlur());
    EXPECT_EQ(vm->BlurPsf(), 3.0);  // a PSF of 0 shows 3
    EXPECT_EQ(vm->NodeKindText(), "RC-Astro BlurXTerminator");
    EXPECT_EQ(vm->NodeStateText(), "Not run");
    vm->SetSelectedNodeId("sxt");
    // The name comes from the routing set up above and stands alone, while the sharpening step's
    // name gets a maker's prefix.
    EXPECT_EQ(vm->NodeKindText(), "StarNet2");
    EXPECT_TRUE(vm->CanUnscreen());
    vm->SetSelectedNodeId("m1");
    EXPECT_EQ(vm->NodeKindText(), "Orvella Mosaic Stitcher");
    EXPECT_TRUE(vm->IsMosaicStitch());
    // Set for this stitch alone when the recipe is built.
    EXPECT_TRUE(vm->NodeCanPauseAfter());
    vm->SetSelectedNodeId("colour");
    EXPECT_TRUE(vm->IsColourInput());
}

TEST_F(WorkflowSettingsTest, WritesRoundAndLimitAsTheRecordStoresThem) {
    vm->SetSelectedNodeId("grad");
    // A half goes to the even neighbour: 2.5 is stored as 2, while 3.5 below becomes 4. Always
    // rounding up would give 3 for the first, and cutting off would give 3 for the second.
    vm->SetGradientDegree(2.5);
    EXPECT_EQ(Record<stacking::GradientOptions>("grad").Degree, 2);
    EXPECT_EQ(vm->GradientDegree(), 2);
    vm->SetGradientDegree(3.5);
    EXPECT_EQ(Record<stacking::GradientOptions>("grad").Degree, 4);
    // The GraXpert fit allows 6; going back to the program's own fit limits it to 4.
    vm->SetGradientMethodIndex(2);
    vm->SetGradientDegree(6);
    EXPECT_EQ(vm->NodeKindText(), "GraXpert");
    // The change of method itself must limit the stored degree, from 6 to 4, with no new write to
    // the degree.
    vm->SetGradientMethodIndex(0);
    EXPECT_EQ(vm->GradientDegree(), 4);
    EXPECT_EQ(Record<stacking::GradientOptions>("grad").Degree, 4);
    EXPECT_EQ(Record<stacking::GradientOptions>("grad").Method, stacking::GradientMethod::BuiltIn);

    vm->SetSelectedNodeId("bxt");
    vm->SetBlurPsf(5);
    EXPECT_EQ(Record<edit::BlurOptions>("bxt").PsfDiameter, 0);  // automatic PSF stores 0
    vm->SetBlurAuto(false);
    // Written again because the first 5 came while the PSF was automatic and the record kept its
    // 0.
    vm->SetBlurPsf(5);
    EXPECT_EQ(Record<edit::BlurOptions>("bxt").PsfDiameter, 5);

    vm->SetSelectedNodeId("spcc");
    // Beyond the end of the list, so it is limited to 5 in the record and in the panel alike.
    vm->SetSpccSensorIndex(40);
    EXPECT_EQ(int(Record<edit::SpccOptions>("spcc").Sensor), 5);
    EXPECT_EQ(vm->SpccSensorIndex(), 5);
}

TEST_F(WorkflowSettingsTest, NoiseReductionChangesAreStoredInTheStepAndShownAsStored) {
    vm->SetSelectedNodeId("nxt");
    halvora::app::DenoiseSettings* panel = vm->Denoise();
    ASSERT_NE(panel, nullptr);
    // Each case changes one setting through the panel, then reads it from the step's record and
    // from the panel. A fraction is rounded where the setting wants whole numbers: 3.4 iterations
    // become 3 and a scale of 7.6 becomes 8, while a strength of 0.42 stays.
    const struct {
        const char* setting;
        std::function<void()> change;
        std::function<double(const edit::DenoiseOptions&)> stored;
        std::function<double()> shown;
        double expected;
    } cases[] = {
        {"strength", [&] { panel->SetStrength(0.42); }, [](const auto& o) { return o.Strength; },
         [&] { return panel->Strength(); }, 0.42},
        {"iterations", [&] { panel->SetIterations(3.4); }, [](const auto& o) { return double(o.Iterations); },
         [&] { return panel->Iterations(); }, 3},
        {"scale", [&] { panel->SetScale(7.6); }, [](const auto& o) { return o.Scale; },
         [&] { return panel->Scale(); }, 8},
    };
    for (const auto& c : cases) {
        c.change();
        // Read from the step afresh, so a value held by the panel alone would fail here.
        EXPECT_DOUBLE_EQ(c.stored(Record<edit::DenoiseOptions>("nxt")), c.expected) << c.setting;
        EXPECT_DOUBLE_EQ(c.shown(), c.expected) << c.setting << ": the panel shows what the step holds";
    }
    // Another step and back: the panel is filled from the step again.
    vm->SetSelectedNodeId("grad");
    // The panel pointer was taken once at the start and is still used here, so the test also
    // relies on the panel object staying the same across selections.
    vm->SetSelectedNodeId("nxt");
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.shown(), c.expected) << c.setting;
}

TEST_F(WorkflowSettingsTest, MosaicSettingsReachEveryStitchKeepingTrimsAndSizes) {
    vm->SetSelectedNodeId("m1");
    // The panel works in percent and the record in fractions. A feather of 1 is raised to 3 and
    // stored as 0.03; an edge crop of 30 is lowered to 20 and stored as 0.2.
    vm->SetMosaicFeather(1);
    EXPECT_EQ(vm->MosaicFeather(), 3);
    vm->SetMosaicEdgeCrop(30);
    EXPECT_EQ(vm->MosaicEdgeCrop(), 20);
    // The sizes given to the three stitches when the recipe was built. They differ, so copying the
    // whole record from the selected stitch would show up.
    const std::vector<std::pair<const char*, int32_t>> stitches = {{"m1", 12000}, {"m2", 9000}, {"m3", 8000}};
    for (const auto& [id, size] : stitches) {
        const auto record = Record<MosaicOptions>(id);
        EXPECT_DOUBLE_EQ(record.FeatherFraction, 0.03) << id;
        EXPECT_DOUBLE_EQ(record.EdgeCropFraction, 0.2) << id;
        EXPECT_EQ(record.MaxOutputDimension, size) << id;
    }
    // Each stitch keeps its own trims: the first and third had one, the second none, and a change
    // made on the first must not hand its trims on.
    EXPECT_TRUE(Record<MosaicOptions>("m1").PanelTrims.has_value());
    EXPECT_FALSE(Record<MosaicOptions>("m2").PanelTrims.has_value());
    EXPECT_EQ(Record<MosaicOptions>("m3").PanelTrims->size(), 1u);
    vm->SetMosaicPanelGradMethodIndex(2);
    // Limited to 6, and read below from a stitch that is not the selected one.
    vm->SetMosaicPanelGradDegree(7);
    EXPECT_EQ(Record<MosaicOptions>("m2").PanelGradientDegree, 6);
}

TEST_F(WorkflowSettingsTest, StarStepsSwitchTogether) {
    WorkNode& sxt = flow->Node("sxt");
    WorkNode& stretch = flow->Node("stretch");
    WorkNode& align = flow->Node("align");
    // Stretching reads the stars that this step takes out, and the alignment reads the stretched
    // stars, so neither has any input once it is off. Toggling also selects the step.
    vm->Toggle("sxt");
    EXPECT_FALSE(sxt.Enabled);
    EXPECT_FALSE(stretch.Enabled);
    EXPECT_FALSE(align.Enabled);
    EXPECT_EQ(vm->SelectedNodeId(), "sxt");
    vm->Toggle("sxt");
    EXPECT_TRUE(sxt.Enabled && stretch.Enabled && align.Enabled);
    vm->Toggle("sxt");
    // All three are off at this point. Switching on a later star step has to bring back the one
    // that supplies its stars.
    vm->Toggle("stretch");  // on again: brings star removal and alignment
    EXPECT_TRUE(sxt.Enabled && stretch.Enabled && align.Enabled);
    // The link is one-sided: star removal is still of use without the stretch, so it stays on.
    vm->Toggle("stretch");  // off: star removal stays
    EXPECT_FALSE(stretch.Enabled);
    EXPECT_TRUE(sxt.Enabled);
    // The recipe did not mark this step optional, so the call does nothing and the selection stays
    // where it was.
    vm->Toggle("grad");  // required: neither changed nor selected
    EXPECT_TRUE(flow->Node("grad").Enabled);
    EXPECT_EQ(vm->SelectedNodeId(), "stretch");
}

TEST_F(WorkflowSettingsTest, FastModeAndFullPipeline) {
    // Made optional so that fast mode could switch it off; that it stays on shows fast mode picks
    // certain steps, not every optional one.
    flow->Node("grad").Optional = true;
    vm->ApplyFastMode();
    for (const char* id : {"bxt", "sxt", "nxt", "stretch", "align"}) EXPECT_FALSE(flow->Node(id).Enabled) << id;
    EXPECT_TRUE(flow->Node("grad").Enabled);
    EXPECT_EQ(vm->Status(), "Fast mode: heavy AI steps (sharpening, star removal, denoise) switched off. You can run "
                            "them selectively in the editor.");
    // Switched off by hand, since fast mode left it on; otherwise the check after the full
    // pipeline would prove nothing for it.
    flow->Node("grad").Enabled = false;
    vm->ApplyFullPipeline();
    for (const char* id : {"bxt", "sxt", "nxt", "stretch", "align", "grad"}) EXPECT_TRUE(flow->Node(id).Enabled) << id;
    EXPECT_EQ(vm->Status(), "Full pipeline: all optional steps enabled.");
}

TEST_F(WorkflowSettingsTest, PauseBoxesOnlyWhereTheStepCanPause) {
    vm->SetSelectedNodeId("grad");  // no review
    // The setter is called where the pause is not offered, and the step must stay unchanged. Only
    // the last step, which allows a pause afterwards, takes the value.
    vm->SetNodePause(true);
    EXPECT_FALSE(flow->Node("grad").Pause);
    vm->SetSelectedNodeId("m2");  // cannot pause after
    vm->SetNodePauseAfter(true);
    EXPECT_FALSE(flow->Node("m2").PauseAfter);
    vm->SetSelectedNodeId("m1");
    vm->SetNodePauseAfter(true);
    EXPECT_TRUE(flow->Node("m1").PauseAfter);
}

TEST_F(WorkflowSettingsTest, SliderDefaultsAreTheValuesWhenTheWindowOpened) {
    vm->SetSelectedNodeId("bxt");
    EXPECT_EQ(vm->DefaultOf("BlurPsf"), 3.0);
    // No value at all, rather than 0, for a setting that does not belong to the selected step.
    EXPECT_FALSE(vm->DefaultOf("BlendRed").has_value());
    vm->SetSelectedNodeId("blend");
    const double suggested = stacking::HaBlendOptions{}.RedAmount;
    // Moves the setting away from its start, so a default read from the current value would come
    // back as 0.1.
    vm->SetBlendRed(0.1);
    EXPECT_EQ(vm->DefaultOf("BlendRed"), suggested);
    vm->SetSelectedNodeId("m1");
    // In percent, as the slider shows it.
    EXPECT_EQ(vm->DefaultOf("MosaicFeather"), 18.0);
    EXPECT_EQ(vm->DefaultOf("MosaicEdgeCrop"), 2.5);
    vm->SetSelectedNodeId("crop");
    vm->SetCropRotation(30);
    EXPECT_EQ(vm->DefaultOf("CropRotation"), 0.0);
}

// ---- Crop -----------------------------------------------------------------------------------

class WorkflowCropTest : public WorkflowSettingsTest {
protected:
    // The crop step's input as a 6000 × 4000 picture (only its size is read).
    void GiveInput(int32_t width = 6000, int32_t height = 4000) {
        // Put in place by hand as if the step before the crop had run. It carries a size but no
        // pixels.
        auto picture = std::make_shared<WorkPicture>();
        picture->Width = width;
        picture->Height = height;
        PictureMap outputs;
        // The crop step reads this step's main output, so the picture must be stored under that
        // name.
        outputs.Set("main", picture);
        flow->Node("spcc").Outputs = outputs;
        // Starts from a whole, unturned box with auto-trim off, in place of the recipe's record
        // with auto-trim on.
        CropOptions full;
        full.AutoTrim = false;
        full.AspectIndex = 1;
        flow->Node("crop").Options = full;
        vm->SetSelectedNodeId("crop");
        // The outputs and the record were written straight to the nodes, so the view model has to
        // be told before it can show the new size and box.
        vm->Changed();
    }
    CropOptions Crop() { return Record<CropOptions>("crop"); }
};

TEST_F(WorkflowCropTest, AnglesNormalise) {
    // Angles end up above -180 and up to 180, rounded to a tenth: 190 - 360 = -170, -180 becomes
    // 180, and 540 - 360 = 180. The half in 0.25 goes to the even tenth, 0.2.
    const std::vector<std::pair<double, double>> cases = {
        {190, -170}, {-190, 170}, {-180, 180}, {540, 180}, {0.25, 0.2}, {360, 0}, {-45, -45}};
    for (const auto& [angle, expected] : cases)
        EXPECT_DOUBLE_EQ(WorkflowViewModel::NormalizeCropAngle(angle), expected) << angle;
}

TEST_F(WorkflowCropTest, OneToOneOnTheWholePicture) {
    GiveInput();
    EXPECT_EQ(vm->CropSelection(), QRectF(0, 0, 6000, 4000));
    vm->SetCropAspectIndex(2);
    // The largest square on 6000 × 4000 has sides of 4000 and is centred, so it starts at (6000 -
    // 4000) / 2 = 1000.
    EXPECT_EQ(vm->CropSelection(), QRectF(1000, 0, 4000, 4000));
    EXPECT_FALSE(vm->CropAutoTrim());
    const CropOptions crop = Crop();
    // The record keeps fractions of the picture, not pixels, so the same crop is 1000 / 6000 from
    // the left and the full height.
    EXPECT_DOUBLE_EQ(crop.X, 1000.0 / 6000);
    EXPECT_DOUBLE_EQ(crop.Width, 4000.0 / 6000);
    EXPECT_DOUBLE_EQ(crop.Height, 1.0);
    EXPECT_EQ(crop.AspectIndex, 2);
    EXPECT_EQ(vm->CropSummary(), "4000 × 4000 px at (1000, 0)");
}

TEST_F(WorkflowCropTest, TurningFitsTheSelectionAndBackGivesTheWholeBox) {
    GiveInput();
    vm->SetCropRotation(5);
    // The box keeps its 3:2 shape and shrinks until it fits when turned. At 5° its height would
    // need 4000 × cos 5° + 6000 × sin 5°, about 4508, so it is scaled by 4000 / 4508, about 0.887,
    // which gives 5324 × 3549.
    EXPECT_EQ(vm->CropSelection(), QRectF(338, 226, 5324, 3549));
    EXPECT_EQ(vm->CropSummary(), "5324 × 3549 px · +5.0° (from 6000 × 4000)");
    vm->SetCropRotation(10);
    EXPECT_EQ(vm->CropSelection(), QRectF(591, 394, 4818, 3212));
    // The fit does not pile up: after two shrunken boxes, no rotation gives the whole picture
    // again.
    vm->SetCropRotation(0);
    EXPECT_EQ(vm->CropSelection(), QRectF(0, 0, 6000, 4000));
    EXPECT_DOUBLE_EQ(Crop().RotationDegrees, 0);
}

TEST_F(WorkflowCropTest, QuarterTurnsSwapTheBoxAboutItsCentre) {
    GiveInput();
    vm->RotateCropBy90(90);
    EXPECT_EQ(vm->CropRotation(), 90);
    CropOptions crop = Crop();
    EXPECT_TRUE(crop.Transposed90);
    // The whole box has its centre at (3000, 2000). With its sides swapped it is 4000 × 6000, so
    // it starts at 3000 - 2000 = 1000 and 2000 - 3000 = -1000. A quarter-turned box may thus reach
    // outside the unturned picture, and its stored Y is negative and its height above 1.
    EXPECT_DOUBLE_EQ(crop.X * 6000, 1000);
    EXPECT_DOUBLE_EQ(crop.Y * 4000, -1000);
    EXPECT_DOUBLE_EQ(crop.Width * 6000, 4000);
    EXPECT_DOUBLE_EQ(crop.Height * 4000, 6000);
    vm->RotateCropBy90(-90);
    crop = Crop();
    EXPECT_FALSE(crop.Transposed90);
    EXPECT_EQ(vm->CropRotation(), 0);
    EXPECT_DOUBLE_EQ(crop.X, 0);
    EXPECT_DOUBLE_EQ(crop.Width, 1);
}

// "0°" after "↻ 90°" turns the box back: the quarter turn's swap is undone about its centre and
// the record is no longer transposed.
TEST_F(WorkflowCropTest, ZeroDegreesAfterAQuarterTurnGivesTheDrawnBoxBack) {
    GiveInput();
    // A box off the centre with unequal sides, so a wrong swap or a wrong centre cannot give the
    // right numbers by chance. Its centre is at (2100, 1000).
    vm->SetCropSelection(QRectF(600, 400, 3000, 1200));
    vm->RotateCropBy90(90);
    ASSERT_EQ(vm->CropRotation(), 90);
    ASSERT_TRUE(Crop().Transposed90);
    EXPECT_DOUBLE_EQ(Crop().Width * 6000, 1200);
    EXPECT_DOUBLE_EQ(Crop().Height * 4000, 3000);
    // Setting the angle alone would leave the sides swapped; going to 0 must also undo the swap.
    vm->SetCropRotation(0);  // the "0°" button
    EXPECT_EQ(vm->CropSelection(), QRectF(600, 400, 3000, 1200));
    const CropOptions crop = Crop();
    EXPECT_FALSE(crop.Transposed90);
    EXPECT_DOUBLE_EQ(crop.RotationDegrees, 0);
    EXPECT_DOUBLE_EQ(crop.X * 6000, 600);
    EXPECT_DOUBLE_EQ(crop.Y * 4000, 400);
    EXPECT_DOUBLE_EQ(crop.Width * 6000, 3000);
    EXPECT_DOUBLE_EQ(crop.Height * 4000, 1200);
    EXPECT_EQ(vm->CropSummary(), "3000 × 1200 px at (600, 400)");
}

TEST_F(WorkflowCropTest, RotationIsShownAboveFiveHundredthsOfADegree) {
    GiveInput();
    // The limit itself still counts as unturned.
    vm->SetCropRotation(0.05);
    EXPECT_FALSE(vm->HasCropRotation());
    vm->SetCropRotation(0.1);
    EXPECT_TRUE(vm->HasCropRotation());
}

TEST_F(WorkflowCropTest, WithoutAPictureSize) {
    vm->SetSelectedNodeId("crop");  // auto-trim on, input not run
    EXPECT_EQ(vm->CropSummary(), "Auto-trim dark stacking borders");
    // Works without knowing the picture's size, since the full box is 0, 0, 1, 1 in fractions.
    vm->ResetCropBox();
    const CropOptions crop = Crop();
    // The whole record is compared, so any field the reset left behind fails the test.
    EXPECT_EQ(crop, (CropOptions{0, 0, 1, 1, 0, 1, false, false}));
    EXPECT_EQ(vm->CropSummary(), "Full frame");
}

TEST_F(WorkflowCropTest, DrawingABoxTurnsAutoTrimOff) {
    GiveInput();
    // The prepared record has auto-trim off, so it is switched on first to give the drawn box
    // something to turn off.
    vm->AutoTrimCrop();
    EXPECT_TRUE(vm->CropAutoTrim());
    vm->SetCropSelection(QRectF(100, 100, 2000, 1000));
    EXPECT_FALSE(vm->CropAutoTrim());
    EXPECT_FALSE(Crop().AutoTrim);
    EXPECT_EQ(vm->CropSummary(), "2000 × 1000 px at (100, 100)");
}


// The settings table names only properties the view model has (announced, and the bound ones
// writable), in ranges the sliders can hold, and keeps its sections' rows in the window's order.
TEST(WorkflowSettingTable, RowsNameTheViewModelsPropertiesInUsableRanges) {
    // The static description is enough for these checks, so no view model is made.
    const QMetaObject& meta = halvora::app::WorkflowViewModel::staticMetaObject;
    // An unknown name has index -1, which gives an invalid property; the validity checks below
    // catch it.
    const auto property = [&](const std::string& name) { return meta.property(meta.indexOfProperty(name.c_str())); };
    std::set<std::string> seen;
    for (const halvora::app::SettingRow& row : halvora::app::SettingRows()) {
        SCOPED_TRACE(row.Property);
        EXPECT_TRUE(seen.insert(row.Property).second) << "listed twice";
        const QMetaProperty bound = property(row.Property);
        // Stops the test at a missing property, as the checks that follow read from it.
        ASSERT_TRUE(bound.isValid());
        EXPECT_TRUE(bound.isWritable());
        EXPECT_TRUE(bound.hasNotifySignal());
        // Both names are optional and are only read, so they must exist when given but need not be
        // writable.
        for (const std::string* other : {&row.ShownWhile, &row.MaximumProperty})
            if (!other->empty()) {
                EXPECT_TRUE(property(*other).isValid()) << *other;
            }
        EXPECT_LT(row.Minimum, row.Maximum);
        EXPECT_GT(row.Step, 0);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(row.Format.rfind("{0:", 0), 0u);
    }
    // Collects the labels in the order the table returns them, which is what fixes the order in
    // the comparison below.
    const auto labels = [](const QString& section) {
        QStringList out;
        for (const QVariant& item : halvora::app::WorkflowSettingTable().rows(section))
            out << item.toMap().value(QStringLiteral("label")).toString();
        return out;
    };
    EXPECT_EQ(labels(QStringLiteral("blend")),
              (QStringList{"Into the red", "Into the light", "Into OIII", "Smooth Ha", "Noise cut", "Continuum", "H-beta tint"}));
    EXPECT_EQ(labels(QStringLiteral("narrowband")).size(), 7);
    EXPECT_EQ(labels(QStringLiteral("stars")).size(), 7);
    const QVariantMap edge = halvora::app::WorkflowSettingTable().row(QStringLiteral("MosaicEdgeCrop"));
    // The slider's range is narrower than what the setter takes: the slider ends at 15, while the
    // view model accepts up to 20. The feather slider likewise starts at 5 although 3 can be
    // stored.
    EXPECT_EQ(edge.value(QStringLiteral("maximum")).toDouble(), 15.0);
    EXPECT_EQ(edge.value(QStringLiteral("step")).toDouble(), 0.5);
    EXPECT_TRUE(edge.value(QStringLiteral("snap")).toBool());
    const QVariantMap feather = halvora::app::WorkflowSettingTable().row(QStringLiteral("MosaicFeather"));
    EXPECT_FALSE(feather.value(QStringLiteral("snap")).toBool());
    EXPECT_EQ(feather.value(QStringLiteral("minimum")).toDouble(), 5.0);
    // An unknown name gives an empty map, so a caller can tell it from a real row.
    EXPECT_TRUE(halvora::app::WorkflowSettingTable().row(QStringLiteral("NoSuchSetting")).isEmpty());
}

}  // namespace
}  // namespace orvella::test::workflows
