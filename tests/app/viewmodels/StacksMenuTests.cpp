// The stacks menu from real stores: every stored stack by target and filter, the joined nights
// first, gone files left out, details from the files' own headers; the rail node of a session or
// of joined nights; a menu item shown; the colour pictures the stored filter stacks allow; a
// recent stack opened on its own, and one whose file has gone.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/stacking/FitsWriter.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"
#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/RailNode.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "StackingFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::FramePtr;
using engine::stacking::FitsWriter;

FramePtr Light(const std::string& path, const std::string& object, const std::string& filter, const std::string& night) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    r->MedianFwhm = 2.5;
    r->Object = object;
    r->Filter = filter;
    r->DateObs = night + "T23:00:00";
    r->ExpTime = "300";
    r->Verdict = "good";
    return r;
}

class StacksMenuTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    int files = 0;

    void SetUp() override {
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_NE(vm.Stacks(), nullptr);
        vm.Stacking().SaveSettings = [] {};
    }

    void Scan(const std::vector<FramePtr>& results) {
        for (const FramePtr& r : results) vm.Enqueue(r, vm.ScanGeneration());
        vm.DrainPending();
        vm.RebuildSessions();
        vm.RailModel()->SetRailByTarget(true);
        vm.RailModel()->BuildRail(true);
    }

    std::shared_ptr<SessionGroup> SessionOf(const std::string& object, const std::string& night) {
        for (const auto& s : vm.SessionGroups())
            if (s->Target.toStdString() == object && !s->Frames.empty() &&
                s->Frames.front()->Result().DateObs.value_or("").rfind(night, 0) == 0)
                return s;
        return nullptr;
    }

    // A small stack file with the given exposure sum, stored under `key`.
    StackEntry Put(const std::string& key, bool kept, int frames, DateTime created, const std::string& exposure = "3725") {
        const fs::path path = dir / ("stack" + std::to_string(++files) + ".fits");
        std::vector<float> plane(32 * 24, 0.0f);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = 100.0f + float(i % 7);
        plane[12 * 32 + 16] = 5000.0f;
        const std::vector<FitsWriter::CardValue> cards = {{"OBJECT", "M31"}, {"FILTER", "Ha"}, {"EXPTIME", exposure}};
        FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, 32, 24, cards);
        StackEntry entry{key, path.string(), kept, frames, "Stack of " + std::to_string(frames) + " frames", created};
        vm.Stacks()->Put(entry);
        return entry;
    }

    static DateTime At(int day, int hour, int minute) { return *DateTime::FromParts(2024, 10, day, hour, minute, 0); }
};

