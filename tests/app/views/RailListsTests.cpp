// The rail's stored stacks and saved projects over stack-store entries and a projects folder, on
// the rail's and stacking's view models without the main window: the cards' texts and order, ticks kept by store key through a
// search and a refresh, the combine button's text and files, the search over both lists, every
// line of the hint, the start page's gallery setting, the project notes of the target nodes, and
// the stacks list in a window (a tick by the pointer, the combine button) without a warning.
#include <algorithm>
#include <utility>
#include <filesystem>
#include <limits>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "FakeWindowModel.h"
#include "app/shell/WarningCounter.h"
#include "app/viewmodels/RailFakes.h"
#include "app/viewmodels/StackingFakes.h"
#include "base/AppSettings.h"
#include "projects/ProjectStore.h"
#include "stores/StackStore.h"
#include "support/HeldPoolWorkers.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "views/RailLists.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

// Polls the future while the event loop runs, since a blocking wait on this thread would hold up
// any continuation posted to it. 2000 rounds of 5 ms give up after roughly 10 seconds. The last
// processEvents delivers what the finish itself queued. ASSERT_TRUE needs a function returning
// void, so the future's result is not handed back.
template <typename T>
void Wait(const QFuture<T>& future) {
    for (int i = 0; i < 2000 && !future.isFinished(); ++i) QTest::qWait(5);
    ASSERT_TRUE(future.isFinished());
    QCoreApplication::processEvents();
}

// The stream is a temporary, so the file is written and closed before the function returns and a
// caller may store its path at once. Missing parent folders are made first, which lets a name such
// as "older/m31.fits" carry a subfolder.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// The first item of that name below `root`, through the visual children (list delegates included).
QQuickItem* Item(QQuickItem* root, const QString& name) {
    // The item itself is tested before its children, depth first, so among several items of one
    // name the earliest in child order wins. Null means that none was found.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = Item(child, name)) return found;
    return nullptr;
}

// The result of FromParts is dereferenced unchecked, so day and hour must form a real date in
// October 2024: Day(3, 23) is 2024-10-03 23:00 local time.
DateTime Day(int day, int hour) { return *DateTime::FromParts(2024, 10, day, hour, 0, 0, 0, DateTime::Kind::Local); }

