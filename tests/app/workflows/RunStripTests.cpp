// The run strip's placements and texts.
#include <QLocale>

#include "WorkflowFixtures.h"
#include "app/workflows/RunStrip.h"

namespace orvella::test::workflows {
namespace {

namespace Strip = halvora::app::RunStrip;

TEST(RunStripTest, TheSecondOfThreeRunning) {
    struct Case {
        int Offset;
        double Translation, Scale, Opacity;
        int Stacking;
    };
    // The neighbours stand 333.2 from the middle and each further place adds 272.4, mirrored to
    // the left: offset -4 gives -(333.2 + 3 * 272.4) = -1150.4. Opacity stays at 0 from the third
    // place on, while stacking goes on falling by one for each place.
    for (const Case& c : {Case{-1, -333.2, 0.68, 0.6, 99}, Case{0, 0, 1, 1, 100}, Case{1, 333.2, 0.68, 0.6, 99},
                          Case{2, 605.6, 0.68, 0.3, 98}, Case{3, 878, 0.68, 0, 97}, Case{-4, -1150.4, 0.68, 0, 96}}) {
        const Strip::Placement place = Strip::PlaceOf(c.Offset);
        EXPECT_NEAR(place.Translation, c.Translation, 1e-9) << c.Offset;
        EXPECT_DOUBLE_EQ(place.Scale, c.Scale) << c.Offset;
        EXPECT_DOUBLE_EQ(place.Opacity, c.Opacity) << c.Offset;
        EXPECT_EQ(place.Stacking, c.Stacking) << c.Offset;
    }
    EXPECT_EQ(Strip::PlaceOf(1).Transform, "translate(333.2px, 0px) scale(0.68)");
    EXPECT_EQ(Strip::PlaceOf(3).Transform, "translate(878px, 0px) scale(0.68)");
    EXPECT_EQ(Strip::PlaceOf(0).Transform, "translate(0px, 0px) scale(1)");
}

TEST(RunStripTest, TextsOfTheCards) {
    const QLocale before;
    // The default locale belongs to the whole process, so it is fixed for the texts below and put
    // back at the end. The checks are EXPECTs, which do not leave the test early and so cannot
    // skip the restore.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Strip::RunLabel(true, 0.456), "46%");
    EXPECT_EQ(Strip::RunLabel(true, 0), "Running");
    EXPECT_EQ(Strip::RunLabel(false, 0.5), "Running");
    // 4503.9 seconds: the fraction is dropped, and the minutes run on past 60 instead of turning
    // into hours.
    EXPECT_EQ(Strip::ElapsedLine("Running", 75 * 60 + 3.9), "Running · 75:03");
    EXPECT_EQ(Strip::ElapsedLine("46%", 59), "46% · 0:59");
    QLocale::setDefault(before);
}

TEST(RunStripTest, ASwitchedOffStepIsNotCounted) {
    FlowBuilder b("strip");
    b.Step("in", "Stack L", NodeKind::Input);
    b.Step("grad", "Gradient", NodeKind::Process, {{"in", From("in")}});
    b.Step("bxt", "Sharpen", NodeKind::Tool, {{"in", From("grad")}});
    b.Last().Optional = true;
    b.Last().Enabled = false;
    // Crop reads from the switched-off step, so the list has to get from "crop" to "grad" through
    // "bxt" without counting it.
    b.Step("crop", "Crop", NodeKind::Process, {{"in", From("bxt")}});
    b.Step("stretch", "Stretch", NodeKind::Process, {{"in", From("crop")}});
    b.Step("result", "Result", NodeKind::Result, {{"in", From("stretch")}});
    b.Step("aside", "Not on the way", NodeKind::Process, {{"in", From("in")}});
    const auto steps = Strip::StepsOf(*b.Done());
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1]->Id, "grad");
    EXPECT_EQ(steps[2]->Id, "crop");
    EXPECT_EQ(Strip::StepLine(2, int(steps.size())), "STEP 2 OF 5");
}

}  // namespace
}  // namespace orvella::test::workflows
