// The rows of the workflow masters window: one per stack still to make, in role order then the
// colour camera's; a stored stack gives no row unless everything is stacked again; a colour
// camera's filter without a type always asks; titles, details, the starting frame set; and the
// texts of the automatic master choice and of the master searches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screening/FrameRow.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"
#include "viewmodels/WorkflowSources.h"
#include "viewmodels/WorkflowStackRows.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Shared by the frame paths in Session and the file names in Store, so neither repeats within a
// run.
int counter = 0;

// Builds a session with the good frames first and the bad ones after them; all are measured, so
// only the verdict tells them apart.
std::shared_ptr<SessionGroup> Session(const std::string& target, const std::string& filter, const std::string& night,
                                      int good, int bad = 0, bool colour = false) {
    auto s = std::make_shared<SessionGroup>();
    s->Key = "cam\x1F" + target + "\x1F" + filter + "\x1F" + "300\x1F" + night;
    s->Target = QString::fromStdString(target);
    s->Filter = filter;
    s->Night = night;
    for (int i = 0; i < good + bad; ++i) {
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = "/data/" + target + "/" + filter + "/" + night + "_" + std::to_string(++counter) + ".fits";
        r->Measured = true;
        r->NStars = 100;
        r->Object = target;
        r->Filter = filter;
        r->ExpTime = "300";
        r->DateObs = night + "T22:00:00";
        // With good 3 and bad 6, frames 0 to 2 are "good" and 3 to 8 are "bad".
        r->Verdict = i < good ? "good" : "bad";
        // Sessions made with `colour` carry binned frames, as a colour camera's do; the camera
        // test below depends on this.
        if (colour) r->AnalysisBin = 2;
        s->Frames.push_back(std::make_shared<FrameRow>(r));
        s->Frames.back()->SetSession(s);
    }
    return s;
}

class WorkflowStackRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep directories apart when several test processes
        // run at the same time.
        dir_ = fs::temp_directory_path() /
               ("stack-rows-" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        store_ = std::make_unique<StackStore>((dir_ / "stacks.db").string(), (dir_ / "tmp").string());
    }
    void TearDown() override {
        // The store is closed before its directory goes, so the database is not deleted while
        // still open.
        store_.reset();
        fs::remove_all(dir_);
    }
    // Stores a stack of this one session under the key of its good frames. The file is really
    // written, because an entry whose file is gone does not count as stored.
    void Store(const SessionGroup& session) {
        const std::string path = (dir_ / (std::to_string(++counter) + ".fits")).string();
        std::ofstream(path) << "x";
        StackEntry e;
        e.Key = StackKeyOf(session, StackSets::kGood);
        e.Path = path;
        e.Frames = 3;
        e.Created = DateTime::LocalNow();
        store_->Put(e);
    }
    // Gathers the sources for M31 and returns their rows, so sessions of other targets in `all`
    // must leave no trace. An empty `remembered` means no earlier choice of frame set.
    std::vector<WorkflowStackRow> Rows(const SessionList& all, bool restack = false,
                                       std::function<std::optional<int>(const std::string&)> remembered = {}) {
        const auto sources = GatherWorkflowSources(all, "M31", {}, "", {});
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed gathering is
        // reported here and an empty list returned below.
        EXPECT_TRUE(sources);
        return sources ? WorkflowStackRowsOf(*sources, *store_, restack, {}, remembered) : std::vector<WorkflowStackRow>{};
    }

    fs::path dir_;
    std::unique_ptr<StackStore> store_;
};

// Joins the role letters, so one comparison checks which rows there are and their order.
std::string Roles(const std::vector<WorkflowStackRow>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.Role;
    return out;
}

