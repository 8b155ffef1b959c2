// Look changes: merging runs of one control into one step, the step texts, resets and defaults.
#include <gtest/gtest.h>

#include <functional>

#include "EditorFixtures.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using halvora::engine::edit::ToneCurve;

namespace {

// Drives an editor view model through its look setters and compares the history steps, their texts
// and keys, and the values shown for the active layer. The fixture gives each test a fresh view
// model on a three-plane picture with stars and a clock moved by hand, so a pause between two
// changes is a chosen number and not a real wait. The history starts with the opening step at
// index 0, so the first recorded change is step 1 and makes the count 2.
struct LookFixture : ::testing::Test {
    TestClock clock;
    std::unique_ptr<EditorViewModel> vm;
    void SetUp() override { vm = std::make_unique<EditorViewModel>(SourceOf(3, true), nullptr, clock.Function()); }
    // The last setter may have left a render running, so it is waited for before the view model is
    // destroyed.
    void TearDown() override {
        ASSERT_TRUE(WaitForRender(*vm));
        vm.reset();
    }
    QString Label(int i) const { return vm->Steps()[size_t(i)]->Label; }
    int Count() const { return int(vm->Steps().size()); }
};

TEST_F(LookFixture, ADragIsOneStepAndGoingBackRemovesIt) {
    // Each value comes 400 ms after the one before, so the four join into one step that carries
    // the last value.
    for (double v : {0.12, 0.13, 0.14, 0.15}) {
        clock.Advance(400);
        vm->SetBrightness(v);
    }
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Label(1), "Picture: Background 0.15");
    EXPECT_EQ(vm->Steps()[1]->Key.value(), "look0:brightness");
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].Brightness, 0.15);
    EXPECT_EQ(vm->History()->rowCount(), 2);

    // This is 2400 ms after the last change but 3600 ms after the first one of the drag, so the
    // merge window runs from the latest change.
    clock.Advance(2400);
    // 0.11 is the default of the sky look, so the merged step would change nothing and is dropped.
    vm->SetBrightness(0.11);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(vm->History()->rowCount(), 1);

    // After a pause of 2.5 s the same move is a new step.
    vm->SetBrightness(0.15);
    clock.Advance(2500);
    vm->SetBrightness(0.11);
    // Opening, 0.15 and 0.11: past the window, even a return to the default is recorded.
    ASSERT_EQ(Count(), 3);
    EXPECT_EQ(Label(2), "Picture: Background 0.11");
}

TEST_F(LookFixture, DifferentControlsMakeDifferentSteps) {
    vm->SetBrightness(0.2);
    // 100 ms is well inside the merge window, so it is the different control that keeps the two
    // steps apart.
    clock.Advance(100);
    vm->SetWhite(0.9);
    ASSERT_EQ(Count(), 3);
    EXPECT_EQ(Label(2), "Picture: White point 0.90");
}

TEST_F(LookFixture, ScnrAmountAndModeShareOneStep) {
    vm->SetScnrAmount(0.5);
    clock.Advance(1000);
    vm->SetScnrMode(2);
    ASSERT_EQ(Count(), 2);
    // The merged step's text is built from both values, the amount set first and the mode set a
    // second later.
    EXPECT_EQ(Label(1), "Picture: SCNR magenta 0.50 (average neutral)");
}

TEST_F(LookFixture, HueIsKeptInSixthsAndDescribedInDegrees) {
    vm->SetHueRed(15);
    // The setter takes degrees and the look stores them divided by 60: 15 / 60 = 0.25.
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].HueRed, 0.25);
    EXPECT_EQ(Label(1), "Picture: Red hue +15°");
    clock.Advance(3000);
    vm->SetHueRed(0);
    // The 3000 ms pause made this a step of its own, and zero is written without a sign.
    EXPECT_EQ(Label(2), "Picture: Red hue 0°");
}

TEST_F(LookFixture, OneLayerValuesAreDescribedOnTheirLayerOnly) {
    vm->SetCoreSoftness(0.3);
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].CoreSoftness, 0.3);  // applied and rendered…
    EXPECT_EQ(Count(), 1);                                       // …but no sky step
    vm->SelectLayer(1);
    // The same number as on the sky, yet a change here: selecting the layer first put the stars'
    // own value into the property.
    vm->SetCoreSoftness(0.3);
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Label(1), "Stars: Core softness 0.30");
    EXPECT_EQ(vm->Steps()[1]->Key.value(), "look1:coresoft");
}