// Joins fake rail and stacking models, a fake window model that carries them, and the lists under
// test. SetUp makes everything but the lists: a test usually fills the stores first and then calls
// MakeLists, and asks for another refresh when it adds stacks later.
class RailListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ORVELLA_TEST_ROOT must be set, because a path cannot be built from the null pointer that
        // getenv gives for a missing variable.
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "rail-lists";
        fs::remove_all(root_);
        // The project store chooses its own root, so it is emptied separately. Projects left by an
        // earlier test would otherwise turn up in the listings and upset the expected names and
        // counts.
        fs::remove_all(ProjectStore::Root());
        fs::create_directories(root_);
        // The settings are shared by the whole process and some tests here switch the gallery to
        // stacks, so each test starts again from the projects gallery.
        AppSettings::Current().StartShowsRecentStacks = false;
        rail_ = std::make_unique<rail_fakes::FakeRail>();
        stacking_ = std::make_unique<stacking_fakes::FakeStacking>((root_ / "scans.db").string());
        // PutStack and PutColour write through this pointer; without a store the test ends here
        // instead of following a null pointer.
        ASSERT_TRUE(stacking_->Model.Stacks());
        vm_ = std::make_unique<fakes::FakeWindowModel>();
        vm_->Carry("Rail", &rail_->Model);
        vm_->Carry("Stacking", &stacking_->Model);
    }
    void TearDown() override {
        // Users go before what they use: the window shows the lists, the lists read the window
        // model, and that model carries pointers to the two fakes. The engine goes last, after the
        // QML objects it served. Resetting an empty pointer does nothing, so a test that made no
        // window, or dropped the lists early, needs no special case.
        window_.reset();
        lists_.reset();
        vm_.reset();
        stacking_.reset();
        rail_.reset();
        engine_.reset();
    }

    RailViewModel* Rail() const { return &rail_->Model; }
    // Asked of the stacking model on each call instead of being kept, so it must not be used once
    // a test has reset stacking_.
    StackStore* Stacks() const { return stacking_->Model.Stacks(); }

    // The lists over the window's model, with their first project listing done.
    void MakeLists() {
        lists_ = std::make_unique<RailLists>();
        lists_->SetViewModel(vm_.get());
        Wait(lists_->RefreshProjectsAsync());
        // Some 250 ms more of event loop lets work queued by handing over the model settle, so
        // that signal spies made afterwards start from a quiet state.
        for (int i = 0; i < 50; ++i) QTest::qWait(5);
    }

    // A stored stack whose file exists; its facts come from the key (the file is no FITS).
    StackEntry PutStack(const std::string& target, const std::string& filter, int day, const std::string& file,
                        const std::string& suffix = "") {
        StackEntry e;
        // The key's fields are parted by \x1F. The day must have one digit: 3 gives 2024-10-03,
        // while 10 would give 2024-10-010. The suffix follows the last field directly; "\x1E" plus
        // "bad" there is what makes a card read "Rejected frames".
        e.Key = std::string("cam") + '\x1F' + target + '\x1F' + filter + '\x1F' + "300" + '\x1F' + "2024-10-0" +
                std::to_string(day) + '\x1F' + root_.string() + suffix;
        e.Path = (root_ / "made" / file).string();
        e.Frames = 12;
        e.Caption = target + " " + filter;
        e.Created = Day(day, 23);
        // The file is made before the entry is stored, so no reader of the store meets an entry
        // whose file is still missing.
        Touch(e.Path);
        Stacks()->Put(e);
        return e;
    }
    // This key holds neither a date nor a folder, so a second colour picture of the same target
    // would get the same key. The day reaches the card through Created alone, and no caption is
    // set, which leaves a blank line in the start gallery's tip.
    StackEntry PutColour(const std::string& target, int day, const std::string& file) {
        StackEntry e;
        e.Key = std::string("color") + '\x1F' + target + '\x1F' + "RGB";
        e.Path = (root_ / "made" / file).string();
        e.Frames = 30;
        e.Created = Day(day, 23);
        Touch(e.Path);
        Stacks()->Put(e);
        return e;
    }
    // Writes the project's data straight into its folder, without asking the lists for a refresh.
    // Call it before MakeLists, or follow it with RefreshProjectsAsync. The name doubles as the
    // folder name, so a second project of that name would overwrite the first.
    void SaveProject(const std::string& name, const std::string& title, const std::string& kind, int day) {
        const fs::path folder = ProjectStore::Root() / name;
        fs::create_directories(folder);
        ProjectData d;
        d.Name = name;
        d.Title = title;
        d.Kind = kind;
        d.Saved = Day(day, 20);
        ProjectStore::SaveJson(folder, d);
    }

    // The cards left after the search, in rail order, as "target/filter". A stack without a filter
    // keeps the slash and reads "M31/".
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (RecentStackCard* c : lists_->RailStackList())
            out.push_back((c->Target() + QLatin1Char('/') + c->Filter()).toStdString());
        return out;
    }
    std::vector<std::string> ShownProjects() const {
        std::vector<std::string> out;
        for (ProjectCard* c : lists_->RailProjectList()) out.push_back(c->Name().toStdString());
        return out;
    }
    // Looks through all cards, not just those the search leaves, so a hidden card is found too.
    // The comparison heeds case: "m31" and "M31" are different cards here. Null when no card fits;
    // tests call it again after a refresh instead of holding on to a pointer.
    RecentStackCard* Card(const QString& target, const QString& filter) const {
        for (RecentStackCard* c : lists_->AllRailStacks())
            if (c->Target() == target && c->Filter() == filter) return c;
        return nullptr;
    }

    fs::path root_;
    // These two own the models whose addresses vm_ carries, so they have to outlive its use of
    // them.
    std::unique_ptr<rail_fakes::FakeRail> rail_;
    std::unique_ptr<stacking_fakes::FakeStacking> stacking_;
    std::unique_ptr<fakes::FakeWindowModel> vm_;
    std::unique_ptr<RailLists> lists_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(RailListsTest, StackCardsAreOrderedByTargetThenFilterThenNewestWithTheRailsTexts) {
    // Lower case on purpose: this stack and the next one share target and filter once case is
    // ignored, so the date has to decide between them. Day 3 comes before day 1, which puts
    // "M31/Ha" ahead of "m31/Ha".
    PutStack("m31", "Ha", 1, "m31_ha_old.fits");
    PutStack("M31", "Ha", 3, "m31_ha_new.fits");
    PutStack("M31", "OIII", 2, "m31_oiii.fits");
    PutStack("M31", "R", 2, "m31_r.fits");
    PutStack("M31", "", 2, "m31_clear.fits");
    PutStack("M31", "Dual", 2, "m31_dual.fits");
    PutStack("Alpha", "L", 2, "alpha_l.fits", std::string("\x1E") + "bad");
    PutColour("M33", 4, "m33_rgb.fits");
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    // Targets ignoring case, then L R G B Ha OIII SII, other names, blank; newest first.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Alpha/L", "M31/R", "M31/Ha", "m31/Ha", "M31/OIII", "M31/Dual", "M31/",
                                                 "M33/RGB"}));
    // The indexes below follow the order just checked: 0 is Alpha/L, 1 is M31/R, 2 is the newer Ha
    // stack, 6 is the stack with a blank filter and 7 is the colour picture.
    const auto& cards = lists_->RailStackList();
    EXPECT_EQ(cards[1]->Entry().Path, (root_ / "made" / "m31_r.fits").string());
    EXPECT_EQ(cards[2]->Entry().Path, (root_ / "made" / "m31_ha_new.fits").string());
    EXPECT_EQ(cards[0]->Subtitle(), QStringLiteral("12 frames · 2024-10-02 · Rejected frames"));
    EXPECT_EQ(cards[0]->Badge(), QString());
    EXPECT_EQ(cards[1]->Subtitle(), QStringLiteral("12 frames · 2024-10-02"));
    RecentStackCard* colour = cards[7];
    EXPECT_EQ(colour->Badge(), QStringLiteral("Color"));
    // A colour key has no date field, so this date can come from Created, and it is written
    // differently from the mono stacks' 2024-10-02.
    EXPECT_EQ(colour->Subtitle(), QStringLiteral("30 frames · 4 Oct 2024 · color"));
    EXPECT_EQ(colour->Tip(), colour->Path() + QStringLiteral(
                                                  "\nClick to show it; tick stacks of one target to make a color "
                                                  "picture of them."));
    EXPECT_FALSE(cards[6]->HasFilter());
}