TEST_F(WorkflowStackRowsTest, MissingStacksGetRowsStoredOnesOnlyWhenStackedAgain) {
    const auto red = Session("M31", "R", "2024-10-01", 3);
    const auto green = Session("M31", "G", "2024-10-01", 3);
    // The M42 session has enough frames for a stack but belongs to another target, so no B row may
    // appear.
    const SessionList all{red, green, Session("M42", "B", "2024-10-01", 4)};
    auto rows = Rows(all);
    ASSERT_EQ(Roles(rows), "RG");
    EXPECT_EQ(rows[0].Name, "R");
    EXPECT_EQ(rows[0].Detail, "3 frames");
    EXPECT_EQ(rows[0].GoodCount, 3);
    EXPECT_EQ(rows[0].AllCount, 3);
    EXPECT_EQ(rows[0].FrameSetIndex, 0);
    // A named filter of a mono camera already settles the role, so there is nothing to ask.
    EXPECT_FALSE(rows[0].HasTypeChoice);
    EXPECT_FALSE(rows[0].HasNights);
    EXPECT_EQ(rows[0].Frames.size(), 3u);
    // The row carries the same key the remembered frame sets are stored under, so its choice can
    // be found again.
    EXPECT_EQ(rows[0].Key, WorkflowSetKey(*red));

    Store(*red);
    // Only the stored red stack loses its row; green still has to be made.
    EXPECT_EQ(Roles(Rows(all)), "G");
    Store(*green);
    EXPECT_TRUE(Rows(all).empty());  // everything stored: the masters window is skipped
    EXPECT_EQ(Roles(Rows(all, true)), "RG");
}

TEST_F(WorkflowStackRowsTest, TheFrameSetStartsWithRejectedFramesWhenFewAreGood) {
    struct Case {
        int Good, Bad, Expected;
    } cases[] = {{3, 6, 1}, {5, 15, 0}, {2, 4, 1}, {2, 1, 0}, {4, 3, 0}};
    for (const Case& c : cases) {
        const SessionList all{Session("M31", "Ha", "2024-10-01", c.Good, c.Bad)};
        const auto rows = Rows(all, true);
        ASSERT_EQ(rows.size(), 1u) << c.Good << "/" << c.Bad;
        EXPECT_EQ(rows[0].FrameSetIndex, c.Expected) << c.Good << "/" << c.Bad;
        // Rejected frames are part of AllCount whichever set the row starts with.
        EXPECT_EQ(rows[0].AllCount, c.Good + c.Bad);
    }
    // A remembered choice wins.
    const SessionList all{Session("M31", "Ha", "2024-10-01", 3, 6)};
    // The same 3 good and 6 bad frames start at 1 in the table above; the remembered 0 overrides
    // that.
    EXPECT_EQ(Rows(all, true, [](const std::string&) { return std::optional<int>(0); })[0].FrameSetIndex, 0);
    // Fewer than two frames in all: no row.
    EXPECT_TRUE(Rows({Session("M31", "Ha", "2024-10-01", 1)}, true).empty());
}

TEST_F(WorkflowStackRowsTest, JoinedNightsAreCountedInTheDetail) {
    const SessionList all{Session("M31", "OIII", "2024-10-01", 3), Session("M31", "OIII", "2024-10-02", 2, 1)};
    const auto rows = Rows(all);
    ASSERT_EQ(rows.size(), 1u);
    // The detail counts good frames only, 3 + 2 = 5, while AllCount below adds the rejected one
    // and gives 6.
    EXPECT_EQ(rows[0].Detail, "5 frames of 2 nights");
    EXPECT_TRUE(rows[0].HasNights);
    EXPECT_EQ(rows[0].AllCount, 6);
}

// Two sessions of one night (another exposure) are two nights of masters: the row offers them.
TEST_F(WorkflowStackRowsTest, TwoSessionsOfOneNightAreTwoNightsOfMasters) {
    auto longer = Session("M31", "L", "2024-01-05", 3);
    auto shorter = Session("M31", "L", "2024-01-05", 3);
    // Target, filter, night and exposure are the same in both sessions, so without this their keys
    // would be equal.
    shorter->Key += "-120s";
    const auto rows = Rows({longer, shorter});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].AllCount, 6);
    // HasNights follows the number of sessions and not of dates, since both share 2024-01-05.
    EXPECT_TRUE(rows[0].HasNights);
    // The counterpart: four frames in a single session offer no choice of nights.
    const auto single = Rows({Session("M31", "L", "2024-01-06", 4)});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FALSE(single[0].HasNights);
}