TEST_F(LookFixture, CurvesRecordPerChannel) {
    vm->SetCurveChannel(1);
    EXPECT_EQ(Count(), 1);  // switching channels records nothing
    vm->SetCurrentCurve(ToneCurveValue(ToneCurve::Identity()->WithPoint(0.5, 0.6)));
    ASSERT_EQ(Count(), 2);
    // The identity curve has its two end points, and the added one makes three. The channel number
    // ends the key, so curves of different channels do not merge.
    EXPECT_EQ(Label(1), "Picture: Red curve (3 points)");
    EXPECT_EQ(vm->Steps()[1]->Key.value(), "look0:curve1");
    clock.Advance(3000);
    vm->SetCurrentCurve(ToneCurveValue(ToneCurve::Identity()));
    // Going back to the identity is told as a reset and not as a curve of two points.
    EXPECT_EQ(Label(2), "Picture: Red curve reset");
}

TEST_F(LookFixture, DefaultsComeFromTheBaseLook) {
    EXPECT_DOUBLE_EQ(vm->DefaultOf("Brightness").value(), 0.11);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("HighlightCompress").value(), 0.15);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("LogoSize").value(), 10);
    // These two names have no default, which is an empty optional and not a zero.
    EXPECT_FALSE(vm->DefaultOf("StampRadius").has_value());
    EXPECT_FALSE(vm->DefaultOf("StretchModeIndex").has_value());
    vm->SelectLayer(1);
    // The answer depends on the active layer: the same name gave 0.11 on the sky.
    EXPECT_DOUBLE_EQ(vm->DefaultOf("Brightness").value(), 0.15);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("ColorKeep").value(), 0.65);
}

TEST_F(LookFixture, ResetsRecordOnlyWhatChanged) {
    // The look is still the default one, so the reset has nothing to change and adds no step.
    vm->ResetLook();
    EXPECT_EQ(Count(), 1);
    vm->SetBrightness(0.3);
    vm->SetSaturation(2);
    clock.Advance(3000);
    vm->ResetStretch();
    EXPECT_EQ(Label(Count() - 1), "Picture: automatic stretch");
    EXPECT_DOUBLE_EQ(vm->Brightness(), 0.11);
    // The stretch reset took brightness back to 0.11 but must leave color values alone; the full
    // reset below is what returns saturation to 1.2.
    EXPECT_DOUBLE_EQ(vm->Saturation(), 2);
    vm->ResetLook();
    EXPECT_EQ(Label(Count() - 1), "Picture: reset stretch, curves and color");
    EXPECT_DOUBLE_EQ(vm->Saturation(), 1.2);
}

TEST_F(LookFixture, AChangeNeverMergesIntoTheSavedStep) {
    vm->SetBrightness(0.2);
    vm->MarkSaved();
    // 500 ms would merge the two brightness changes if the save did not stand between them.
    clock.Advance(500);
    vm->SetBrightness(0.25);
    ASSERT_EQ(Count(), 3);  // a step of its own, so the saved step still shows what was saved
    EXPECT_EQ(Label(1), "Picture: Background 0.20");
    EXPECT_TRUE(vm->HasUnsavedChanges());
}

TEST_F(LookFixture, ABrightnessOutsideTheSliderIsShownClamped) {
    EditorSource source = SourceOf(3, false);
    halvora::engine::edit::LayerLook look = halvora::engine::edit::LayerLook::Default(halvora::engine::edit::LayerKind::Sky);
    look.Brightness = 0.8;
    source.InitialLook = look;
    EditorViewModel bright(source);
    // The sky slider ends at 0.6, so 0.8 is shown as 0.6, while the look, and with it the picture,
    // keeps 0.8.
    EXPECT_DOUBLE_EQ(bright.Brightness(), 0.6);
    EXPECT_DOUBLE_EQ(bright.CurrentLooks()[0].Brightness, 0.8);
    // TearDown waits for the fixture's view model only, so this local one is waited for here.
    ASSERT_TRUE(WaitForRender(bright));
}