// "Add stacks…" of the combine window opens where the newest stack lies; one whose file is gone
// does not count.
TEST_F(RailListsTest, TheNewestStackGivesTheFolderWhereTheStacksAre) {
    EXPECT_TRUE(stacking_->Model.NewestStackFolder().isEmpty());
    PutStack("M31", "Ha", 2, "older/m31.fits");
    // This one is newer, day 3 against day 2, and its entry stays in the store after the file is
    // removed. The answer therefore shows that the file is looked for and not just the date
    // compared.
    const StackEntry gone = PutStack("M42", "R", 3, "gone/m42.fits");
    std::filesystem::remove(gone.Path);
    EXPECT_EQ(stacking_->Model.NewestStackFolder().toStdString(), (root_ / "made" / "older").string());
}

TEST_F(RailListsTest, TheStartGalleryShowsTheNewestTwelveStacksWhateverTheSearch) {
    // Nine and five make 14 stacks, two more than the gallery shows. Days 1 to 5 occur twice, so
    // the two left out are exactly M1 and NGC1.
    for (int day = 1; day <= 9; ++day) PutStack("M" + std::to_string(day), "R", day, "r" + std::to_string(day) + ".fits");
    for (int day = 1; day <= 5; ++day) PutStack("NGC" + std::to_string(day), "Ha", day, "h" + std::to_string(day) + ".fits");
    MakeLists();
    Wait(lists_->RefreshRailStacksAsync());
    // The search fits five of the 14 stacks. The gallery still has to hold twelve, which would
    // fail if it were filled from the searched list.
    Rail()->SetRailSearch(QStringLiteral("ngc"));
    const QVariantList start = lists_->StartStacks();
    ASSERT_EQ(start.size(), 12);  // the number of temporary stacks kept by default
    int64_t previous = std::numeric_limits<int64_t>::max();
    for (const QVariant& v : start) {
        auto* card = qobject_cast<RecentStackCard*>(v.value<QObject*>());
        ASSERT_TRUE(card);
        // Less or equal, because two stacks of the same day have equal times and may stand in
        // either order. The start value is the largest possible, so the first card passes.
        EXPECT_LE(card->Entry().Created.Ticks, previous);
        previous = card->Entry().Created.Ticks;
    }
    // The two oldest (day 1) are left out.
    for (const QVariant& v : start) EXPECT_NE(qobject_cast<RecentStackCard*>(v.value<QObject*>())->Entry().Created.Ticks, Day(1, 23).Ticks);
}