TEST_F(WorkflowStackRowsTest, AColourCameraFilterWithoutATypeAlwaysAsks) {
    const auto camera = Session("M31", " ", "2024-10-01", 4, 0, true);
    // The stack is stored and nothing is restacked, which would remove the row of a filter with a
    // known role; this one must stay because its type is still open.
    Store(*camera);
    const auto rows = Rows({camera});
    // Stops the test here if there are no rows, as back() on an empty vector is undefined.
    ASSERT_FALSE(rows.empty());
    // The camera's rows come after the role rows, so the last one is taken.
    const WorkflowStackRow& row = rows.back();
    ASSERT_EQ(row.Role, 'C');
    EXPECT_EQ(row.Name, "No filter name (color camera)");
    EXPECT_TRUE(row.HasTypeChoice);
    EXPECT_TRUE(row.NeedsType);
    EXPECT_EQ(row.TypeIndex, 0);
    // The filter is kept as the frames have it, a single space, and not as the name shown in the
    // row.
    EXPECT_EQ(row.TargetFilters, (std::vector<std::pair<std::string, std::string>>{{"M31", " "}}));
}

TEST(WorkflowMasterTexts, AutomaticChoicesAndSearchAnswers) {
    using N = std::vector<std::optional<std::string>>;
    // Each element is one night's master, and nullopt is a night without one.
    EXPECT_EQ(AutomaticMasterText(N{std::nullopt, std::nullopt}), "Automatic: none found");
    EXPECT_EQ(AutomaticMasterText(N{}), "Automatic: none found");
    // Two nights with the same file count as one choice, shown by file name without its folder.
    EXPECT_EQ(AutomaticMasterText(N{"/m/dark_300.fits", "/m/dark_300.fits"}), "Automatic: dark_300.fits");
    // The repeated a.fits counts once and the night without a master not at all, which leaves 2
    // files.
    EXPECT_EQ(AutomaticMasterText(N{"/m/a.fits", "/m/b.fits", std::nullopt, "/m/a.fits"}),
              "Automatic: each night's own (2 files)");
    // Nothing found gives an empty text rather than a sentence about zero masters.
    EXPECT_EQ(FoundMastersText(0), "");
    EXPECT_EQ(FoundMastersText(1), "Found 1 master near the lights.");
    EXPECT_EQ(FoundMastersText(3), "Found 3 masters near the lights.");
    // The four counts stand for dark, flat, dark flat and bias in that order, and their sum picks
    // "master" or "masters".
    EXPECT_EQ(AddedMastersText({1, 0, 0, 0}, std::nullopt, 0), "Added 1 master: 1 dark, 0 flat, 0 dark flat, 0 bias.");
    // 2 + 1 + 0 + 1 gives 4. Once something was added, the folder and the 9 files looked at are
    // not mentioned.
    EXPECT_EQ(AddedMastersText({2, 1, 0, 1}, std::string("/cal"), 9), "Added 4 masters: 2 dark, 1 flat, 0 dark flat, 1 bias.");
    // Without a folder the text speaks of the chosen files; with one, as below, it names the
    // folder and how many files were looked at.
    EXPECT_EQ(AddedMastersText({0, 0, 0, 0}, std::nullopt, 0), "None of these files is a master dark, flat, dark flat or bias.");
    EXPECT_EQ(AddedMastersText({0, 0, 0, 0}, std::string("/cal"), 12),
              "No master calibration frames found in /cal (12 files looked at).");
}

}  // namespace
}  // namespace halvora::app
