// Look changes: merging runs of one control into one step, the step texts, resets and defaults.
#include <gtest/gtest.h>

#include "EditorFixtures.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using halvora::engine::edit::ToneCurve;

namespace {

struct LookFixture : ::testing::Test {
    TestClock clock;
    std::unique_ptr<EditorViewModel> vm;
    void SetUp() override { vm = std::make_unique<EditorViewModel>(SourceOf(3, true), nullptr, clock.Function()); }
    void TearDown() override {
        ASSERT_TRUE(WaitForRender(*vm));
        vm.reset();
    }
    QString Label(int i) const { return vm->Steps()[size_t(i)]->Label; }
    int Count() const { return int(vm->Steps().size()); }
};

TEST_F(LookFixture, ADragIsOneStepAndGoingBackRemovesIt) {
    for (double v : {0.12, 0.13, 0.14, 0.15}) {
        clock.Advance(400);
        vm->SetBrightness(v);
    }
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Label(1), "Picture: Background 0.15");
    EXPECT_EQ(vm->Steps()[1]->Key.value(), "look0:brightness");
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].Brightness, 0.15);
    EXPECT_EQ(vm->History()->rowCount(), 2);

    clock.Advance(2400);
    vm->SetBrightness(0.11);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(vm->History()->rowCount(), 1);

    // After a pause of 2.5 s the same move is a new step.
    vm->SetBrightness(0.15);
    clock.Advance(2500);
    vm->SetBrightness(0.11);
    ASSERT_EQ(Count(), 3);
    EXPECT_EQ(Label(2), "Picture: Background 0.11");
}

TEST_F(LookFixture, DifferentControlsMakeDifferentSteps) {
    vm->SetBrightness(0.2);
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
    EXPECT_EQ(Label(1), "Picture: SCNR magenta 0.50 (average neutral)");
}

TEST_F(LookFixture, HueIsKeptInSixthsAndDescribedInDegrees) {
    vm->SetHueRed(15);
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].HueRed, 0.25);
    EXPECT_EQ(Label(1), "Picture: Red hue +15°");
    clock.Advance(3000);
    vm->SetHueRed(0);
    EXPECT_EQ(Label(2), "Picture: Red hue 0°");
}

TEST_F(LookFixture, OneLayerValuesAreDescribedOnTheirLayerOnly) {
    vm->SetCoreSoftness(0.3);
    EXPECT_DOUBLE_EQ(vm->CurrentLooks()[0].CoreSoftness, 0.3);  // applied and rendered…
    EXPECT_EQ(Count(), 1);                                       // …but no sky step
    vm->SelectLayer(1);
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
    EXPECT_EQ(Label(1), "Picture: Red curve (3 points)");
    EXPECT_EQ(vm->Steps()[1]->Key.value(), "look0:curve1");
    clock.Advance(3000);
    vm->SetCurrentCurve(ToneCurveValue(ToneCurve::Identity()));
    EXPECT_EQ(Label(2), "Picture: Red curve reset");
}

TEST_F(LookFixture, DefaultsComeFromTheBaseLook) {
    EXPECT_DOUBLE_EQ(vm->DefaultOf("Brightness").value(), 0.11);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("HighlightCompress").value(), 0.15);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("LogoSize").value(), 10);
    EXPECT_FALSE(vm->DefaultOf("StampRadius").has_value());
    EXPECT_FALSE(vm->DefaultOf("StretchModeIndex").has_value());
    vm->SelectLayer(1);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("Brightness").value(), 0.15);
    EXPECT_DOUBLE_EQ(vm->DefaultOf("ColorKeep").value(), 0.65);
}

TEST_F(LookFixture, ResetsRecordOnlyWhatChanged) {
    vm->ResetLook();
    EXPECT_EQ(Count(), 1);
    vm->SetBrightness(0.3);
    vm->SetSaturation(2);
    clock.Advance(3000);
    vm->ResetStretch();
    EXPECT_EQ(Label(Count() - 1), "Picture: automatic stretch");
    EXPECT_DOUBLE_EQ(vm->Brightness(), 0.11);
    EXPECT_DOUBLE_EQ(vm->Saturation(), 2);
    vm->ResetLook();
    EXPECT_EQ(Label(Count() - 1), "Picture: reset stretch, curves and color");
    EXPECT_DOUBLE_EQ(vm->Saturation(), 1.2);
}

TEST_F(LookFixture, AChangeNeverMergesIntoTheSavedStep) {
    vm->SetBrightness(0.2);
    vm->MarkSaved();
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
    EXPECT_DOUBLE_EQ(bright.Brightness(), 0.6);
    EXPECT_DOUBLE_EQ(bright.CurrentLooks()[0].Brightness, 0.8);
    ASSERT_TRUE(WaitForRender(bright));
}

}  // namespace