TEST_F(RailListsTest, TheStartGalleryPutsColourPicturesFirstAndNamesEachCardsSetOrPalette) {
    PutStack("M31", "Ha", 5, "m31_ha.fits");
    PutStack("M42", "", 4, "m42.fits", std::string("\x1E") + "bad");
    StackEntry saved = PutStack("M45", "L", 3, "m45_l.fits");
    saved.Kept = true;
    // Stored a second time under the same key with Kept set. That replaces the first entry, which
    // is why four cards are expected below and not five.
    Stacks()->Put(saved);
    PutColour("M33", 1, "m33_rgb.fits");
    MakeLists();
    Wait(lists_->RefreshRailStacksAsync());
    std::vector<RecentStackCard*> start;
    for (const QVariant& v : lists_->StartStacks()) start.push_back(qobject_cast<RecentStackCard*>(v.value<QObject*>()));
    ASSERT_EQ(start.size(), 4u);
    // The colour picture first although it is the oldest; then the newest first.
    EXPECT_EQ(start[0]->Target(), QStringLiteral("M33"));
    EXPECT_EQ(start[1]->Target(), QStringLiteral("M31"));
    EXPECT_EQ(start[2]->Target(), QStringLiteral("M42"));
    EXPECT_EQ(start[3]->Target(), QStringLiteral("M45"));
    // One row for each badge. The blank filter of M42 drops out of the subtitle and the tip's
    // first line, yet its caption was built as target, space, filter and so keeps a trailing
    // space. M33 has no caption, hence the empty middle line of its tip.
    const struct {
        const char* Badge;
        const char* Subtitle;
        const char* Tip;
    } expected[] = {
        {"RGB", "RGB · 30 frames · 1 Oct 23:00", "M33 · RGB\n\nClick to open and annotate this color picture."},
        {"Good", "Ha · 12 frames · 2024-10-05", "M31 · Ha\nM31 Ha\nClick to open and annotate this stack."},
        {"Rejected frames", "12 frames · 2024-10-04", "M42\nM42 \nClick to open and annotate this stack."},
        {"Saved", "L · 12 frames · 2024-10-03", "M45 · L\nM45 L\nClick to open and annotate this stack."},
    };
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(start[i]->Badge(), QString::fromUtf8(expected[i].Badge)) << i;
        EXPECT_EQ(start[i]->Subtitle(), QString::fromUtf8(expected[i].Subtitle)) << i;
        EXPECT_EQ(start[i]->Tip(), QString::fromUtf8(expected[i].Tip)) << i;
    }
}

TEST_F(RailListsTest, TicksCountInRailOrderSurviveASearchAndARefreshAndTheCombinersHandOffClearsThem) {
    PutStack("M31", "Ha", 1, "m31_ha.fits");
    PutStack("M31", "R", 1, "m31_r.fits");
    PutStack("M42", "L", 1, "m42_l.fits");
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    EXPECT_FALSE(lists_->HasTickedStacks());
    EXPECT_EQ(lists_->TickedStacksText(), QStringLiteral("Color picture from stacks…"));

    // Made after the refresh, so the count below covers the two ticks and nothing from building
    // the cards: one signal for each SetTicked.
    QSignalSpy ticks(lists_.get(), &RailLists::TicksChanged);
    Card("M31", "Ha")->SetTicked(true);
    EXPECT_EQ(lists_->TickedStacksText(), QStringLiteral("Color picture from 1 stack…"));
    Card("M31", "R")->SetTicked(true);
    EXPECT_EQ(ticks.count(), 2);
    EXPECT_TRUE(lists_->HasTickedStacks());
    EXPECT_EQ(lists_->TickedStacksText(), QStringLiteral("Color picture from 2 stacks…"));
    // Rail order: R before Ha.
    EXPECT_EQ(lists_->TickedStackPaths(), (QStringList{QString::fromStdString((root_ / "made" / "m31_r.fits").string()),
                                                       QString::fromStdString((root_ / "made" / "m31_ha.fits").string())}));

    // A search that hides a ticked card keeps its tick and its count.
    Rail()->SetRailSearch(QStringLiteral("m31 ha"));
    // Both words of "m31 ha" must fit, so the ticked R card is hidden as well as M42. The paths
    // still number two because they are taken from all cards.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"M31/Ha"}));
    EXPECT_EQ(lists_->TickedStackPaths().size(), 2);
    Rail()->SetRailSearch(QStringLiteral("   "));
    // A search of blanks alone counts as no search, so all three cards are back.
    EXPECT_FALSE(Rail()->HasRailSearch());
    EXPECT_EQ(Shown().size(), 3u);

    // A new stack: the refresh keeps the ticks by store key; the new card is not ticked.
    PutStack("M31", "G", 2, "m31_g.fits");
    Wait(lists_->RefreshRailStacksAsync());
    ASSERT_EQ(lists_->AllRailStacks().size(), 4);
    EXPECT_TRUE(Card("M31", "Ha")->Ticked());
    EXPECT_TRUE(Card("M31", "R")->Ticked());
    EXPECT_FALSE(Card("M31", "G")->Ticked());
    EXPECT_EQ(lists_->TickedStacksText(), QStringLiteral("Color picture from 2 stacks…"));
    // The new cards still announce their ticks.
    const int before = ticks.count();
    Card("M31", "G")->SetTicked(true);
    EXPECT_GT(ticks.count(), before);

    // The combiner's hand-off clears them through the rail view model.
    Rail()->ClearTickedStacks();
    // Three cards were ticked at this point, Ha, R and G, and the call was made on the rail view
    // model, not on the lists.
    EXPECT_FALSE(lists_->HasTickedStacks());
    EXPECT_TRUE(lists_->TickedStackPaths().isEmpty());
    EXPECT_FALSE(Card("M31", "G")->Ticked());
}

