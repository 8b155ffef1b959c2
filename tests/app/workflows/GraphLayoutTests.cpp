// The step graph's layout as tables: lane choice, filter groups, card places, routed edges.
#include "WorkflowFixtures.h"
#include "app/workflows/GraphLayout.h"

namespace orvella::test::workflows {
namespace {

namespace G = halvora::app::GraphLayout;

// A chain of `levels` steps, one per level.
std::shared_ptr<Workflow> Chain(int levels) {
    FlowBuilder b("chain");
    b.Step("s0", "Step 0", NodeKind::Input);
    for (int i = 1; i < levels; ++i)
        b.Step("s" + std::to_string(i), "Step " + std::to_string(i), NodeKind::Process,
               {{"in", From("s" + std::to_string(i - 1))}});
    return b.Done();
}

TEST(GraphLayoutTest, LaneWidthIsCardsOf200With30Between) {
    for (const auto& [n, width] : std::vector<std::pair<int, double>>{{0, 200}, {1, 200}, {2, 430}, {3, 660}})
        EXPECT_DOUBLE_EQ(G::LaneWidth(n), width) << n;
}

TEST(GraphLayoutTest, SevenLevelsTryOneTwoThreeAndFourLanes) {
    // Needed sizes per lane count i with g levels each: width 32 + (i-1)·56 + i·200,
    // height g·92 + 68 + (g-1)·36.
    struct Case {
        int Lanes, PerLane;
        double Width, Height;
    };
    const std::vector<Case> sizes{{1, 7, 232, 928}, {2, 4, 488, 544}, {3, 3, 744, 416}, {4, 2, 1000, 288}};
    const std::vector<int> perDepth(7, 1);
    {
        // 2000 × 300: only four lanes of two levels fit at full size; the search stops there.
        std::vector<G::LaneCandidate> tried;
        const G::LaneChoice choice = G::ChooseLanes(7, perDepth, 2000, 300, &tried);
        ASSERT_EQ(tried.size(), 4u);
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(tried[i].Lanes, sizes[i].Lanes);
            EXPECT_EQ(tried[i].LevelsPerLane, sizes[i].PerLane);
            EXPECT_NEAR(tried[i].Fit, std::min({2000 / sizes[i].Width, 300 / sizes[i].Height, 1.0}), 1e-12);
        }
        EXPECT_EQ(choice.Lanes, 4);
        EXPECT_EQ(choice.LevelsPerLane, 2);
        EXPECT_DOUBLE_EQ(choice.Scale, 1.0);
    }
    {
        // Room for one tall lane: the first candidate fits and ends the search.
        std::vector<G::LaneCandidate> tried;
        const G::LaneChoice choice = G::ChooseLanes(7, perDepth, 2000, 1000, &tried);
        EXPECT_EQ(tried.size(), 1u);
        EXPECT_EQ(choice.Lanes, 1);
        EXPECT_EQ(choice.LevelsPerLane, 7);
    }
    {
        // 800 × 420: three lanes fit best (744 × 416 fits whole).
        const G::LaneChoice choice = G::ChooseLanes(7, perDepth, 800, 420);
        EXPECT_EQ(choice.Lanes, 3);
        EXPECT_DOUBLE_EQ(choice.Scale, 1.0);
    }
}

TEST(GraphLayoutTest, ALaterCandidateMustFitMoreThanTwoHundredthsBetter) {
    // Two levels: one lane needs 232 × 288, two lanes 488 × 160. With height 144 one lane fits 0.5.
    const std::vector<int> perDepth{1, 1};
    const G::LaneChoice close = G::ChooseLanes(2, perDepth, 0.51 * 488, 144);  // two lanes fit 0.51
    EXPECT_EQ(close.Lanes, 1);
    EXPECT_DOUBLE_EQ(close.Scale, G::kMinimumScale);  // 0.5 is below the smallest scale
    const G::LaneChoice better = G::ChooseLanes(2, perDepth, 0.53 * 488, 144);  // 0.53
    EXPECT_EQ(better.Lanes, 2);
    EXPECT_EQ(better.LevelsPerLane, 1);
}

TEST(GraphLayoutTest, NoKnownAreaGivesOneLaneAtFullScale) {
    for (const auto& [w, h] : std::vector<std::pair<double, double>>{{0, 0}, {0, 500}, {900, -1}}) {
        const G::Layout layout = G::Arrange(*Chain(7), "", w, h);
        EXPECT_EQ(layout.Choice.Lanes, 1);
        EXPECT_DOUBLE_EQ(layout.Choice.Scale, 1.0);
        EXPECT_TRUE(layout.Lanes.empty());
        EXPECT_DOUBLE_EQ(layout.Width, 16 + 200 + 16);
        EXPECT_DOUBLE_EQ(layout.Height, 7 * 92 + 6 * 36 + 68);
    }
    // A cramped area still draws at three quarters.
    EXPECT_DOUBLE_EQ(G::Arrange(*Chain(7), "", 50, 50).Choice.Scale, 0.75);
}

TEST(GraphLayoutTest, FilterTokensOfTitles) {
    struct Case {
        const char* Title;
        const char* Pattern;  // null: no variant
        const char* Variant;
    };
    for (const Case& c : {Case{"Stack Ha", "Stack •", "Ha"}, Case{"Stack OIII", "Stack •", "OIII"},
                          Case{"Ha + OIII blend", "Ha + • blend", "OIII"}, Case{"Colour (RGB)", "Colour (•)", "RGB"},
                          Case{"LRGB combine", "• combine", "LRGB"}, Case{"Halpha", nullptr, nullptr},
                          Case{"L_R", nullptr, nullptr}, Case{"Remove the gradient", nullptr, nullptr},
                          Case{"Stack B", "Stack •", "B"}, Case{"ha", nullptr, nullptr}}) {
        const auto variant = G::Variant(c.Title);
        if (!c.Pattern) {
            EXPECT_FALSE(variant) << c.Title;
            continue;
        }
        ASSERT_TRUE(variant) << c.Title;
        EXPECT_EQ(variant->Pattern, c.Pattern) << c.Title;
        EXPECT_EQ(variant->Variant, c.Variant) << c.Title;
    }
}

TEST(GraphLayoutTest, ThreeFilterStacksShareOneCard) {
    FlowBuilder b("hos");
    b.Step("ha", "Stack Ha", NodeKind::Input);
    b.Step("oiii", "Stack OIII", NodeKind::Input);
    b.Step("sii", "Stack SII", NodeKind::Input);
    b.Step("combine", "Combine", NodeKind::Process, {{"ha", From("ha")}, {"oiii", From("oiii")}, {"sii", From("sii")}});
    b.Step("l", "Stack L", NodeKind::Input, {{"in", From("combine")}});
    const G::Layout layout = G::Arrange(*b.Done(), "", 0, 0);
    ASSERT_EQ(layout.Cards.size(), 3u);
    EXPECT_EQ(layout.Cards[0].Members, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(layout.Cards[0].Number, "1\u20133");
    EXPECT_TRUE(layout.Cards[0].Grouped());
    EXPECT_EQ(layout.Variants[1]->Variant, "OIII");
    EXPECT_EQ(layout.Cards[2].Members, (std::vector<size_t>{4}));  // Stack L sits deeper
    EXPECT_EQ(layout.Cards[2].Number, "5");
    // The group's three edges into Combine draw one line.
    EXPECT_EQ(layout.Edges.size(), 2u);
}

TEST(GraphLayoutTest, AGroupShowsItsRunningThenSelectedThenFirstStaleMember) {
    FlowBuilder b("pick");
    b.Step("ha", "Stack Ha", NodeKind::Input);
    b.Step("oiii", "Stack OIII", NodeKind::Input);
    b.Step("sii", "Stack SII", NodeKind::Input);
    auto flow = b.Done();
    // None ran: each is stale, so the first stands for the group.
    EXPECT_EQ(G::Arrange(*flow, "", 0, 0).Cards[0].Primary, 0u);
    EXPECT_EQ(G::Arrange(*flow, "sii", 0, 0).Cards[0].Primary, 2u);
    EXPECT_TRUE(G::Arrange(*flow, "sii", 0, 0).Cards[0].Selected);
    flow->Node("oiii").State = NodeState::Running;
    const G::Layout running = G::Arrange(*flow, "sii", 0, 0);
    EXPECT_EQ(running.Cards[0].Primary, 1u);
    EXPECT_EQ(running.CurrentId, "oiii");
    EXPECT_EQ(running.CurrentCard, std::optional<size_t>(0));
}

TEST(GraphLayoutTest, EdgesAreRoutedBesideTheLaneAndThroughTheGap) {
    // Level 0 feeds levels 1 and 2; with two lanes of two levels, level 2 sits in the second lane.
    FlowBuilder b("edges");
    b.Step("a", "First", NodeKind::Input);
    b.Step("b", "Second", NodeKind::Process, {{"in", From("a")}});
    b.Step("c", "Third", NodeKind::Process, {{"in", From("b")}, {"ref", From("a")}});
    b.Step("d", "Fourth", NodeKind::Process, {{"in", From("c", "stars")}});
    {
        // One lane: a → c skips a level and runs 7 right of the lane's right edge.
        const G::Layout layout = G::Arrange(*b.Done(), "", 0, 0);
        ASSERT_EQ(layout.Edges.size(), 4u);
        const G::Edge& skip = layout.Edges[2];
        EXPECT_TRUE(skip.Reference);
        ASSERT_TRUE(skip.Route);
        const double laneRight = 16 + 200;
        EXPECT_DOUBLE_EQ((*skip.Route)[2].X, laneRight + 7);
        EXPECT_DOUBLE_EQ((*skip.Route)[3].X, laneRight + 7);
        EXPECT_EQ((*skip.Route)[0], (G::Point{116, 34 + 92}));
        EXPECT_EQ((*skip.Route)[1], (G::Point{116, 34 + 92 + 18}));
        EXPECT_EQ((*skip.Route)[5], (G::Point{116, 2 * 128 + 34 - 2}));
        // Adjacent levels: a direct curve, labelled only off "main".
        EXPECT_FALSE(layout.Edges[0].Route);
        EXPECT_EQ(layout.Edges[0].Port, "");
        EXPECT_EQ(layout.Edges[3].Port, "stars");
    }
    {
        // 1000 × 300 fits two lanes of two levels (488 × 288 each way).
        const G::Layout layout = G::Arrange(*b.Done(), "", 1000, 300);
        ASSERT_EQ(layout.Choice.Lanes, 2);
        ASSERT_EQ(layout.Lanes.size(), 2u);
        const double secondLane = 16 + 200 + 56;
        EXPECT_DOUBLE_EQ(layout.Lanes[1].X, secondLane - 14);
        const G::Edge& across = layout.Edges[1];  // b (lane 0) → c (lane 1)
        ASSERT_TRUE(across.Route);
        EXPECT_DOUBLE_EQ((*across.Route)[2].X, secondLane - 28);  // the middle of the 56 gap
        EXPECT_DOUBLE_EQ(across.To.X, secondLane);
        EXPECT_DOUBLE_EQ(across.To.Y, 34);
    }
}

TEST(GraphLayoutTest, ACurveBendsAtLeastFourteen) {
    struct Case {
        double StartY, EndY, Offset;
    };
    for (const Case& c : {Case{126, 160, 17}, Case{126, 130, 14}, Case{126, 126, 14}, Case{0, 100, 50}})
        EXPECT_DOUBLE_EQ(G::CurveOffset({0, c.StartY}, {0, c.EndY}), c.Offset) << c.StartY << " " << c.EndY;
}

}  // namespace
}  // namespace orvella::test::workflows
