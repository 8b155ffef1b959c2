// The sources workflows take from a scan: the target found from the caller, a panel target or the
// selected row; role letters from usable frames added across nights; joined targets; the panels of
// a mosaic and its letters; the remembered frame set's key; the stored stacks' lines and files,
// with a deleted file counting as not stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/StackLine.h"
#include "viewmodels/WorkflowSources.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Counts up across all Session calls, so two sessions of the same target, filter and night still
// get different frame paths. It is not reset between tests, so the exact numbers depend on what
// ran before.
int counter = 0;

// A mono session of `frames` measured good light frames (one of them "bad" when `bad`).
std::shared_ptr<SessionGroup> Session(const std::string& target, const std::string& filter, const std::string& night,
                                      int frames, bool colour = false) {
    // The frames all come out measured, with 100 stars and the verdict "good". With `frames` at 0
    // the session exists but is empty, which the letters test uses for OIII.
    auto s = std::make_shared<SessionGroup>();
    // "\x1F" and "300\x1F" stay separate literals because a hex escape takes in every hex digit
    // after it: "\x1F300" would be read as one escape.
    s->Key = "cam\x1F" + target + "\x1F" + filter + "\x1F" + "300\x1F" + night;
    s->Target = QString::fromStdString(target);
    s->Filter = filter;
    s->Night = night;
    for (int i = 0; i < frames; ++i) {
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = "/data/" + target + "/" + filter + "/" + night + "_" + std::to_string(++counter) + ".fits";
        r->Measured = true;
        r->NStars = 100;
        r->Object = target;
        r->Filter = filter;
        r->ExpTime = "300";
        r->DateObs = night + "T22:00:00";
        r->Verdict = "good";
        if (colour) r->AnalysisBin = 2;
        s->Frames.push_back(std::make_shared<FrameRow>(r));
    }
    return s;
}

// Keeps the order of the panels, so comparing the result with a list checks their sorting too.
std::vector<std::string> PanelNames(const std::vector<MosaicPanel>& panels) {
    std::vector<std::string> out;
    for (const auto& p : panels) out.push_back(p.Name);
    return out;
}

TEST(WorkflowSourcesTest, TheTargetComesFromTheCallerAPanelTargetOrTheSelection) {
    const SessionList all{Session("M31", "R", "2024-10-01", 3), Session("M42", "R", "2024-10-01", 3)};
    const FilterTypeRules rules;
    // The caller's name wins over the selected M31 and is trimmed first.
    EXPECT_EQ(GatherWorkflowSources(all, " M42 ", {}, "M31", rules)->Target, "M42");
    // The blank panel target is passed over, and M42 after it still comes before the selection.
    EXPECT_EQ(GatherWorkflowSources(all, "", {" ", "M42"}, "M31", rules)->Target, "M42");
    EXPECT_EQ(GatherWorkflowSources(all, "", {}, "M31", rules)->Target, "M31");
    // With only blank names and no selection there is no target, so the result is an empty
    // optional.
    EXPECT_FALSE(GatherWorkflowSources(all, "", {"  "}, "", rules));
}

TEST(WorkflowSourcesTest, LettersNeedTwoUsableFramesAddedAcrossNights) {
    const SessionList all{Session("M31", "R", "2024-10-01", 1), Session("m31 ", "Ha", "2024-10-01", 3),
                          Session("M31", "G", "2024-10-01", 1), Session("M31", "R", "2024-10-02", 1),
                          Session("M31", "OIII", "2024-10-02", 0), Session("M42", "B", "2024-10-01", 5)};
    const auto sources = GatherWorkflowSources(all, "M31", {}, "", {});
    ASSERT_TRUE(sources);
    // R gets its letter from one frame on each of two nights. Ha has three frames under "m31 ",
    // which matches M31 despite the case and the trailing space. G stops at one frame and OIII at
    // none, and B belongs to M42.
    EXPECT_EQ(sources->Letters, "RH");
    // The sessions are not filtered the way the letters are: G with its single frame and the empty
    // OIII session are among the five, and only M42 is left out.
    EXPECT_EQ(sources->Sessions.size(), 5u);
    EXPECT_FALSE(sources->IsMosaic());
    EXPECT_TRUE(sources->MosaicLetters.empty());
    EXPECT_TRUE(sources->CameraSessions.empty());
}