// Two keys typed quickly: the stack and project lists follow each key at once, while the session
// tree is built again only once, when the typing has paused for 180 ms.
TEST_F(RailListsTest, TypingFiltersTheListsOnEachKeyAndRebuildsTheTreeOnceAfterThePause) {
    PutStack("M31", "Ha", 1, "m31_ha.fits");
    PutStack("M42", "L", 1, "m42_l.fits");
    SaveProject("M31 Andromeda", "M31 · Ha", "picture", 3);
    SaveProject("Orion", "M42", "picture", 2);
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    // Made after the layout change and the listing, so the rebuilds counted are those the typing
    // causes.
    QSignalSpy rebuilt(Rail(), &RailViewModel::RailChanged);
    QElapsedTimer typing;
    typing.start();
    Rail()->SetRailSearch(QStringLiteral("m"));
    EXPECT_EQ(Shown().size(), 2u);
    Rail()->SetRailSearch(QStringLiteral("m4"));
    const qint64 lastKey = typing.elapsed();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"M42/L"}));
    EXPECT_EQ(ShownProjects(), (std::vector<std::string>{"Orion"}));
    // Nothing has run the event loop since the first key, so a rebuild seen here would have been
    // made directly by a key and not after the pause.
    EXPECT_EQ(rebuilt.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rebuilt.count() > 0; }, 3000));
    // Measured from the second key, since each key starts the pause anew. 170 instead of 180
    // leaves 10 ms for timers that are not exact.
    EXPECT_GE(typing.elapsed() - lastKey, 170);
    // Longer than the 180 ms pause, so a second rebuild started by the first key would have shown
    // up by now.
    QTest::qWait(300);
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(RailListsTest, TheHintFollowsTheLayoutTheListsAndTheSearch) {
    MakeLists();
    struct Row {
        const char* layout;
        const char* search;
        bool withStacks, withProjects;
        QString hint;
    };
    const QString noProjects = QStringLiteral("No projects yet. In the editor, Save as project… keeps a picture in ") +
                               QString::fromStdString(ProjectStore::Root().string()) + QStringLiteral(".");
    // The order of the rows matters. Stacks and projects made for one row stay for those after it,
    // so the rows that need empty lists come first. The flags say what must exist, not what to
    // add.
    const Row rows[] = {
        {"stacks", "", false, false,
         QStringLiteral("No stacks yet. Stacks made here are listed; stacks from elsewhere can be added in Create.")},
        {"projects", "", false, false, noProjects},
        {"folders", "", false, false,
         QStringLiteral("Right-click a session, filter or target to stack it or make a color picture.")},
        {"targets", "zzz", false, false,
         QStringLiteral("Right-click a session, filter or target to stack it or make a color picture.")},
        {"stacks", "", true, false,
         QStringLiteral("Click a stack to show it. Tick the stacks of one target to make a color picture of them.")},
        {"stacks", "zzz", true, false, QStringLiteral("No stack matches the search.")},
        {"projects", "", true, true, QStringLiteral("Click a project to open it in the editor; right-click for more.")},
        {"projects", "zzz", true, true, QStringLiteral("No project matches the search.")},
    };
    for (const Row& row : rows) {
        // Made once, at the first row that asks for it; later rows find the list filled and skip
        // both the entry and the refresh.
        if (row.withStacks && lists_->AllRailStacks().isEmpty()) {
            PutStack("M31", "Ha", 1, "m31_ha.fits");
            Wait(lists_->RefreshRailStacksAsync());
        }
        if (row.withProjects && lists_->StartProjects().isEmpty()) {
            SaveProject("M31 Andromeda", "M31", "picture", 1);
            Wait(lists_->RefreshProjectsAsync());
        }
        Rail()->SetRailSearch(QString::fromLatin1(row.search));
        Rail()->SetRailLayout(QString::fromLatin1(row.layout));
        EXPECT_EQ(lists_->RailHint(), row.hint) << row.layout << " '" << row.search << "'";
    }
}