TEST_F(LookFixture, EachWayOfChangingTheLayerShowsThatLayersLook) {
    using Switch = void (*)(EditorViewModel&, int);
    const struct {
        const char* name;
        Switch select;
    } ways[] = {
        {"the layer buttons", [](EditorViewModel& m, int layer) { m.SelectLayer(layer); }},
        {"the property itself, as a binding writes it", [](EditorViewModel& m, int layer) { m.SetActiveLayer(layer); }},
    };
    // Both values are moved off the sky's defaults, so that the sky and stars looks differ in
    // them.
    vm->SetBrightness(0.3);
    vm->SetSaturation(1.6);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The sky is active at the start, so this order makes each entry a real change of layer,
        // and it ends on the sky for the next way.
        for (const int layer : {1, 0, 1, 0}) {
            way.select(*vm, layer);
            ASSERT_EQ(vm->StarsActive(), layer == 1);
            const auto& look = vm->CurrentLooks()[size_t(layer)];
            EXPECT_DOUBLE_EQ(vm->Brightness(), look.Brightness) << layer;
            EXPECT_DOUBLE_EQ(vm->Saturation(), look.Saturation) << layer;
            EXPECT_DOUBLE_EQ(vm->ColorKeep(), look.ColorKeep) << layer;
            EXPECT_DOUBLE_EQ(vm->CoreSoftness(), look.CoreSoftness) << layer;
        }
    }
    // The two looks differ where it is checked, so a property left on the other layer's value shows.
    EXPECT_NE(vm->CurrentLooks()[0].Brightness, vm->CurrentLooks()[1].Brightness);
    EXPECT_NE(vm->CurrentLooks()[0].Saturation, vm->CurrentLooks()[1].Saturation);
}

// Undo, redo and the merge replace the layers without changing the active layer: the properties
// must still come to show the look the new layers bring.
TEST(EditorLookTest, ALayerReplacementShowsTheLookItBrings) {
    using Act = std::function<void(EditorViewModel&, TestClock&)>;
    const auto merge = [](EditorViewModel& m, TestClock&) {
        QFuture<void> merged = m.MergeStarsAsync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return merged.isFinished() && !m.Busy(); }, 30000));
    };
    const auto brighten = [](EditorViewModel& m, TestClock& c) {
        m.SetBrightness(0.3);  // one step, for the undo to take back
        c.Advance(3000);
    };
    const auto undo = [](EditorViewModel& m, TestClock&) { ASSERT_TRUE(m.Undo()); };
    // `before` brings the editor to the state needed and `replace` is the action under test. For
    // the redo, `before` makes a step and undoes it.
    const struct {
        const char* name;
        int layer;
        Act before;
        Act replace;
    } cases[] = {
        {"undo of a look step on the picture", 0, brighten, undo},
        {"undo of a look step on the stars", 1, brighten, undo},
        {"redo of a look step",
         0,
         [&](EditorViewModel& m, TestClock& c) {
             brighten(m, c);
             undo(m, c);
         },
         [](EditorViewModel& m, TestClock&) { ASSERT_TRUE(m.Redo()); }},
        {"the merge", 0, [](EditorViewModel&, TestClock&) {}, merge},
        {"undo of the merge", 0, merge, undo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        EditorViewModel vm(SourceOf(3, true), nullptr, clock.Function());
        vm.SelectLayer(c.layer);
        c.before(vm, clock);
        const double brightnessBefore = vm.CurrentLooks()[size_t(c.layer)].Brightness;
        c.replace(vm, clock);
        ASSERT_EQ(vm.ActiveLayer(), c.layer);
        const auto& look = vm.CurrentLooks()[size_t(c.layer)];
        // Without a real difference the comparisons below would pass even if the properties had
        // not been refreshed.
        EXPECT_NE(look.Brightness, brightnessBefore) << "the replacement brought the same look";
        EXPECT_DOUBLE_EQ(vm.Brightness(), look.Brightness);
        EXPECT_DOUBLE_EQ(vm.Saturation(), look.Saturation);
        EXPECT_DOUBLE_EQ(vm.BlackClip(), look.BlackClip);
        EXPECT_DOUBLE_EQ(vm.HighlightCompress(), look.HighlightCompress);
        EXPECT_EQ(vm.StretchModeIndex(), look.Mode == halvora::engine::edit::StretchMode::Mtf ? 1 : 0);
        ASSERT_TRUE(WaitForRender(vm));
    }
}

}  // namespace
