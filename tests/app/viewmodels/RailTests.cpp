// The navigation rail: the folder tree, the target tree and the flat list, node keys and labels,
// counts, and a large rail's folding and search on a fake window. Folding kept across rebuilds,
// reselection by key and the rail narrowing the frame table are checked through the main window in
// MainViewModelContractTests.cpp.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "shell/Command.h"
#include "viewmodels/RailViewModel.h"
#include "viewmodels/RailNode.h"
#include "RailFakes.h"

namespace halvora::app {
namespace {

using engine::FramePtr;
using engine::FrameResult;
using rail_fakes::Describe;
using rail_fakes::Light;

// One row is made for each path, and the rows share target, filter and exposure. The night goes on
// the group alone and is not passed to Light. With no paths the session has no frames, and the
// rows are not told which session they belong to.
std::shared_ptr<SessionGroup> Session(const std::string& key, const QString& target, const std::string& filter,
                                      const std::string& night, const std::vector<std::string>& paths,
                                      const std::string& exp = "60") {
    auto s = std::make_shared<SessionGroup>();
    s->Key = key;
    s->Target = target;
    s->Filter = filter;
    s->Night = night;
    for (const std::string& p : paths) s->Frames.push_back(std::make_shared<FrameRow>(Light(p, target.toStdString(), filter, exp)));
    return s;
}

TEST(RailNodeTest, Helpers) {
    EXPECT_EQ(RailNode::CommonRoot({}), QString());
    // Folders are compared part by part and without regard to case, and the first path's spelling
    // is kept: M31 and m31 agree, Ha and OIII do not, so the root ends at M31.
    EXPECT_EQ(RailNode::CommonRoot({"/data/2024/M31/Ha", "/data/2024/m31/OIII"}), QStringLiteral("/data/2024/M31"));
    EXPECT_EQ(RailNode::CommonRoot({"/a/b", "/c/d"}), QStringLiteral("/"));
    EXPECT_EQ(RailNode::CommonRoot({"/a/b/c", "/a/b"}), QStringLiteral("/a/b"));
    // Runs of spaces shrink to one and letters go to upper case, but the tab stays as it is.
    EXPECT_EQ(RailNode::Normal(QStringLiteral("m  31   x\tY")), QStringLiteral("M 31 X\tY"));
    EXPECT_EQ(RailNode::MostCommon({" M31", "m31", "M31 "}), QStringLiteral("M31"));
    // A tie, here one each, goes to the name that sorts first and not to the one given first.
    EXPECT_EQ(RailNode::MostCommon({"b", "a"}), QStringLiteral("a"));
    EXPECT_EQ(RailNode::MostCommon({}), QString());
    // Names are trimmed and matched ignoring case, and several spellings share a rank: Ha and
    // H-alpha are 4, Lum and Clear 0. A filter that is not recognised, or empty, gets 7, the
    // highest rank in this table.
    const std::pair<const char*, int> orders[] = {{" ha ", 4}, {"Lum", 0}, {"Sii", 6}, {"UV/IR", 7}, {"H-alpha", 4},
                                                  {"o3", 5},   {"Clear", 0}, {"blue", 3}, {"", 7}};
    for (const auto& [name, rank] : orders) EXPECT_EQ(RailNode::FilterOrder(QString::fromUtf8(name)), rank) << name;
    // A numeric exposure loses its trailing zero and gains an s, so 120.50 becomes 120.5s. Other
    // text passes through unchanged, and a session without frames gives an empty label.
    EXPECT_EQ(RailNode::Exposure(*Session("s", "T", "L", "n", {"/a/1.fits"}, "120.50")), QStringLiteral("120.5s"));
    EXPECT_EQ(RailNode::Exposure(*Session("s", "T", "L", "n", {"/a/1.fits"}, "long")), QStringLiteral("long"));
    EXPECT_EQ(RailNode::Exposure(*Session("s", "T", "L", "n", {"/a/1.fits"}, "")), QString());
    EXPECT_EQ(RailNode::Exposure(*Session("s", "T", "L", "n", {})), QString());
}

TEST(RailNodeTest, FolderTreeFromTheCommonRoot) {
    // Both folders start with /data/2024-10-05/M31, so that part is dropped from labels and keys
    // and just Ha and OIII remain.
    const auto nodes = RailNode::Tree({Session("s1", "M31", "Ha", "2024-10-05", {"/data/2024-10-05/M31/Ha/1.fits"}),
                                       Session("s2", "M31", "OIII", "2024-10-05", {"/data/2024-10-05/M31/OIII/1.fits"})});
    EXPECT_EQ(Describe(nodes), (std::vector<std::string>{"Ha [d:/Ha]", "  M31 \u00B7 Ha \u00B7 2024-10-05 [s:s1]",
                                                         "OIII [d:/OIII]", "  M31 \u00B7 OIII \u00B7 2024-10-05 [s:s2]"}));
    EXPECT_EQ(nodes[0]->Kind(), RailNode::Folder);
    EXPECT_TRUE(nodes[0]->IsHeading());
}

TEST(RailNodeTest, OneFolderNeedsNoFolderNode) {
    // Both files lie in /d, which is then the common root, and with nothing below it the sessions
    // stand at the top level.
    const auto nodes = RailNode::Tree({Session("s1", "M31", "L", "2024-10-05", {"/d/1.fits"}),
                                       Session("s2", "M42", "L", "2024-10-05", {"/d/2.fits"})});
    EXPECT_EQ(Describe(nodes), (std::vector<std::string>{"M31 \u00B7 L \u00B7 2024-10-05 [s:s1]",
                                                         "M42 \u00B7 L \u00B7 2024-10-05 [s:s2]"}));
}

TEST(RailNodeTest, FoldersThatOnlyLeadOnAreOneNode) {
    // Below the root /r, a leads to b and b to c with no session on the way, so the three share
    // one label and one key. x holds its session directly and stays a plain folder.
    const auto nodes = RailNode::Tree({Session("s1", "A", "L", "n", {"/r/a/b/c/1.fits"}), Session("s2", "B", "L", "n", {"/r/x/1.fits"})});
    EXPECT_EQ(Describe(nodes), (std::vector<std::string>{"a / b / c [d:/a / b / c]", "  A \u00B7 L \u00B7 n [s:s1]",
                                                         "x [d:/x]", "  B \u00B7 L \u00B7 n [s:s2]"}));
}

TEST(RailNodeTest, SeveralSessionsOfATargetAndNight) {
    const auto filters = RailNode::Tree({Session("r", "M31", "R", "2024-10-05", {"/d/r.fits"}),
                                         Session("l", "M31", "L", "2024-10-05", {"/d/l.fits"})});
    // The literal is split after \x1f because a hex escape takes in every hex digit that follows,
    // and 2024 would become part of it. Both sessions have the same exposure, so the labels leave
    // it out.
    EXPECT_EQ(Describe(filters), (std::vector<std::string>{"M31 \u00B7 2024-10-05 [n:/M31\x1f" "2024-10-05]", "  L [s:l]", "  R [s:r]"}));
    EXPECT_EQ(filters[0]->Kind(), RailNode::TargetNight);
    const auto exposures = RailNode::Tree({Session("a", "M31", "L", "2024-10-05", {"/d/a.fits"}, "60"),
                                           Session("b", "M31", "L", "2024-10-05", {"/d/b.fits"}, "120")});
    // Exposures order as text in the culture: "120s" before "60s".
    EXPECT_EQ(Describe(exposures), (std::vector<std::string>{"M31 \u00B7 2024-10-05 [n:/M31\x1f" "2024-10-05]",
                                                             "  L \u00B7 120s [s:b]", "  L \u00B7 60s [s:a]"}));
}

TEST(RailNodeTest, TargetTree) {
    // Sessions 1 and 2 differ in the case of the target and in the night, so they meet under one
    // M31 and one L node with a line per night. The single Ha session needs no filter node and
    // names its night itself.
    const auto nodes = RailNode::ByTarget({Session("1", "M31", "L", "2024-10-05", {"/d/1.fits"}),
                                           Session("2", "m31", "L", "2024-10-06", {"/d/2.fits"}),
                                           Session("3", "M31", "Ha", "2024-10-05", {"/d/3.fits"}),
                                           Session("4", "", "R", "2024-10-05", {"/d/4.fits"}),
                                           Session("5", "Andromeda", "", "", {"/d/5.fits"})});
    EXPECT_EQ(Describe(nodes),
              (std::vector<std::string>{"Andromeda [t:ANDROMEDA]", "  No filter [s:5]", "M31 [t:M31]",
                                        "  L [f:M31\x1fL]", "    2024-10-05 [s:1]", "    2024-10-06 [s:2]",
                                        "  Ha \u00B7 2024-10-05 [s:3]", "No target [t:]", "  R \u00B7 2024-10-05 [s:4]"}));
}

TEST(RailNodeTest, CountsAndContains) {
    auto s = Session("s", "T", "L", "n", {"/d/a.fits"});
    // The node shares s, so a frame added to the session later shows in the counts without a new
    // node.
    RailNode one(QStringLiteral("s:s"), QStringLiteral("x"), RailNode::Session, {s});
    EXPECT_EQ(one.Counts(), QStringLiteral("1 frame \u00B7 1 good \u00B7 0 rejected"));
    auto broken = Light("/d/b.fits", "T", "L", "60");
    broken->Error = "IOException: gone";
    auto row = std::make_shared<FrameRow>(broken);
    FrameRow::Judged judged = row->Verdicts();
    // The row carries an error as well as a good verdict, and the error wins: it raises the frame
    // count to 2 but counts neither as good nor as rejected.
    judged.Verdict = "good";
    row->SetVerdicts(judged);
    s->Frames.push_back(row);
    EXPECT_EQ(one.Counts(), QStringLiteral("2 frames \u00B7 1 good \u00B7 0 rejected"));
    EXPECT_FALSE(one.Contains(*row));  // the row was never given its session
    row->SetSession(s);
    EXPECT_TRUE(one.Contains(*row));
}

// The rail alone, in the folder layout the window starts in.
class RailViewTest : public testing::Test {
protected:
    // The settings are shared by the whole process and another test may have changed them, so both
    // are set before the rail is made.
    void SetUp() override {
        AppSettings::Current().SessionsAsTree = true;
        AppSettings::Current().RailByTarget = false;
    }
};

// A session passes the rail search when every word of it occurs, ignoring case, in its target,
// filter, night, label or the folder of its first frame; a search of blanks lets every session
// through.
TEST_F(RailViewTest, TheSearchLooksForEveryWordInASessionsTexts) {
    rail_fakes::FakeRail fake;
    const auto session = rail_fakes::SessionOf(QStringLiteral("M31"), "Ha", "2024-10-05",
                                               {Light("/data/andromeda/ha_001.fits", "M31", "Ha", "300")});
    // With no first frame there is no folder to search, and matching must still work on the other
    // texts.
    const auto empty = rail_fakes::SessionOf(QStringLiteral("M42"), "L", "2024-10-06", {});
    const struct {
        const char* Search;
        bool Matches, EmptyMatches;
    } cases[] = {
        {"", true, true},
        {"   ", true, true},
        {"m31", true, false},
        {"HA 2024-10-05", true, false},
        {"andromeda", true, false},  // the first frame's folder
        {"m31 oiii", false, false},
        {"ha_001", false, false},    // the file name is not searched
        {"m42 l", false, true},
    };
    for (const auto& c : cases) {
        fake.Model.SetRailSearch(QString::fromUtf8(c.Search));
        EXPECT_EQ(fake.Model.MatchesRailSearch(*session), c.Matches) << c.Search;
        EXPECT_EQ(fake.Model.MatchesRailSearch(*empty), c.EmptyMatches) << c.Search;
        EXPECT_EQ(fake.Model.HasRailSearch(), !QString::fromUtf8(c.Search).trimmed().isEmpty()) << c.Search;
    }
}

// The rail alone, on the sessions a scan of twelve nights of three filters gives.
TEST_F(RailViewTest, LargeRailsOpenTheirTopLevelOnlyUnlessSearched) {
    rail_fakes::FakeRail fake;
    for (int night = 1; night <= 12; ++night)
        for (const char* filter : {"L", "R", "G"}) {
            // The nights run from 2024-10-11 to 2024-10-22, and each is paired with three filters,
            // which gives 36 sessions.
            const std::string date = "2024-10-" + std::to_string(10 + night);
            fake.Screening.Sessions.push_back(rail_fakes::SessionOf(
                QStringLiteral("M31"), filter, date,
                {Light("/data/n" + std::to_string(night) + "/" + filter + ".fits", "M31", filter, "60", date + "T22:00:00")}));
        }
    RailViewModel& rail = fake.Model;
    rail.BuildRail(false);
    rail.SetRailByTarget(true);  // a reset
    for (RailNode* root : rail.RailItems()) {
        EXPECT_TRUE(root->IsExpanded());
        // The target M31 is the one root here, and its filter nodes, with twelve nights each,
        // start folded.
        for (RailNode* child : root->Children()) EXPECT_FALSE(child->IsExpanded()) << child->Key().toStdString();
    }
    rail.SetRailSearch(QStringLiteral("m31 2024-10-2"));
    // The rail may narrow later through the event loop, so the test polls for up to three seconds.
    // The last word fits the nights 20, 21 and 22, which with three filters each make 9 sessions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rail.RailSessions().size() == 9u; }, 3000));
    for (RailNode* root : rail.RailItems())
        for (RailNode* n : root->SelfAndDescendants()) EXPECT_TRUE(n->IsExpanded()) << n->Key().toStdString();
    rail.ClearRailSearchCommand()->execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rail.RailSessions().size() == 36u; }, 3000));
}

}  // namespace
}  // namespace halvora::app