TEST_F(RailListsTest, ProjectsAreSearchedByNameTitleDetailAndBadgeAndFillTheStartGallery) {
    SaveProject("M31 Andromeda", "M31 · Ha", "picture", 3);
    SaveProject("Cygnus wall", "NGC 7000 (2 panels)", "mosaic", 2);
    SaveProject("M3 cluster", "NGC 5272", "picture", 1);
    MakeLists();
    EXPECT_EQ(ShownProjects(), (std::vector<std::string>{"M31 Andromeda", "Cygnus wall", "M3 cluster"}));
    EXPECT_EQ(lists_->StartProjects().size(), 3);
    EXPECT_FALSE(lists_->ShowStartProjectsHint());
    struct Case {
        const char* search;
        std::vector<std::string> shown;
    };
    // Each word must occur somewhere in one and the same project, whatever its case. "m31 ha"
    // finds both words in the first project, while "cluster 7000" takes one word from each of two
    // projects and so finds none. "mosaic" stands in no name or title; it fits through the
    // project's kind.
    const Case cases[] = {
        {"m3", {"M31 Andromeda", "M3 cluster"}},
        {"ngc", {"Cygnus wall", "M3 cluster"}},
        {"mosaic", {"Cygnus wall"}},
        {"m31 ha", {"M31 Andromeda"}},
        {"cluster 7000", {}},
        {" ", {"M31 Andromeda", "Cygnus wall", "M3 cluster"}},
    };
    for (const Case& c : cases) {
        Rail()->SetRailSearch(QString::fromLatin1(c.search));
        EXPECT_EQ(ShownProjects(), c.shown) << c.search;
    }
}

// A stack listing still waiting for a worker when the window's stacking model goes keeps the
// store it reads alive until it has run, and no longer.
TEST_F(RailListsTest, AStackListingThatOutlivesTheStackingModelKeepsItsStoreUntilItEnds) {
    PutStack("M31", "Ha", 1, "m31_ha.fits");
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    ASSERT_EQ(Shown(), (std::vector<std::string>{"M31/Ha"}));
    // Every worker of the pool is held, so the next listing waits in the pool's queue.
    QThreadPool* pool = QThreadPool::globalInstance();
    orvella::testsupport::HeldPoolWorkers held;
    ASSERT_TRUE(held.Held());
    // A weak pointer, so that the test itself does not keep the session alive and spoil the two
    // checks below.
    const std::weak_ptr<StackingSession> session = stacking_->Model.SharedSession();
    const QFuture<void> listing = lists_->RefreshRailStacksAsync();
    // The lists and then the stacking model go while the listing is still queued. From here on the
    // queued task is what holds the session, as the next check shows.
    lists_.reset();
    stacking_.reset();
    EXPECT_FALSE(session.expired());
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing.isFinished(); }, 10000));
    // A future can report its finish before the worker has destroyed the task with all it
    // captured. Waiting for the pool makes sure the task's hold on the session is gone before the
    // last check.
    pool->waitForDone();
    EXPECT_TRUE(session.expired());
}

