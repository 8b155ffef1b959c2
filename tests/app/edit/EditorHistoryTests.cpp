// The history: what is kept, rebuilding stamp steps both ways, moving and the rows.
#include <gtest/gtest.h>

#include <set>

#include "EditorFixtures.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using halvora::engine::edit::EditLayer;
using halvora::engine::edit::StampBrush;
using halvora::engine::edit::StampStroke;

namespace {

struct HistoryFixture : ::testing::Test {
    TestClock clock;
    std::unique_ptr<EditorViewModel> vm;
    // Renders neutralise a new sky layer's colour once, in place: every step waits for its render
    // so that the pixels compared are settled.
    void SetUp() override {
        vm = std::make_unique<EditorViewModel>(SourceOf(3, true), nullptr, clock.Function());
        ASSERT_TRUE(WaitForRender(*vm));
    }
    void TearDown() override {
        ASSERT_TRUE(WaitForRender(*vm));
        vm.reset();
    }
    void UseCopy() {
        vm->SetLayers(std::make_shared<EditLayer>(*vm->Pipeline().SkyLayer()), vm->Pipeline().StarsLayer(), false,
                      vm->StarsFrom());
        ASSERT_TRUE(WaitForRender(*vm));
    }
    // A tool step: new layers (a copy of the present ones), then its step.
    void ToolStep(const QString& label) {
        auto sky = std::make_shared<EditLayer>(*vm->Pipeline().SkyLayer());
        auto stars = std::make_shared<EditLayer>(*vm->Pipeline().StarsLayer());
        vm->SetLayers(sky, stars, false, vm->StarsFrom());
        ASSERT_TRUE(WaitForRender(*vm));
        vm->Record(label, std::nullopt);
    }
    // A stamp stroke on the sky layer, painted in place.
    void Stroke(const QString& label, double x) {
        const auto sky = vm->Pipeline().SkyLayer();
        StampStroke stroke(sky, StampBrush{4, 0.5, 1, false}, 6, 0);
        stroke.MoveTo(x, 20);
        stroke.MoveTo(x + 3, 22);
        const auto patch = stroke.Finish();
        ASSERT_TRUE(patch.has_value());
        vm->Pipeline().PixelsChanged();
        vm->RecordStamp(label, *patch, false);
        vm->RequestRender();
        ASSERT_TRUE(WaitForRender(*vm));
    }
    bool Kept(int i) const { return vm->Steps()[size_t(i)]->Picture != nullptr; }
    size_t KeptPairs() const {
        std::set<std::pair<const EditLayer*, const EditLayer*>> pairs;
        for (const auto& step : vm->Steps())
            if (step->Picture) pairs.insert({step->Picture.get(), step->Stars.get()});
        return pairs.size();
    }
    static std::vector<std::vector<float>> PlanesOf(const EditLayer& layer) {
        std::vector<std::vector<float>> planes;
        for (const auto& p : layer.Planes()) planes.push_back(*p);
        return planes;
    }
};

TEST_F(HistoryFixture, AfterFiveToolStepsTheOpeningAndTheLastThreeAreKept) {
    for (int i = 1; i <= 5; ++i) ToolStep(QStringLiteral("Tool %1").arg(i));
    ASSERT_EQ(vm->Steps().size(), 6u);
    EXPECT_TRUE(Kept(0));
    EXPECT_FALSE(Kept(1));
    EXPECT_FALSE(Kept(2));
    EXPECT_TRUE(Kept(3));
    EXPECT_TRUE(Kept(4));
    EXPECT_TRUE(Kept(5));
    const auto& rows = vm->History()->Items();  // newest first
    EXPECT_DOUBLE_EQ(rows[4].RowOpacity(), 0.4);  // step 1
    EXPECT_EQ(rows[4].Tip(), "Not kept: the data of older tool steps is let go to save memory");
    EXPECT_EQ(rows[4].Number(), 2);
    EXPECT_TRUE(vm->Undo());
    EXPECT_TRUE(vm->Undo());
    EXPECT_EQ(vm->HistoryIndex(), 3);
    EXPECT_FALSE(vm->CanUndo());
    EXPECT_FALSE(vm->Undo());
    EXPECT_EQ(vm->UndoTip(), "Undo: Tool 3");
    EXPECT_EQ(vm->RedoTip(), "Redo: Tool 4");
    EXPECT_DOUBLE_EQ(vm->History()->Items()[0].RowOpacity(), 0.65);  // step 5 can be redone
    EXPECT_EQ(vm->Status(), "At step 4: Tool 3");
    // A look changed after the visit is a new step: the visit's status goes with it.
    vm->SetBrightness(0.2);
    EXPECT_FALSE(vm->Status().startsWith("At step")) << vm->Status().toStdString();
}

TEST_F(HistoryFixture, LookStepsShareTheirToolStepsLayers) {
    ToolStep("Tool 1");
    vm->SetBrightness(0.3);
    const auto& look = vm->Steps()[2];
    EXPECT_TRUE(look->SameLayers);
    EXPECT_EQ(look->Picture, vm->Steps()[1]->Picture);
    ToolStep("Tool 2");
    ToolStep("Tool 3");
    EXPECT_TRUE(vm->Available(2));
    ToolStep("Tool 4");  // Tool 1's pictures go, and with them the look step's
    EXPECT_FALSE(vm->Available(1));
    EXPECT_FALSE(vm->Available(2));
}

TEST_F(HistoryFixture, UndoThenANewStepDropsTheUndoneSteps) {
    ToolStep("Tool 1");
    ToolStep("Tool 2");
    EXPECT_TRUE(vm->Undo());
    EXPECT_FALSE(vm->GoTo(vm->HistoryIndex()));  // already there: no move, no status
    EXPECT_EQ(vm->Status(), "At step 2: Tool 1");
    ToolStep("Tool 3");
    // The visit is over: the status no longer says the picture is at step 2.
    EXPECT_FALSE(vm->Status().startsWith("At step")) << vm->Status().toStdString();
    ASSERT_EQ(vm->Steps().size(), 3u);
    EXPECT_EQ(vm->Steps()[2]->Label, "Tool 3");
    EXPECT_EQ(vm->History()->rowCount(), 3);
    EXPECT_FALSE(vm->CanRedo());
}

TEST_F(HistoryFixture, StampStepsRebuildBothWays) {
    ToolStep("Tool 1");
    // The stamp paints a private copy of the tool step's layer.
    UseCopy();
    Stroke("Stamp 1", 12);
    Stroke("Stamp 2", 30);
    const auto afterTwo = PlanesOf(*vm->Pipeline().SkyLayer());
    Stroke("Stamp 3", 46);
    const auto afterThree = PlanesOf(*vm->Pipeline().SkyLayer());
    EXPECT_TRUE(Kept(1));
    EXPECT_FALSE(Kept(2));
    EXPECT_FALSE(Kept(3));
    EXPECT_TRUE(Kept(4));

    // Forward from the tool step.
    auto chain = vm->Chain(3);
    EXPECT_TRUE(chain.Found);
    EXPECT_EQ(chain.Source, 1);
    EXPECT_TRUE(chain.Forward);
    auto rebuilt = vm->Rebuild(3);
    ASSERT_TRUE(rebuilt.Found);
    EXPECT_EQ(PlanesOf(*rebuilt.Sky), afterTwo);
    EXPECT_EQ(rebuilt.Stars, vm->Steps()[1]->Stars);  // untouched layers are shared

    // Backward from the step on screen once the tool step's pictures are gone.
    vm->Steps()[1]->Picture.reset();
    vm->Steps()[1]->Stars.reset();
    chain = vm->Chain(3);
    EXPECT_TRUE(chain.Found);
    EXPECT_EQ(chain.Source, 4);
    EXPECT_FALSE(chain.Forward);
    rebuilt = vm->Rebuild(3);
    ASSERT_TRUE(rebuilt.Found);
    EXPECT_EQ(PlanesOf(*rebuilt.Sky), afterTwo);
    EXPECT_NE(afterTwo, afterThree);

    ASSERT_TRUE(vm->GoTo(3));
    EXPECT_EQ(PlanesOf(*vm->Pipeline().SkyLayer()), afterTwo);
    EXPECT_EQ(vm->Status(), "At step 4: Stamp 2");
}

TEST_F(HistoryFixture, VisitingStepsDoesNotPileUpRebuiltLayers) {
    ToolStep("Tool 1");
    UseCopy();
    for (int i = 0; i < 5; ++i) Stroke(QStringLiteral("Stamp %1").arg(i + 1), 8 + 9 * i);
    for (int round = 0; round < 3; ++round)
        for (int target : {2, 3, 4, 5, 6, 3, 5}) {
            if (target == vm->HistoryIndex()) continue;
            ASSERT_TRUE(vm->GoTo(target)) << target;
            EXPECT_LE(KeptPairs(), 4u) << "after visiting " << target;
        }
    // Every stroke step stays reachable.
    for (int i = 1; i < int(vm->Steps().size()); ++i) EXPECT_TRUE(vm->Available(i)) << i;
}

TEST_F(HistoryFixture, RowsChangeInPlaceWhileASliderMoves) {
    vm->SetBrightness(0.2);
    int resets = 0, changed = 0, inserted = 0;
    QObject::connect(vm->History(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(vm->History(), &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(vm->History(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    for (double v : {0.21, 0.22, 0.23}) {
        clock.Advance(200);
        vm->SetBrightness(v);
    }
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(vm->History()->Items()[0].Text, "Picture: Background 0.23");
}

TEST_F(HistoryFixture, AStrokeOnALayerAnEarlierStepSharedShowsThatStepsRowAsGone) {
    ToolStep("Tool 1");
    vm->DropStars();  // keeps the tool step's sky layer, without its stars
    ASSERT_EQ(vm->Steps().size(), 3u);
    ASSERT_EQ(vm->Steps()[1]->Picture, vm->Pipeline().SkyLayer());
    ASSERT_TRUE(vm->History()->Items()[1].Restorable);  // newest first: the tool step
    Stroke("Stamp 1", 12);
    // The tool step's sky was painted over and its stars are gone: nothing leads back to it.
    ASSERT_FALSE(vm->Available(1));
    const auto& rows = vm->History()->Items();
    ASSERT_EQ(rows.size(), 4);
    for (int row = 0; row < 4; ++row) {
        const int step = 3 - row;
        EXPECT_EQ(rows[row].Restorable, vm->Available(step)) << "step " << step;
    }
    EXPECT_DOUBLE_EQ(rows[2].RowOpacity(), 0.4);
}

}  // namespace
