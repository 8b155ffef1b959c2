// The rail's stack notes from the stored stacks: what is stacked, whether it is kept, and the
// fainter mark while some sessions of a node have no stack.
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "screening/FrameRow.h"
#include "stores/StackStore.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StoredStacks.h"
#include "RailFakes.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using engine::FramePtr;

FramePtr Light(const std::string& path, const std::string& night) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->Object = "M31";
    r->Filter = "Ha";
    r->DateObs = night + "T23:00:00";
    r->Verdict = "good";
    return r;
}

// The deepest rail node whose sessions, its own and those below it, number `sessions`.
RailNode* NodeOf(RailViewModel& vm, size_t sessions) {
    RailNode* found = nullptr;
    for (RailNode* root : vm.RailItems())
        for (RailNode* node : root->SelfAndDescendants()) {
            std::set<const SessionGroup*> below;
            for (RailNode* n : node->SelfAndDescendants())
                for (const auto& s : n->Sessions()) below.insert(s.get());
            if (below.size() == sessions) found = node;
        }
    return found;
}

TEST(RailStacks, NotesSayWhatIsStackedAndKept) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "rail-stacks";
    fs::create_directories(dir);
    rail_fakes::FakeRail rail;
    rail.Window->Stacks = std::make_unique<StackStore>((dir / "scans.db").string(), (dir / "temp").string());
    StackStore* stacks = rail.Window->Stacks.get();
    rail.Screening.Sessions = {
        rail_fakes::SessionOf(QStringLiteral("M31"), "Ha", "2024-10-05", {Light("/n/a/1.fits", "2024-10-05")}),
        rail_fakes::SessionOf(QStringLiteral("M31"), "Ha", "2024-10-09", {Light("/n/b/1.fits", "2024-10-09")})};
    const auto& sessions = rail.Screening.Sessions;
    RailViewModel& vm = rail.Model;
    vm.SetRailByTarget(true);
    vm.BuildRail(true);
    RailNode* both = NodeOf(vm, 2);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->StackNote(), QString()) << "nothing stored yet";

    // One session's good frames, kept next to the frames.
    const auto first = sessions[0];
    const fs::path file = dir / "stack.fits";
    std::ofstream(file) << "SIMPLE";
    stacks->Put({StackKeyOf(*first, StackSets::kGood), file.string(), true, 1, "", DateTime::LocalNow()});
    vm.BuildRail(false);
    both = NodeOf(vm, 2);
    EXPECT_EQ(both->StackNote(), QStringLiteral("1 of 2 sessions have a stack of their own\nSaved next to the frames"));
    EXPECT_DOUBLE_EQ(both->StackOpacity(), 0.55);
    for (RailNode* root : vm.RailItems())
        for (RailNode* node : root->SelfAndDescendants())
            if (node->Sessions().size() == 1 && node->Sessions().front() == first && node->Kind() == RailNode::Session) {
                EXPECT_EQ(node->StackNote(), QStringLiteral("Stacked\nSaved next to the frames"));
            }

    // The stack of both nights, temporary: the filter's all-nights line and the mixed keeping.
    stacks->Put({StackKeyOf(*AllNights(sessions), StackSets::kGood), file.string(), false, 2, "", DateTime::LocalNow()});
    vm.RefreshRailStacks();
    EXPECT_EQ(NodeOf(vm, 2)->StackNote(), QStringLiteral("The stack of all 2 nights is made\n1 of 2 sessions have a "
                                                         "stack of their own\nSome are saved, the others temporary"));
    EXPECT_DOUBLE_EQ(NodeOf(vm, 2)->StackOpacity(), 0.55);
    // A stored stack whose file is gone counts as none.
    fs::remove(file);
    vm.RefreshRailStacks();
    EXPECT_EQ(NodeOf(vm, 2)->StackNote(), QString());
}

}  // namespace
}  // namespace halvora::app