TEST_F(RailListsTest, AProjectSavedOnAWorkerReachesTheStartPageAndTheRailWithoutARefresh) {
    Rail()->SetRailShowsProjects(true);
    MakeLists();
    ASSERT_TRUE(lists_->StartProjects().isEmpty());
    ASSERT_TRUE(lists_->ShowStartProjectsHint());
    // As the editor saves: one commit of the folder, off the UI thread, and nobody asks for a listing.
    const auto save = [](const std::string& name) {
        // The name is captured by value, since the worker may run after the caller's string is
        // gone.
        return QtConcurrent::run([name] {
            ProjectData d;
            d.Name = name;
            d.Title = name;
            d.Kind = "picture";
            d.Saved = Day(5, 20);
            ProjectStore::SaveFolder(ProjectStore::Root() / name, d, {});
        });
    };
    Wait(save("M31 Andromeda"));
    // The wait before this one covers just the save. The listing follows it unasked, so its result
    // is polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists_->StartProjects().size() == 1; }, 10000));
    EXPECT_FALSE(lists_->ShowStartProjectsHint());
    EXPECT_EQ(ShownProjects(), (std::vector<std::string>{"M31 Andromeda"}));
    // A second save while the first listing may still run is listed too.
    Wait(save("Orion"));
    // Starts a listing that may have read the folder before "Cygnus wall" is saved. Ending with
    // three projects shows that a save during a listing leads to another one and is not lost.
    lists_->RefreshProjects();
    Wait(save("Cygnus wall"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists_->StartProjects().size() == 3; }, 10000));
}

TEST_F(RailListsTest, TheStartGalleryIsSavedAndTheProjectsHintNeedsNoProjects) {
    MakeLists();
    EXPECT_TRUE(lists_->StartShowsProjects());
    EXPECT_TRUE(lists_->ShowStartProjectsHint());
    QSignalSpy changed(lists_.get(), &RailLists::StartGalleryChanged);
    lists_->SetStartGallery(QStringLiteral("stacks"));
    EXPECT_TRUE(lists_->StartShowsStacks());
    EXPECT_TRUE(AppSettings::Current().StartShowsRecentStacks);
    // There are still no projects; the hint goes because the gallery now shows stacks.
    EXPECT_FALSE(lists_->ShowStartProjectsHint());
    // Any word other than "stacks" stands for the projects gallery, so this is the second change
    // and the spy counts two.
    lists_->SetStartGallery(QStringLiteral("anything"));
    EXPECT_FALSE(lists_->StartShowsStacks());
    EXPECT_EQ(changed.count(), 2);
}