TEST_F(StacksMenuTest, ListsJoinedNightsFirstThenEachSessionAndLeavesGoneFilesOut) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05"),
          Light("/n/b/1.fits", "M31", "Ha", "2024-10-09"), Light("/n/b/2.fits", "M31", "Ha", "2024-10-09"),
          Light("/n/c/1.fits", "M31", "Ha", "2024-10-12"), Light("/n/c/2.fits", "M31", "Ha", "2024-10-12"),
          Light("/n/d/1.fits", "Andromeda", "OIII", "2024-10-12"), Light("/n/d/2.fits", "Andromeda", "OIII", "2024-10-12")});
    const auto first = SessionOf("M31", "2024-10-05");
    const auto second = SessionOf("M31", "2024-10-09");
    const auto third = SessionOf("M31", "2024-10-12");
    const auto other = SessionOf("Andromeda", "2024-10-12");
    ASSERT_TRUE(first && second && third && other);
    const auto joined = AllNights({first, second, third});
    Put(StackKeyOf(*joined, StackSets::kGood), true, 6, At(14, 1, 30));
    Put(StackKeyOf(*first, StackSets::kGood), false, 2, At(6, 2, 5), "250");
    Put(StackKeyOf(*first, StackSets::kRejected), false, 1, At(6, 2, 9), "x");
    const StackEntry gone = Put(StackKeyOf(*second, StackSets::kGood), false, 2, At(10, 0, 0));
    fs::remove(gone.Path);
    Put(StackKeyOf(*other, StackSets::kAll), false, 2, At(13, 4, 0));

    const std::vector<StackListItem> items = vm.StackingModel()->AllStacks();
    ASSERT_EQ(items.size(), 4u);
    // Targets ignoring case: "Andromeda" before "M31"; within M31 the joined nights first.
    EXPECT_EQ(items[0].Target, QStringLiteral("Andromeda"));
    EXPECT_EQ(items[0].Detail.left(11), QStringLiteral("All frames "));
    EXPECT_EQ(items[1].Title, QStringLiteral("Ha \u00B7 all 3 nights"));
    EXPECT_TRUE(items[1].Session->IsAllNights);
    // 3725 s from the file's EXPTIME, the stored creation time, the kept mark.
    EXPECT_EQ(items[1].Detail, QStringLiteral("Good frames \u00B7 6 frames \u00B7 1 h 02 min \u00B7 14 Oct 01:30 \u00B7 saved"));
    EXPECT_EQ(items[1].Integration, QStringLiteral("1 h 02 min"));
    EXPECT_EQ(items[2].Title, QStringLiteral("Ha \u00B7 ") + QString::fromStdString(first->Night));
    EXPECT_EQ(items[2].Detail, QStringLiteral("Good frames \u00B7 2 frames \u00B7 4 min \u00B7 6 Oct 02:05"));
    // An EXPTIME that does not parse gives no integration.
    EXPECT_EQ(items[3].Detail, QStringLiteral("Rejected frames \u00B7 1 frames \u00B7 6 Oct 02:09"));
    EXPECT_EQ(items[3].Set, StackSets::kRejected);
    for (const StackListItem& item : items) EXPECT_FALSE(item.Shown);

    // The rail node of a session is its own; that of the joined nights holds exactly those three.
    RailNode* own = vm.RailModel()->NodeOf(*first);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Kind(), RailNode::Session);
    RailNode* nights = vm.RailModel()->NodeOf(*joined);
    ASSERT_NE(nights, nullptr);
    std::set<const SessionGroup*> below;
    for (RailNode* n : nights->SelfAndDescendants())
        for (const auto& s : n->Sessions()) below.insert(s.get());
    EXPECT_EQ(below, (std::set<const SessionGroup*>{first.get(), second.get(), third.get()}));

    // Picking the joined item selects one of its frames and shows its stack with the group.
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(items[1]).Future));
    EXPECT_TRUE(vm.StackShown());
    EXPECT_EQ(vm.Stacking().ShownKey, items[1].Entry.Key);
    ASSERT_NE(vm.StackingModel()->ShownStackSession(), nullptr);
    EXPECT_EQ(vm.StackingModel()->ShownStackSession()->Key, joined->Key);
    ASSERT_NE(vm.SelectedRow(), nullptr);
    EXPECT_TRUE(vm.SelectedRow()->Session() == first || vm.SelectedRow()->Session() == second ||
                vm.SelectedRow()->Session() == third);
    EXPECT_EQ(vm.ViewMode(), 0);
    EXPECT_TRUE(vm.StackingModel()->AllStacks()[1].Shown);

    // A single session's item shows its set through the rail's command.
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(items[3]).Future));
    EXPECT_EQ(vm.Stacking().ShownKey, StackKeyOf(*first, StackSets::kRejected));
    EXPECT_EQ(vm.SelectedRow()->Session(), first);
    EXPECT_FALSE(vm.StackingModel()->ShowingStandaloneStack());
}

TEST_F(StacksMenuTest, ComparingFromTheRailNeedsTwoStacks) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05")});
    const auto session = vm.SessionGroups().front();
    Put(StackKeyOf(*session, StackSets::kGood), false, 2, At(6, 2, 5));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->CompareStacksForSessionAsync(session).Future));
    EXPECT_EQ(vm.Status(), QStringLiteral("Make a second stack to compare. Right-click the session and pick all frames "
                                          "or the rejected ones."));
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.SelectedRow()->Session(), session);
}