TEST(WorkflowSourcesTest, JoinedTargetsCountOnlyWhenTwoOrMoreNameTheTarget) {
    const SessionList all{Session("M31", "R", "2024-10-01", 2), Session("Andromeda", "G", "2024-10-01", 2),
                          Session("M42", "B", "2024-10-01", 2)};
    struct Case {
        std::vector<std::string> joined;
        std::string letters;
    };
    // In the first case the names match whatever their case and outer spaces, so the G frames of
    // Andromeda join the R frames of M31.
    const Case cases[] = {
        {{"m31", " Andromeda "}, "RG"},
        {{"M31"}, "R"},                 // a single name is ignored
        {{"Andromeda", "M42"}, "R"},    // the target is not among them
    };
    for (const Case& c : cases)
        EXPECT_EQ(GatherWorkflowSources(all, "M31", {}, "", FilterTypeRules{nullptr, c.joined})->Letters, c.letters)
            << testing::PrintToString(c.joined);
}

TEST(WorkflowSourcesTest, AMosaicsPanelsAndItsLettersFoundInTwoPanels) {
    // M31_2 stands before M31_1 to show that the panels are sorted. M31_3 reaches its two R frames
    // only over two nights, and M33 shares no base name with the rest.
    const SessionList all{Session("M31_2", "R", "2024-10-01", 2), Session("M31_1", "R", "2024-10-01", 2),
                          Session("M31_1", "Ha", "2024-10-01", 2), Session("M31_3", "R", "2024-10-01", 1),
                          Session("M31_3", "R", "2024-10-02", 1), Session("M33", "R", "2024-10-01", 2)};
    const auto sources = GatherWorkflowSources(all, "M31_1", {}, "", {});
    ASSERT_TRUE(sources);
    EXPECT_EQ(PanelNames(sources->Panels), (std::vector<std::string>{"M31_1", "M31_2", "M31_3"}));
    // R is found in all three panels; Ha is only in M31_1, so it is no letter of the mosaic.
    EXPECT_EQ(sources->MosaicLetters, "R");
    // Ha is a letter of the target itself, though only one panel has it.
    EXPECT_EQ(sources->Letters, "RH");
    // Given names win when they give two targets; a lone target has no panels.
    EXPECT_EQ(PanelNames(MosaicSiblingPanels(all, "M31_1", {"M33", "m31_2"})), (std::vector<std::string>{"M31_2", "M33"}));
    EXPECT_TRUE(MosaicSiblingPanels(all, "M33", {}).empty());
    // An empty target gives no panels, rather than matching every session.
    EXPECT_TRUE(MosaicSiblingPanels(all, "", {}).empty());
}

TEST(WorkflowSourcesTest, TheRememberedFrameSetIsKeyedByBaseTargetAndFilter) {
    const auto panel = Session("m31_2", " ha ", "2024-10-01", 2);
    // The panel number is dropped, the spaces are trimmed and both parts are put in upper case, so
    // "m31_2" with " ha " gives "M31|HA". The panels of one mosaic therefore share one remembered
    // choice per filter.
    EXPECT_EQ(WorkflowSetKey(*panel), "M31|HA");
    AppSettings::Current().WorkflowFrameSets.Set("M31|HA", 1);
    EXPECT_EQ(WorkflowSetOf(*panel), 1);
    AppSettings::Current().WorkflowFrameSets.Set("M31|HA", 2);
    // Only the value 1 was read back as stored; a remembered 2 falls back to set 0.
    EXPECT_EQ(WorkflowSetOf(*panel), 0);
    // The settings object is shared by the whole process, so the key is put back to 0 for the
    // tests that run later.
    AppSettings::Current().WorkflowFrameSets.Set("M31|HA", 0);
    EXPECT_EQ(WorkflowSetOf(*Session("M42", "R", "2024-10-01", 1)), 0);
}

