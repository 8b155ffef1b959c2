// Opening a picture: the source record, the layers, the derived labels and the opening step.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EditorFixtures.h"

using namespace halvora::app;
using namespace halvora::app::testing;

// Opens editor sources of different shapes and checks what the view model derives from them:
// layers, labels, ranges, visibility and the opening step. Source equality is checked first, then
// malformed pictures, then a table of plane and stars combinations, and last the change signals of
// derived properties. The pictures from the fixtures are 64 × 48 unless a test makes another.
TEST(EditorSourceTest, SameArraysAreEqualCopiedPlanesAreNot) {
    const EditorSource a = SourceOf(3, true);
    EditorSource b = a;
    EXPECT_TRUE(a == b);
    b.SkyNoiseReference = std::nan("");  // NaN equals NaN (both already NaN)
    EXPECT_TRUE(a == b);
    // The new plane holds the same values in another array. Equality goes by the shared array and
    // not by its contents, so the sources now differ.
    b.Picture.Planes[1] = std::make_shared<halvora::engine::edit::Plane>(*a.Picture.Planes[1]);
    EXPECT_FALSE(a == b);
    EditorSource c = a;
    c.Inputs = std::make_shared<QStringList>();
    EXPECT_FALSE(a == c);  // lists by identity
}

TEST(EditorSourceTest, MalformedPicturesStopTheEditor) {
    EditorSource twoPlanes = SourceOf(3, false);
    // Two planes are neither a mono nor a color layer, so the constructor is expected to throw.
    twoPlanes.Picture.Planes.pop_back();
    try {
        EditorViewModel vm(twoPlanes);
        // FAIL() records the failure and returns from the test, so the catch below does not take
        // it for the expected exception.
        FAIL() << "opened";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("A layer has one plane or three.")) << e.what();
    }
    EditorSource wrongStars = SourceOf(3, true);
    // 32 pixels wide against the picture's 64, with the height the same, so one wrong side is
    // enough to be refused.
    wrongStars.Stars = SkyPicture(32, 48, 3, true);
    try {
        EditorViewModel vm(wrongStars);
        FAIL() << "opened";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("The stars layer is not the picture's size.")) << e.what();
    }
}

struct OpeningCase {
    int Planes;
    bool Stars;
    bool Colour;
};

class OpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningTest, LayersAndLabels) {
    const OpeningCase c = GetParam();
    EditorViewModel vm(SourceOf(c.Planes, c.Stars));
    EXPECT_EQ(vm.ImageWidth(), 64);
    EXPECT_EQ(vm.ImageHeight(), 48);
    EXPECT_EQ(vm.HasStars(), c.Stars);
    // Without a stars layer the origin text is empty, even though the source may carry a label.
    EXPECT_EQ(vm.StarsFrom(), c.Stars ? QStringLiteral("the workflow") : QString());
    // Color follows from the number of planes: one gives false and three give true in the cases
    // below.
    EXPECT_EQ(vm.IsColour(), c.Colour);
    EXPECT_EQ(vm.ShowLinearColorGrip(), c.Colour);
    EXPECT_EQ(vm.ShowUnlinkedChannels(), c.Colour);
    EXPECT_FALSE(vm.ShowHaloMagenta());
    EXPECT_EQ(vm.ShowLayerBar(), c.Stars);
    EXPECT_EQ(vm.CanRemoveStars(), !c.Stars);
    EXPECT_FALSE(vm.HasStarsChoices());
    EXPECT_EQ(vm.ActiveLayerSectionLabel(), c.Stars ? "PICTURE (STARLESS)" : "PICTURE");
    EXPECT_EQ(vm.BrightnessLabel(), "Background");
    EXPECT_DOUBLE_EQ(vm.BrightnessMax(), 0.6);
    EXPECT_DOUBLE_EQ(vm.Brightness(), 0.11);  // the default sky look
    // Tab 2 is the Frame tab, where the layer bar is hidden even when there are stars.
    vm.SetInspectorTab(2);
    EXPECT_FALSE(vm.ShowLayerBar());
    EXPECT_TRUE(vm.IsFrameTab());