TEST_F(StacksMenuTest, ColourPicturesAreReadyOnlyWhenEveryFilterStackIsStored) {
    std::vector<FramePtr> frames;
    for (const char* filter : {"Red", "Green", "Blue"})
        for (int i = 0; i < 3; ++i)
            frames.push_back(Light("/n/" + std::string(filter) + "/" + std::to_string(i) + ".fits", "M42", filter, "2024-10-05"));
    Scan(frames);
    ASSERT_EQ(vm.SessionGroups().size(), 3u);
    EXPECT_TRUE(vm.ColourPicturesReady().empty()) << "nothing stored";
    std::shared_ptr<SessionGroup> blue;
    for (const auto& s : vm.SessionGroups()) {
        if (s->Filter == "Blue") blue = s;
        else Put(StackKeyOf(*s, StackSets::kGood), false, 3, At(6, 1, 0));
    }
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(vm.ColourPicturesReady().empty()) << "blue is missing";
    // Stacks of all frames do not stand in for the good ones.
    Put(StackKeyOf(*blue, StackSets::kAll), false, 3, At(6, 1, 0));
    EXPECT_TRUE(vm.ColourPicturesReady().empty());
    Put(StackKeyOf(*blue, StackSets::kGood), false, 3, At(6, 1, 0));
    const auto ready = vm.ColourPicturesReady();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].Option.Name(), "RGB");
    EXPECT_FALSE(ready[0].Option.AllFrames);
    EXPECT_FALSE(ready[0].Shown);
}

TEST_F(StacksMenuTest, RecentStacksOpenOnTheirOwnAndGoneOnesLeaveTheStore) {
    const StackEntry kept = Put("M31\x1FHa\x1F" "2024-10-05\x1F/n/a", false, 4, At(6, 2, 5));
    const StackEntry gone = Put("M31\x1FOIII\x1F" "2024-10-05\x1F/n/a", false, 4, At(6, 3, 5));
    fs::remove(gone.Path);

    // Nothing scanned: the menu lists the recent stored stacks as groups of their own.
    const std::vector<StackListItem> items = vm.StackingModel()->AllStacks();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Entry.Key, kept.Key);
    EXPECT_TRUE(items[0].Session->IsAllNights);
    EXPECT_EQ(items[0].Target, QStringLiteral("M31"));

    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->OpenRecentStackAsync(gone, QStringLiteral("M31"), QStringLiteral("OIII")).Future));
    EXPECT_EQ(vm.Status(), QStringLiteral("That stack file is no longer on disk."));
    EXPECT_TRUE(vm.IsError());
    EXPECT_FALSE(vm.Stacks()->Find(gone.Key).has_value());
    EXPECT_FALSE(vm.StackShown());

    // Without a star database the stack shows with no sky annotations.
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(items[0]).Future));
    EXPECT_TRUE(vm.StackShown());
    EXPECT_TRUE(vm.StackingModel()->ShowingStandaloneStack());
    EXPECT_EQ(vm.Stacking().ShownKey, kept.Key);
    EXPECT_EQ(vm.Status(), QStringLiteral("M31 \u00B7 Ha \u2014 stack shown."));
    EXPECT_FALSE(vm.IsError());
    EXPECT_EQ(vm.StackingModel()->ShownStackSession()->Night, "2024-10-06");
    // What the window says about it, and the names the save dialogs offer.
    EXPECT_EQ(vm.StackingModel()->ShownStackBadge(), QStringLiteral("GOOD FRAMES"));
    EXPECT_EQ(vm.StackingModel()->ShownStackTag(), QStringLiteral("GOOD FRAMES \u00B7 4 frames"));
    EXPECT_EQ(vm.StackingModel()->ShownStackAccent(), StackSetStyle::Accent(0));
    EXPECT_EQ(vm.StackingModel()->ShownStackTitle(), QStringLiteral("Stack \u00B7 M31 \u00B7 Ha \u00B7 2024-10-06"));
    EXPECT_EQ(vm.StackingModel()->BackFromStackText(), QStringLiteral("Back to start"));
    EXPECT_EQ(vm.StackingModel()->SuggestedStackFileName(), QStringLiteral("M31_Ha_2024-10-06_stack.fits"));
    EXPECT_EQ(vm.StackingModel()->SuggestedPictureFileName(), QStringLiteral("M31_Ha_2024-10-06_stack"));

    vm.StackingModel()->ShowFrame();
    EXPECT_FALSE(vm.StackShown());
    EXPECT_FALSE(vm.StackingModel()->ShowingStandaloneStack());
    EXPECT_EQ(vm.StackingModel()->ShownStackBadge(), QStringLiteral("STACK"));
    EXPECT_TRUE(vm.StackingModel()->ShownStackTag().isEmpty());
    EXPECT_EQ(vm.StackingModel()->ShownStackAccent(), StackSetStyle::NoStackAccent());
    EXPECT_EQ(vm.StackingModel()->BackFromStackText(), QStringLiteral("Back to frame"));
    EXPECT_EQ(vm.StackingModel()->SuggestedStackFileName(), QStringLiteral("stack.fits")) << "no session and no stack shown";
}