// Gives each test a real store on disk, with small files standing for the stacks. The directory is
// left behind after a test and cleared by the next SetUp.
class WorkflowStacksTest : public testing::Test {
protected:
    void SetUp() override {
        // ORVELLA_TEST_ROOT must be set before the tests run, since a path cannot be built from
        // the null pointer getenv gives otherwise.
        dir_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "workflow-sources";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Opened only after the directory has been made anew, which is why the store is held by
        // pointer and not built with the fixture.
        store_ = std::make_unique<StackStore>((dir_ / "scans.db").string(), (dir_ / "temp").string());
    }
    // A stored stack of the group's remembered set; its file is written unless `gone`.
    std::string Store(const SessionList& sessions, const std::string& name, bool gone = false) {
        // Joins the given sessions into one group, so a single entry stands for all their nights.
        // Pass every night of the filter, or the key will not be the one looked up for the whole
        // group.
        const auto g = AllNights(sessions);
        StackEntry e;
        e.Key = StackKeyOf(*g, WorkflowSetOf(*g));
        e.Path = (dir_ / name).string();
        // A fixed number, whatever the sessions hold, so a test can tell the entry's count from
        // the sessions' count.
        e.Frames = 4;
        e.Created = *DateTime::FromParts(2024, 10, 3, 21, 5, 0, 0, DateTime::Kind::Local);
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the entry is put.
        if (!gone) std::ofstream(e.Path) << "x";
        store_->Put(e);
        return e.Path;
    }
    fs::path dir_;
    std::unique_ptr<StackStore> store_;
};

TEST_F(WorkflowStacksTest, StoredStacksGiveLinesAndFilesAndADeletedFileNeither) {
    const auto r1 = Session("M31", "R", "2024-10-01", 2), r2 = Session("M31", "R", "2024-10-02", 2);
    const auto ha = Session("M31", "Ha", "2024-10-01", 3), g = Session("M31", "G", "2024-10-01", 3);
    // The two R nights are kept apart by Ha, so they have to be brought together by filter and not
    // by their place in the list.
    const SessionList all{r1, ha, r2, g};
    const std::string rPath = Store({r1, r2}, "r.fits");
    const std::string haPath = Store({ha}, "ha.fits");
    // The entry is stored but its file never written, which is what a stack deleted outside the
    // program looks like.
    Store({g}, "g.fits", true);
    const auto sources = GatherWorkflowSources(all, "M31", {}, "", {});
    ASSERT_TRUE(sources);
    const QStringList lines = ExistingWorkflowStackLines(*sources, *store_, {});
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    // Set 0 is used because no choice is remembered for M31 and R in this test.
    EXPECT_EQ(lines[0], QStringLiteral("R: ") + StackLine(*store_->Find(StackKeyOf(*AllNights({r1, r2}), 0))));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("⚠ too few to take satellite trails out")));
    // The session has three Ha frames but the line says 4, so the count comes from the stored
    // entry.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ha: 4 good frames")));
    // The same sessions are given twice, yet each file is listed once, R before Ha, and the
    // missing G file is left out.
    EXPECT_EQ(WorkflowStackFiles({all, all}, *store_, {}), (std::vector<fs::path>{rPath, haPath}));
}

TEST_F(WorkflowStacksTest, AMosaicsLinesNameTheirPanel) {
    const auto p1 = Session("M31_1", "R", "2024-10-01", 2), p2 = Session("M31_2", "R", "2024-10-01", 2);
    // Only the sibling panel has a stack, not the target M31_1, so the one line must come from
    // going through the panels.
    Store({p2}, "p2.fits");
    const auto sources = GatherWorkflowSources({p1, p2}, "M31_1", {}, "", {});
    ASSERT_TRUE(sources && sources->IsMosaic());
    const QStringList lines = ExistingWorkflowStackLines(*sources, *store_, {});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("M31_2 · R: 4 good frames"))) << lines[0].toStdString();
}

}  // namespace
}  // namespace halvora::app
