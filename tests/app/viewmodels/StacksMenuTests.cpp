// The stacks menu from real stores with nothing scanned: a recent stack opened on its own, and one
// whose file has gone; a recent stack of another set removed by its own key; the recent cards'
// pictures; the items' titles and details. (The menu over scanned sessions, with the rail, is in
// StackingWindowTests.cpp.)
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/stacking/FitsWriter.h"
#include "shell/Command.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStacks.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"
#include "StoredStackFiles.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::stacking::FitsWriter;

// The stacking view model alone, on a fake screening source and window: nothing scanned.
class StacksMenuTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    int files = 0;

    void SetUp() override {
        cache = ScanCache::TryOpen((dir / "scans.db").string());
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        ASSERT_NE(stacking.Stacks(), nullptr);
        stacking.Session().SaveSettings = [] {};
    }

    StackEntry Put(const std::string& key, bool kept, int frames, DateTime created, const std::string& exposure = "3725") {
        return PutSmallStack(dir, *stacking.Stacks(), files, key, kept, frames, created, exposure);
    }

    static DateTime At(int day, int hour, int minute) { return *DateTime::FromParts(2024, 10, day, hour, minute, 0); }
};

TEST_F(StacksMenuTest, RecentStacksOpenOnTheirOwnAndGoneOnesLeaveTheStore) {
    const StackEntry kept = Put("M31\x1FHa\x1F" "2024-10-05\x1F/n/a", false, 4, At(6, 2, 5));
    const StackEntry gone = Put("M31\x1FOIII\x1F" "2024-10-05\x1F/n/a", false, 4, At(6, 3, 5));
    fs::remove(gone.Path);

    // Nothing scanned: the menu lists the recent stored stacks as groups of their own.
    const std::vector<StackListItem> items = stacking.AllStacks();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Entry.Key, kept.Key);
    EXPECT_TRUE(items[0].Session->IsAllNights);
    EXPECT_EQ(items[0].Target, QStringLiteral("M31"));

    ASSERT_TRUE(WaitUntilDone(stacking.OpenRecentStackAsync(gone, QStringLiteral("M31"), QStringLiteral("OIII")).Future));
    EXPECT_EQ(fake.Window->Status, QStringLiteral("That stack file is no longer on disk."));
    EXPECT_TRUE(fake.Window->StatusIsError);
    EXPECT_FALSE(stacking.Stacks()->Find(gone.Key).has_value());
    EXPECT_FALSE(stacking.StackShown());

    // Without a star database the stack shows with no sky annotations.
    ASSERT_TRUE(WaitUntilDone(stacking.ShowStackItemAsync(items[0]).Future));
    EXPECT_TRUE(stacking.StackShown());
    EXPECT_TRUE(stacking.ShowingStandaloneStack());
    EXPECT_EQ(stacking.Session().ShownKey, kept.Key);
    EXPECT_EQ(fake.Window->Status, QStringLiteral("M31 \u00B7 Ha \u2014 stack shown."));
    EXPECT_FALSE(fake.Window->StatusIsError);
    EXPECT_EQ(stacking.ShownStackSession()->Night, "2024-10-06");
    // What the window says about it, and the names the save dialogs offer.
    EXPECT_EQ(stacking.ShownStackBadge(), QStringLiteral("GOOD FRAMES"));
    EXPECT_EQ(stacking.ShownStackTag(), QStringLiteral("GOOD FRAMES \u00B7 4 frames"));
    EXPECT_EQ(stacking.ShownStackAccent(), StackSetStyle::Accent(0));
    EXPECT_EQ(stacking.ShownStackTitle(), QStringLiteral("Stack \u00B7 M31 \u00B7 Ha \u00B7 2024-10-06"));
    EXPECT_EQ(stacking.BackFromStackText(), QStringLiteral("Back to start"));
    EXPECT_EQ(stacking.SuggestedStackFileName(), QStringLiteral("M31_Ha_2024-10-06_stack.fits"));
    EXPECT_EQ(stacking.SuggestedPictureFileName(), QStringLiteral("M31_Ha_2024-10-06_stack"));

    // Back to the start (the caption's button): the stack is closed for good, its build-up with it.
    ASSERT_TRUE(stacking.StackDialog()->HasStack());
    stacking.StackDialog()->SetBuildUpVisible(true);
    stacking.ShowFrameCommand()->execute();
    EXPECT_FALSE(stacking.StackShown());
    EXPECT_FALSE(stacking.ShowingStandaloneStack());
    EXPECT_FALSE(stacking.StackDialog()->HasStack());
    EXPECT_FALSE(stacking.CanReturnToStack());
    EXPECT_FALSE(stacking.StackDialog()->BuildUpVisible());
    EXPECT_EQ(stacking.ShownStackBadge(), QStringLiteral("STACK"));
    EXPECT_TRUE(stacking.ShownStackTag().isEmpty());
    EXPECT_EQ(stacking.ShownStackAccent(), StackSetStyle::NoStackAccent());
    EXPECT_EQ(stacking.BackFromStackText(), QStringLiteral("Back to frame"));
    EXPECT_EQ(stacking.SuggestedStackFileName(), QStringLiteral("stack.fits")) << "no session and no stack shown";
}

TEST_F(StacksMenuTest, ARecentStackOfAnotherSetIsRemovedByItsOwnKey) {
    // Nothing scanned: the item's session stands for the entry, whose key carries the set's suffix.
    const StackEntry all = Put("M31\x1FHa\x1F" "2024-10-05\x1F/n/a\x1E" "all", false, 4, At(6, 2, 5));
    const std::vector<StackListItem> items = stacking.AllStacks();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Set, StackSets::kAll);
    stacking.RemoveStack(items[0]);
    EXPECT_FALSE(stacking.Stacks()->Find(all.Key));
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