TEST_F(StacksMenuTest, TheJoinedNightsStackShowsFromTheRailWithItsGroup) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05"),
          Light("/n/b/1.fits", "M31", "Ha", "2024-10-09"), Light("/n/b/2.fits", "M31", "Ha", "2024-10-09")});
    const auto first = SessionOf("M31", "2024-10-05");
    const auto second = SessionOf("M31", "2024-10-09");
    ASSERT_TRUE(first && second);
    const auto joined = AllNights({first, second});
    RailNode* node = vm.RailModel()->NodeOf(*joined);
    ASSERT_NE(node, nullptr);

    // No stack of the good frames of all nights yet: nothing changes.
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_FALSE(vm.StackShown());
    // Only the all-frames stack: still nothing, the rail shows the good frames' one.
    Put(StackKeyOf(*joined, StackSets::kAll), false, 4, At(10, 1, 0));
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_FALSE(vm.StackShown());

    const StackEntry good = Put(StackKeyOf(*joined, StackSets::kGood), false, 4, At(10, 2, 0));
    ASSERT_TRUE(WaitUntilDone(vm.ShowNightsStackAsync(node, joined).Future));
    EXPECT_TRUE(vm.StackShown());
    EXPECT_EQ(vm.Stacking().ShownKey, good.Key);
    ASSERT_NE(vm.StackingModel()->ShownStackSession(), nullptr);
    EXPECT_EQ(vm.StackingModel()->ShownStackSession()->Key, joined->Key);
    EXPECT_EQ(vm.RailModel()->SelectedSession(), node);
    ASSERT_NE(vm.SelectedRow(), nullptr);
    EXPECT_TRUE(vm.SelectedRow()->Session() == first || vm.SelectedRow()->Session() == second);
    EXPECT_EQ(vm.Status(), QStringLiteral("Stack shown."));
}

TEST_F(StacksMenuTest, RemovingAStackRefreshesTheRailMarksTabsAndLists) {
    Scan({Light("/n/a/1.fits", "M31", "Ha", "2024-10-05"), Light("/n/a/2.fits", "M31", "Ha", "2024-10-05")});
    const auto session = vm.SessionGroups().front();
    const StackEntry good = Put(StackKeyOf(*session, StackSets::kGood), false, 2, At(6, 2, 5));
    vm.RailModel()->RefreshRailStacks();
    RailNode* node = vm.RailModel()->NodeOf(*session);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->StackNote().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Stacked"));
    ASSERT_TRUE(WaitUntilDone(vm.StackingModel()->ShowStackItemAsync(vm.StackingModel()->AllStacks().front()).Future));
    ASSERT_TRUE(vm.StackShown());
    ASSERT_TRUE(vm.StackDialog()->HasStack());

    int listsRebuilt = 0;
    QObject::connect(vm.StackingModel(), &StackingViewModel::StoredStacksChanged, [&] { ++listsRebuilt; });
    vm.StackingModel()->RemoveStack(vm.StackingModel()->AllStacks().front());
    EXPECT_FALSE(vm.Stacks()->Find(good.Key));
    EXPECT_FALSE(fs::exists(good.Path));
    EXPECT_EQ(listsRebuilt, 1);
    EXPECT_TRUE(node->StackNote().isEmpty()) << node->StackNote().toStdString();
    EXPECT_FALSE(vm.StackDialog()->HasStack());
    EXPECT_FALSE(vm.StackShown()) << "the stack on screen gives way to the frame";
    EXPECT_TRUE(vm.StackingModel()->AllStacks().empty());
    EXPECT_EQ(vm.Status(), QStringLiteral("Removed the stack Ha \u00B7 ") + QString::fromStdString(session->Night) +
                               QStringLiteral(" (good frames)."));
}

