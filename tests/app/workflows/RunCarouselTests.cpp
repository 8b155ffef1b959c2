// The run strip's cards: kept by step id, placed around the running step, animated only after
// their first placement, and the running card's elapsed time on a clock the test drives.
#include <QLocale>

#include "WorkflowFixtures.h"
#include "app/workflows/RunCarousel.h"

namespace orvella::test::workflows {
namespace {

using halvora::app::RunCarousel;

// Shared fixture: a carousel over three steps chained in → grad → result, with a clock that moves
// only when a test changes Now. Tests set node states directly and then call Update, so no
// workflow really runs.
struct Strip {
    std::shared_ptr<Workflow> Flow;
    RunCarousel Carousel;
    // Milliseconds. Tests add to it to let time pass.
    qint64 Now = 1'000'000;
    Strip() {
        FlowBuilder b("strip");
        b.Step("in", "Stack L", NodeKind::Input);
        b.Step("grad", "Remove the gradient", NodeKind::Process, {{"in", From("in")}});
        b.Step("result", "Open in the editor", NodeKind::Result, {{"in", From("grad")}});
        Flow = b.Done();
        // The clock captures this, so it reads the Now of this very Strip, which has to stay in
        // place while the carousel uses it.
        Carousel.SetClock([this] { return Now; });
    }
    // Looks the card up by step id on each call, since rows can shift. An id without a card gives
    // an invalid QVariant, which reads as 0, false or an empty string, so an expected value of
    // that kind does not prove the card exists.
    QVariant Role(const char* id, RunCarousel::Role role) {
        const int row = Carousel.RowOf(id);
        return row < 0 ? QVariant() : Carousel.data(Carousel.index(row), role);
    }
};

TEST(RunCarouselTest, TheSecondOfThreeRunningSitsInTheMiddle) {
    Strip s;
    s.Flow->Node("grad").State = NodeState::Running;
    // The status text starts with the running step's title and a colon; only the part after it
    // becomes that card's detail.
    s.Carousel.Update(s.Flow, true, "Remove the gradient: fitting the sky", 0.456);
    ASSERT_EQ(s.Carousel.rowCount(), 3);
    struct Case {
        const char* Id;
        double Translation, Scale, Opacity;
        int Stacking;
    };
    // Places follow the distance from the running card: one step left is -333.2, one step right is
    // 333.2. Neighbours shrink to 0.68, fade to 0.6 and stack one below the current card's 100.
    for (const Case& c : {Case{"in", -333.2, 0.68, 0.6, 99}, Case{"grad", 0, 1, 1, 100}, Case{"result", 333.2, 0.68, 0.6, 99}}) {
        EXPECT_NEAR(s.Role(c.Id, RunCarousel::TranslationRole).toDouble(), c.Translation, 1e-9) << c.Id;
        EXPECT_DOUBLE_EQ(s.Role(c.Id, RunCarousel::CardScaleRole).toDouble(), c.Scale) << c.Id;
        EXPECT_DOUBLE_EQ(s.Role(c.Id, RunCarousel::CardOpacityRole).toDouble(), c.Opacity) << c.Id;
        EXPECT_EQ(s.Role(c.Id, RunCarousel::StackingRole).toInt(), c.Stacking) << c.Id;
        // Placed for the first time: no transitions yet.
        EXPECT_FALSE(s.Role(c.Id, RunCarousel::AnimatedRole).toBool()) << c.Id;
    }
    EXPECT_EQ(s.Role("result", RunCarousel::TransformRole).toString(), "translate(333.2px, 0px) scale(0.68)");
    EXPECT_EQ(s.Role("grad", RunCarousel::StepLineRole).toString(), "STEP 2 OF 3");
    EXPECT_EQ(s.Role("grad", RunCarousel::DetailRole).toString(), "fitting the sky");
    EXPECT_EQ(s.Role("in", RunCarousel::DetailRole).toString(), "");
    // Standing before the running step does not make a card done: this node's own state was never
    // set.
    EXPECT_EQ(s.Role("in", RunCarousel::StateTextRole).toString(), "Waiting");
    EXPECT_TRUE(s.Role("grad", RunCarousel::IsCurrentRole).toBool());
    EXPECT_EQ(s.Carousel.CurrentId(), "grad");
    EXPECT_TRUE(s.Carousel.ClockRunning());
}

// A step passed over shows "Skipped" and, while it is not the current card, its note as the detail:
// the one place the run says why a step it was to use did not run.
TEST(RunCarouselTest, ASkippedStepShowsItsNoteAsTheDetail) {
    Strip s;
    s.Flow->Node("in").State = NodeState::Done;
    WorkNode& grad = s.Flow->Node("grad");
    grad.State = NodeState::Skipped;
    grad.Note = "skipped: GraXpert is not installed.";
    // Another step has to be the current one, or the skipped card would not show its note.
    s.Flow->Node("result").State = NodeState::Running;
    s.Carousel.Update(s.Flow, true, "Open in the editor…", 0.1);
    EXPECT_EQ(s.Role("grad", RunCarousel::StateTextRole).toString(), "Skipped");
    EXPECT_EQ(s.Role("grad", RunCarousel::DetailRole).toString(), "skipped: GraXpert is not installed.");
    // Without a note, no detail.
    grad.Note.clear();
    s.Carousel.Update(s.Flow, true, "Open in the editor…", 0.2);
    EXPECT_EQ(s.Role("grad", RunCarousel::DetailRole).toString(), "");
}

TEST(RunCarouselTest, TheClockWritesTheRunningCardsElapsedTime) {
    // The default locale is process-wide, and it is pinned here so the expected texts do not
    // depend on the machine. The checks below are EXPECTs, so a failure still reaches the line
    // that restores it; a failed ASSERT would return first.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    Strip s;
    s.Flow->Node("grad").State = NodeState::Running;
    s.Carousel.Update(s.Flow, true, QString(), 0.456);
    // 4,503,400 ms: the odd 400 ms are dropped, and minutes run past 59 instead of turning into
    // hours, giving 75:03. The fraction 0.456 rounds to 46%.
    s.Now += (75 * 60 + 3) * 1000 + 400;
    s.Carousel.Tick();
    EXPECT_EQ(s.Role("grad", RunCarousel::StateTextRole).toString(), "46% · 75:03");
    // The same step reporting again keeps its start.
    s.Carousel.Update(s.Flow, false, QString(), 0);
    // With false the fraction is not shown and the word Running takes the place of the percentage.
    EXPECT_EQ(s.Role("grad", RunCarousel::StateTextRole).toString(), "Running · 75:03");
    EXPECT_TRUE(s.Role("grad", RunCarousel::IndeterminateRole).toBool());
    // The run ends: the clock stops, the cards stay.
    s.Carousel.Stop();
    EXPECT_FALSE(s.Carousel.ClockRunning());
    EXPECT_EQ(s.Carousel.CurrentId(), "");
    // If Tick still counted after Stop, the card would read 75:08.
    s.Now += 5000;
    s.Carousel.Tick();
    EXPECT_EQ(s.Role("grad", RunCarousel::StateTextRole).toString(), "Running · 75:03");
    EXPECT_EQ(s.Carousel.rowCount(), 3);
    QLocale::setDefault(before);
}

TEST(RunCarouselTest, CardsAreKeptAndSlideWhenTheRunMovesOn) {
    Strip s;
    s.Flow->Node("in").State = NodeState::Running;
    s.Carousel.Update(s.Flow, false, QString(), 0);
    EXPECT_DOUBLE_EQ(s.Role("grad", RunCarousel::TranslationRole).toDouble(), 333.2);
    // Counted only from here, because the first Update has already filled the model.
    int resets = 0, inserts = 0;
    QObject::connect(&s.Carousel, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&s.Carousel, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    s.Flow->Node("in").State = NodeState::Done;
    s.Flow->Node("grad").State = NodeState::Running;
    // Had grad inherited the start time of the step before it, it would read 0:09 below instead of
    // 0:00.
    s.Now += 9000;
    s.Carousel.Update(s.Flow, false, QString(), 0);
    EXPECT_EQ(resets + inserts, 0);  // the same cards, moved
    EXPECT_DOUBLE_EQ(s.Role("grad", RunCarousel::TranslationRole).toDouble(), 0);
    EXPECT_DOUBLE_EQ(s.Role("in", RunCarousel::TranslationRole).toDouble(), -333.2);
    EXPECT_DOUBLE_EQ(s.Role("result", RunCarousel::TranslationRole).toDouble(), 333.2);
    for (const char* id : {"in", "grad", "result"}) EXPECT_TRUE(s.Role(id, RunCarousel::AnimatedRole).toBool()) << id;
    // A new step started the clock again.
    EXPECT_EQ(s.Role("grad", RunCarousel::StateTextRole).toString(), "Running · 0:00");
}

TEST(RunCarouselTest, APausedRunKeepsTheCardsWhereTheyWere) {
    Strip s;
    s.Flow->Node("grad").State = NodeState::Running;
    s.Carousel.Update(s.Flow, false, QString(), 0);
    s.Flow->Node("grad").State = NodeState::NotRun;
    // No node is running now, so the strip stays centred on grad, the last running step, though no
    // card counts as current.
    s.Carousel.Update(s.Flow, false, QString(), 0);
    EXPECT_FALSE(s.Carousel.ClockRunning());
    EXPECT_DOUBLE_EQ(s.Role("grad", RunCarousel::TranslationRole).toDouble(), 0);
    for (const char* id : {"in", "grad", "result"}) EXPECT_FALSE(s.Role(id, RunCarousel::IsCurrentRole).toBool()) << id;
}

TEST(RunCarouselTest, ASwitchedOffStepLosesItsCardAndANewWorkflowStartsAfresh) {
    Strip s;
    s.Flow->Node("grad").Optional = true;
    // Cards are built even when no step is running.
    s.Carousel.Update(s.Flow, false, QString(), 0);
    ASSERT_EQ(s.Carousel.rowCount(), 3);
    s.Flow->Node("grad").Enabled = false;
    s.Carousel.Update(s.Flow, false, QString(), 0);
    ASSERT_EQ(s.Carousel.rowCount(), 2);
    EXPECT_EQ(s.Carousel.RowOf("grad"), -1);
    // Numbers count only the steps that still have a card, so result moves from 3 of 3 to 2 of 2.
    EXPECT_EQ(s.Role("result", RunCarousel::StepLineRole).toString(), "STEP 2 OF 2");
    // A second workflow with the same three step ids: the reset must come from the different
    // Workflow object, since matching ids alone would let the old cards be kept.
    Strip other;
    int resets = 0;
    QObject::connect(&s.Carousel, &QAbstractItemModel::modelReset, [&] { ++resets; });
    s.Carousel.Update(other.Flow, false, QString(), 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(s.Carousel.rowCount(), 3);
}

}  // namespace
}  // namespace orvella::test::workflows
