// The rail's target nodes name the projects saved earlier for their target: which projects belong
// to a target, and the note's lines, order and "and n more".
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "viewmodels/RailNode.h"
#include "viewmodels/RailProjectNotes.h"
#include "viewmodels/RailViewModel.h"
#include "RailFakes.h"

namespace halvora::app {
namespace {

DateTime Day(int day) { return *DateTime::FromParts(2024, 10, day, 21, 30, 0, 0, DateTime::Kind::Local); }

TEST(RailProjectNotesTest, ATargetClaimsItsProjectsByTitleOrByName) {
    struct Case {
        const char* key;
        const char* name;
        const char* title;
        bool belongs;
    };
    const Case cases[] = {
        {"M3", "M31 Andromeda", "M31", false},           // a number never runs on into more digits
        {"M3", "M3 cluster", "NGC 5272", true},          // the name begins with the key
        {"M31", "M31 Andromeda", "", true},              // the next character is a letter
        {"NGC", "NGC7000 wide", "", true},               // the key ends in a letter
        {"M31", "Wide field", "Stack · M31", true},      // the title's target after "Stack · "
        {"M31", "Wide field", "M31 (3 panels)", true},   // without the panel count
        {"M31", "Wide field", "M 31 · Ha", true},        // letters and digits only
        {"M31", "Wide field", "M33 · Ha", false},
        {"", "M31", "M31", false},
    };
    for (const Case& c : cases) {
        const ProjectSummary p{c.name, c.title, Day(1)};
        EXPECT_EQ(ProjectBelongsTo(c.key, p), c.belongs) << c.key << " / " << c.name << " / " << c.title;
    }
}

TEST(RailProjectNotesTest, TheNoteListsFourNewestFirstThenHowManyMore) {
    std::vector<ProjectSummary> projects;
    for (int i = 1; i <= 6; ++i) projects.push_back({"M31 take " + std::to_string(i), "", Day(i)});
    projects.push_back({"M33 other", "", Day(9)});
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("M31"), projects),
              QStringLiteral("Edited before:\nM31 take 6, saved 6 Oct 2024\nM31 take 5, saved 5 Oct 2024\n"
                             "M31 take 4, saved 4 Oct 2024\nM31 take 3, saved 3 Oct 2024\nand 2 more"));
    projects.resize(1);
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("m31"), projects),
              QStringLiteral("Edited before:\nM31 take 1, saved 1 Oct 2024"));
}

TEST(RailProjectNotesTest, NoNoteWithoutATargetOrItsProjects) {
    const std::vector<ProjectSummary> projects{{"No target", "No target", Day(1)}, {"M31", "M31", Day(2)}};
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("No target"), projects), QString());
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("· -"), projects), QString());
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("M42"), projects), QString());
    EXPECT_EQ(ProjectNoteFor(QStringLiteral("M3"), {{"M31 Andromeda", "M31", Day(1)}, {"M3 cluster", "NGC 5272", Day(2)}}),
              QStringLiteral("Edited before:\nM3 cluster, saved 2 Oct 2024"));
}

engine::FramePtr Light(const std::string& path, const std::string& target) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    if (!target.empty()) r->Object = target;
    r->Filter = "L";
    r->ExpTime = "60";
    r->DateObs = "2024-10-05T22:00:00";
    r->Verdict = "good";
    return r;
}

// The target nodes of the real rail take their notes from the listed projects, and keep them
// through a rebuild.
TEST(RailProjectNotesTest, TargetNodesOfTheRailNoteTheirProjects) {
    AppSettings::Current().RailByTarget = true;
    rail_fakes::FakeRail rail;
    rail.Screening.Sessions = {rail_fakes::SessionOf(QStringLiteral("M3"), "L", "2024-10-05", {Light("/data/a/1.fits", "M3")}),
                               rail_fakes::SessionOf(QStringLiteral("M31"), "L", "2024-10-05", {Light("/data/a/2.fits", "M31")})};
    RailViewModel& vm = rail.Model;
    vm.BuildRail(false);
    vm.SetProjectSummaries({{"M31 Andromeda", "M31", Day(3)}, {"M3 cluster", "NGC 5272", Day(2)}, {"No target", "", Day(1)}});
    auto notes = [&] {
        std::map<QString, QString> out;
        for (RailNode* root : vm.RailItems())
            for (RailNode* n : root->SelfAndDescendants())
                if (n->Kind() == RailNode::Target) out[n->Label()] = n->ProjectNote();
        return out;
    };
    const std::map<QString, QString> expected{
        {QStringLiteral("M3"), QStringLiteral("Edited before:\nM3 cluster, saved 2 Oct 2024")},
        {QStringLiteral("M31"), QStringLiteral("Edited before:\nM31 Andromeda, saved 3 Oct 2024")}};
    EXPECT_EQ(notes(), expected);
    vm.BuildRail(false);
    EXPECT_EQ(notes(), expected);
    AppSettings::Current().RailByTarget = false;
}

}  // namespace
}  // namespace halvora::app