TEST_F(StacksMenuTest, ARecentStackOfAnotherSetIsRemovedByItsOwnKey) {
    // Nothing scanned: the item's session stands for the entry, whose key carries the set's suffix.
    const StackEntry all = Put("M31\x1FHa\x1F" "2024-10-05\x1F/n/a\x1E" "all", false, 4, At(6, 2, 5));
    const std::vector<StackListItem> items = vm.StackingModel()->AllStacks();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Set, StackSets::kAll);
    vm.StackingModel()->RemoveStack(items[0]);
    EXPECT_FALSE(vm.Stacks()->Find(all.Key));
    EXPECT_FALSE(fs::exists(all.Path));
}

TEST_F(StacksMenuTest, RecentCardPicturesAreTheStacksOwnPreviewAtTheirLongerSide) {
    const auto write = [&](const std::string& name, int width, int height) {
        std::vector<float> plane(size_t(width) * size_t(height), 100.0f);
        plane[size_t(height / 2) * size_t(width) + size_t(width / 2)] = 5000.0f;
        const fs::path path = dir / name;
        FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, width, height, {});
        return path.string();
    };
    const QImage wide = RecentStackThumbnail(write("wide.fits", 760, 200), 380);
    EXPECT_EQ(wide.size(), QSize(380, 100));
    const QImage tall = RecentStackThumbnail(write("tall.fits", 200, 760), 380);
    EXPECT_EQ(tall.height(), 380);
    EXPECT_LE(tall.width(), 100);
    EXPECT_TRUE(RecentStackThumbnail((dir / "gone.fits").string(), 380).isNull());
    {
        std::ofstream junk(dir / "junk.fits");
        junk << "not a FITS file";
    }
    EXPECT_TRUE(RecentStackThumbnail((dir / "junk.fits").string(), 380).isNull());
    // The view model's task gives the same picture from a worker.
    StackEntry entry{"k", (dir / "wide.fits").string(), false, 2, "", At(6, 1, 0)};
    QFuture<QImage> loading = StackingViewModel::LoadRecentStackThumbnailAsync(entry);
    loading.waitForFinished();
    EXPECT_EQ(loading.result().size(), QSize(380, 100));
}

TEST(StackListTextsTest, TitlesAndDetails) {
    auto session = Session("k", QStringLiteral("M 31"), " Ha ", "2024-01-05");
    EXPECT_EQ(StackItemTitle(*session, QStringLiteral("2024-01-05")), QStringLiteral("Ha \u00B7 2024-01-05"));
    EXPECT_EQ(StackItemTitle(*session, QString()), QStringLiteral("Ha"));
    session->Filter = "";
    EXPECT_EQ(StackItemTitle(*session, QStringLiteral("2024-01-05")), session->Label());
    StackEntry entry{"k", "/x.fits", false, 12, "", *DateTime::FromParts(2024, 1, 5, 22, 10, 0)};
    EXPECT_EQ(StackItemDetail(4, entry, QString()), QStringLiteral("Matched frames \u00B7 12 frames \u00B7 5 Jan 22:10"));
    entry.Kept = true;
    EXPECT_EQ(StackItemDetail(1, entry, QStringLiteral("90 s")),
              QStringLiteral("All frames \u00B7 12 frames \u00B7 90 s \u00B7 5 Jan 22:10 \u00B7 saved"));
    // An unreadable file gives no facts.
    const StackFactsText none = ReadStackFacts("/no/such/stack.fits");
    EXPECT_TRUE(none.Integration.isEmpty());
    EXPECT_FALSE(none.RotationDeg.has_value());
}

}  // namespace
}  // namespace halvora::app