    vm.SelectLayer(1);
    // Without stars the request for layer 1 is ignored and the sky stays active.
    EXPECT_EQ(vm.StarsActive(), c.Stars);
    if (c.Stars) {
        EXPECT_EQ(vm.LayerName(), "Stars");
        EXPECT_EQ(vm.BrightnessLabel(), "Star brightness");
        EXPECT_DOUBLE_EQ(vm.BrightnessMax(), 0.9);
        EXPECT_EQ(vm.ActiveLayerSectionLabel(), "STARS LAYER");
        EXPECT_EQ(vm.HighlightCompressLabel(), "Star tightness");
        EXPECT_EQ(vm.ShowHaloMagenta(), c.Colour);
        EXPECT_DOUBLE_EQ(vm.Brightness(), 0.15);  // the default stars look
        // Dropping the stars layer returns to the sky layer.
        vm.SetLayers(vm.Pipeline().SkyLayer(), nullptr, false, QString());
        // The stars layer was active when it was taken away, so the active layer, its name and the
        // shown brightness must all fall back to the sky.
        EXPECT_EQ(vm.ActiveLayer(), 0);
        EXPECT_EQ(vm.LayerName(), "Picture");
        EXPECT_DOUBLE_EQ(vm.Brightness(), 0.11);
    } else {
        EXPECT_EQ(vm.ActiveLayer(), 0);
        EXPECT_EQ(vm.LayerName(), "Picture");
    }
    ASSERT_TRUE(WaitForRender(vm));
}

// One and three planes, each with and without stars, so color and stars are seen to act
// independently of each other.
INSTANTIATE_TEST_SUITE_P(Pictures, OpeningTest,
                         ::testing::Values(OpeningCase{1, false, false}, OpeningCase{1, true, false},
                                           OpeningCase{3, false, true}, OpeningCase{3, true, true}));

TEST(EditorOpeningTest, OneRowForTheOpeningStep) {
    EditorViewModel vm(SourceOf(3, false));
    ASSERT_EQ(vm.History()->rowCount(), 1);
    const HistoryItem row = vm.History()->Items().front();
    // The text is put together from "Opened" and the source's title.
    EXPECT_EQ(row.Text, QStringLiteral("Opened · M 42"));
    EXPECT_TRUE(row.IsCurrent);
    EXPECT_EQ(row.Tip(), "The step on screen");
    EXPECT_EQ(vm.UndoTip(), "Nothing to undo");
    EXPECT_EQ(vm.RedoTip(), "Nothing to redo");
    EXPECT_FALSE(vm.HasUnsavedChanges());
    EXPECT_EQ(vm.Title(), "M 42");
    EXPECT_EQ(vm.Detail(), "stack.fits");
}

TEST(EditorOpeningTest, MergedPictureLabels) {
    EditorSource source = SourceOf(3, false);
    // The merged look alone makes the layer count as merged; the picture itself is an ordinary one
    // of three planes.
    source.InitialLook = halvora::engine::edit::LayerLook::IdentityMerged();
    EditorViewModel vm(source);
    EXPECT_TRUE(vm.IsMergedLayer());
    EXPECT_EQ(vm.StretchSectionTitle(), "TONE & LEVELS (MERGED)");
    EXPECT_EQ(vm.BrightnessLabel(), "Midtones");
    EXPECT_DOUBLE_EQ(vm.BrightnessMax(), 0.9);
    // Hidden although the picture has color, because the layer is merged.
    EXPECT_FALSE(vm.ShowLinearColorGrip());
    EXPECT_EQ(vm.DefaultOf("Brightness").value(), 0.5);
}

TEST(EditorOpeningTest, DerivedPropertiesFollowEveryInput) {
    EditorViewModel vm(SourceOf(3, true));
    // The spies are connected before the first change, so their counts cover all that follows.
    QSignalSpy layerBar(&vm, &EditorViewModel::ShowLayerBarChanged);
    QSignalSpy colourGrip(&vm, &EditorViewModel::ShowLinearColorGripChanged);
    QSignalSpy idle(&vm, &EditorViewModel::IdleChanged);
    QSignalSpy undo(&vm, &EditorViewModel::CanUndoChanged);
    QSignalSpy curveColour(&vm, &EditorViewModel::CurveColorChanged);
    vm.SetInspectorTab(2);
    // The bar was visible on the first tab and is now hidden, which is one change.
    EXPECT_EQ(layerBar.count(), 1);
    vm.SetLayers(vm.Pipeline().SkyLayer(), nullptr, false, QString());  // HasStars off
    EXPECT_EQ(layerBar.count(), 1);  // hidden on the Frame tab either way
    vm.SetInspectorTab(0);
    EXPECT_EQ(layerBar.count(), 1);  // no stars: still hidden
    vm.SetBusy(true);
    // Idle is derived from busy, so setting busy must announce idle as well.
    EXPECT_EQ(idle.count(), 1);
    vm.SetCurveChannel(2);
    EXPECT_EQ(curveColour.count(), 1);
    EXPECT_EQ(vm.CurveColor(), QColor(0x5F, 0xD0, 0x6E));
    vm.SetBusy(false);
    vm.SetBrightness(0.2);
    // At least one signal, since the exact number is not part of what is promised.
    EXPECT_GE(undo.count(), 1);
    // Tab, stars, busy and brightness have all changed, but not this value, so its signal must not
    // have been sent.
    EXPECT_EQ(colourGrip.count(), 0);
    ASSERT_TRUE(WaitForRender(vm));
}