// The start page's gallery toggles run the main view model's SetStartGalleryCommand: the lists
// handed that model follow its choice and save it.
TEST_F(RailListsTest, TheMainViewModelsStartGalleryCommandReachesTheLists) {
    MainViewModel main;
    // Declared after the main view model and therefore destroyed before it, so the lists do not
    // outlast the model they follow.
    RailLists lists;
    lists.SetViewModel(&main);
    const struct {
        const char* word;
        bool stacks;
    } cases[] = {{"stacks", true}, {"projects", false}, {"stacks", true}, {"anything", false}, {"", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(main.SetStartGalleryCommand()->execute(QString::fromLatin1(c.word)));
        EXPECT_EQ(lists.StartShowsStacks(), c.stacks) << c.word;
        EXPECT_EQ(AppSettings::Current().StartShowsRecentStacks, c.stacks) << c.word;
    }
    // Handed another model, the lists no longer follow the first.
    lists.SetViewModel(vm_.get());
    // The last case left the lists on projects, so a connection still in place would turn them to
    // stacks and fail the next check.
    main.SetStartGalleryCommand()->execute(QStringLiteral("stacks"));
    EXPECT_FALSE(lists.StartShowsStacks());
}

TEST_F(RailListsTest, TheStacksListTicksByPointerAndTheCombineButtonHandsOverTheTickedFiles) {
    PutStack("M31", "Ha", 1, "m31_ha.fits");
    PutStack("M31", "R", 1, "m31_r.fits");
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    // Made before the engine, so that warnings given while the component loads are counted as well
    // as those from clicks and drawing.
    WarningCounter warnings;
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    // The lists are a required property, so they have to be given at creation; setting them
    // afterwards would be too late. The window keeps the files of the combine signal in "handed",
    // where the test can read them.
    component.setData("import QtQuick\nimport Orvella.Views\n"
                      "Window { id: w; required property RailLists lists; width: 260; height: 400; visible: true;"
                      " property var handed: null;"
                      " RailStacksList { anchors.fill: parent; lists: w.lists;"
                      "   onCombineRequested: files => w.handed = files } }",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    window_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"lists", QVariant::fromValue(lists_.get())}})));
    ASSERT_TRUE(window_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::qWait(50);

    QObject* combine = FindByName(window_.get(), QStringLiteral("RailCombine"));
    ASSERT_TRUE(combine);
    EXPECT_EQ(combine->property("text").toString(), QStringLiteral("Color picture from stacks…"));
    // The first card is R (rail order): tick it with the pointer.
    QQuickItem* tick = Item(window_->contentItem(), QStringLiteral("RailStackTick"));
    ASSERT_TRUE(tick);
    orvella::testsupport::Click(window_.get(), tick);
    QTest::qWait(20);
    EXPECT_TRUE(Card("M31", "R")->Ticked());
    EXPECT_EQ(combine->property("text").toString(), QStringLiteral("Color picture from 1 stack…"));
    orvella::testsupport::Click(window_.get(), combine);
    QTest::qWait(20);
    EXPECT_EQ(window_->property("handed").toStringList(),
              QStringList{QString::fromStdString((root_ / "made" / "m31_r.fits").string())});
    // Shows that something was drawn: more than 1000 pixels must differ from the top left one. The
    // image is read as a single run of 32-bit pixels, which works because rows of such pixels need
    // no padding.
    const QImage grab = window_->grabWindow();
    EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(grab.constBits()),
                            reinterpret_cast<const QRgb*>(grab.constBits()) + grab.width() * grab.height(),
                            [&](QRgb p) { return p != grab.pixel(0, 0); }),
              1000);
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A rail stack card's first line is one text of two runs, the target in bold and the filter in
// the regular weight after a space, cut as a whole with an ellipsis; markup in a name is shown as
// written.
TEST_F(RailListsTest, TheStackCardsFirstLineIsOneTextOfTargetAndFilterCutAsAWhole) {
    const struct { const char *target, *filter; bool cut; } cases[] = {
        {"M31", "Ha", false},
        {"<i>NGC</i> & 7000", "OIII", false},
        {"Sh2-129 Flying Bat and Squid Nebula with the Cepheus bubble", "SII", true},
    };
    // The file is named after the filter, so the filters of the cases must differ or two stacks
    // would share a file.
    for (const auto& c : cases) PutStack(c.target, c.filter, 1, std::string(c.filter) + ".fits");
    MakeLists();
    Rail()->SetRailLayout(QStringLiteral("stacks"));
    Wait(lists_->RefreshRailStacksAsync());
    WarningCounter warnings;
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Orvella.Views\n"
                      "Window { id: w; required property RailLists lists; width: 300; height: 400; visible: true;"
                      " RailStacksList { anchors.fill: parent; lists: w.lists } }",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    window_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"lists", QVariant::fromValue(lists_.get())}})));
    ASSERT_TRUE(window_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::qWait(50);

    // Each card's first line, by the card's target.
    std::map<QString, QQuickItem*> titles;
    // A std::function, because a lambda held in an auto variable could not call itself by name. It
    // walks the whole tree and files each title under its card's target, so the cases do not
    // depend on the order of the cards.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("RailStackCard")) {
            auto* card = item->property("card").value<RecentStackCard*>();
            QQuickItem* title = Item(item, QStringLiteral("RailStackTitle"));
            if (card && title) titles[card->Target()] = title;
        }
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(window_->contentItem());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto found = titles.find(QString::fromUtf8(c.target));
        ASSERT_NE(found, titles.end());
        QQuickItem* title = found->second;
        // Rules out a title squeezed to almost nothing by the layout, which would be cut for the
        // wrong reason.
        ASSERT_GT(title->width(), 100);
        const QFont regular = title->property("font").value<QFont>();
        QFont bold = regular;
        bold.setBold(true);
        // The width the whole line needs: the target measured in bold, then the space and the
        // filter in the regular weight. Had the markup in "<i>NGC</i> & 7000" been interpreted,
        // the tags would be missing and the shown width would fall well short of this.
        const double runs = QFontMetricsF(bold).horizontalAdvance(QString::fromUtf8(c.target)) +
                            QFontMetricsF(regular).horizontalAdvance(QLatin1Char(' ') + QString::fromUtf8(c.filter));
        const double shown = title->property("contentWidth").toDouble();
        EXPECT_EQ(title->property("truncated").toBool(), c.cut);
        if (c.cut) {
            // Half a pixel allows for rounding. Together the two checks say that the cut line fits
            // its title and is shorter than the full text.
            EXPECT_LE(shown, title->width() + 0.5);
            EXPECT_LT(shown, runs);
        } else {
            EXPECT_NEAR(shown, runs, 1.0);
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app::views
