// Stored stacks shown again, saved and compared by the stacking view model: stacks written from the
// stacking fixture's frames (the all-frames one moved by 3 px), shown lined up on the good one,
// saved as FITS, JPEG and JPEG XL, blinked, split and differenced; a vanished stack leaves the
// store, one that cannot be read for a passing reason keeps its entry.
#include <cmath>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "base/AppSettings.h"
#include "export/StackImageWriter.h"
#include "frames/FitsReader.h"
#include "engine/stacking/FitsWriter.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "screening/FrameRow.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/NightVision.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"
#include "support/OwnMounts.h"
#include "support/StackTruth.h"
#include "support/WithoutRootPowers.h"
#include "StackingFakes.h"
#include "StackingFixtures.h"
#include "StoredStackFiles.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace stacking_fixtures;
using engine::FrameResult;
using engine::stacking::FitsWriter;

bool Wait(const QFuture<void>& future) { return WaitUntilDone(future); }

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The stacking view model alone, on a fake screening source and window, with the two stacks stored.
class StoredStackShowTest : public ::testing::Test {
protected:
    Scratch dir;
    std::unique_ptr<ScanCache> cache;
    stacking_fakes::FakeStacking fake;
    StackingViewModel& stacking = fake.Model;
    StoredStackPair pair;
    std::shared_ptr<SessionGroup> session;
    int width = 0, height = 0;

    void SetUp() override {
        PictureWriters().IsPicture = [](const fs::path& p) {
            return StackImageWriter::IsJpeg(p) || StackImageWriter::IsJxl(p);
        };
        PictureWriters().Write = [](const engine::stacking::StretchedImage& picture, const fs::path& format,
                                    const fs::path& file) {
            if (StackImageWriter::IsJpeg(format)) StackImageWriter::WriteJpeg(picture, file);
            else StackImageWriter::WriteJxl(picture, file);
        };
        cache = ScanCache::TryOpen((dir / "scans.db").string());
        ASSERT_TRUE(cache);
        fake.Window->Database = cache->DatabasePath();
        stacking.Session().SaveSettings = [] {};
        ASSERT_TRUE(stacking.Stacks());
        pair.Make(dir, *stacking.Stacks());
        session = pair.Session;
        width = pair.Width;
        height = pair.Height;
    }

    StackEntry Put(int set, const std::vector<float>& plane, int w, int h) {
        return pair.Put(dir, *stacking.Stacks(), set, plane, w, h);
    }

    StackDialogViewModel& Dialog() { return *stacking.StackDialog(); }
    std::string Status() { return fake.Window->Status.toStdString(); }
    bool IsError() const { return fake.Window->StatusIsError; }
};

// The shown stack saved onto a read-only and onto a full disk: each save says why it failed,
// keeps the file that was there and leaves no part file; with room, the same save works.
TEST_F(StoredStackShowTest, SavingOntoAReadOnlyOrFullDiskKeepsTheFileThereAndWorksOnceThereIsRoom) {
    switch (orvella::testsupport::RerunWithMounts(
        {{"read-only", orvella::testsupport::MountKind::ReadOnly}, {"full", orvella::testsupport::MountKind::SmallDisk, 512 * 1024}},
        [] {
            for (const char* name : {"copy.fits", "stack.jpg"})
                std::ofstream(orvella::testsupport::MountedFolder("read-only") / name) << "the earlier file";
        })) {
        case orvella::testsupport::OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case orvella::testsupport::OwnMounts::RanInChild: return;
        case orvella::testsupport::OwnMounts::Here: break;
    }
    const fs::path readOnly = orvella::testsupport::MountedFolder("read-only"), full = orvella::testsupport::MountedFolder("full");
    for (const char* name : {"copy.fits", "stack.jpg"}) std::ofstream(full / name) << "the earlier file";
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    fake.Screening.Select(session->Frames[0]);
    const StackEntry all = *stacking.Stacks()->Find(StackKeyOf(*session, 1));
    ASSERT_TRUE(Wait(stacking.ShowEntryAsync(all, nullptr).Future));
    ASSERT_EQ(Status(), "Stack shown.");
    for (const fs::path& folder : {readOnly, full})
        for (const char* name : {"copy.fits", "stack.jpg"}) {
            SCOPED_TRACE((folder / name).string());
            ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((folder / name).string())).Future));
            EXPECT_EQ(Status().rfind("Could not save the stack: ", 0), 0u) << Status();
            EXPECT_EQ(Status().find("Exception"), std::string::npos) << Status();
            EXPECT_TRUE(IsError());
            EXPECT_EQ(ReadBytes(folder / name), "the earlier file");
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    fs::remove(full / "filler");
    ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((full / "copy.fits").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as copy.fits.");
    EXPECT_EQ(ReadBytes(full / "copy.fits"), ReadBytes(all.Path));
}

TEST_F(StoredStackShowTest, ShowsLinedUpSavesAndComparesTheSessionsStacks) {
    fake.Screening.Select(session->Frames[0]);
    const StackEntry all = *stacking.Stacks()->Find(StackKeyOf(*session, 1));
    ASSERT_TRUE(Wait(stacking.ShowEntryAsync(all, nullptr).Future));
    EXPECT_EQ(Status(), "Stack shown.");
    EXPECT_TRUE(stacking.StackShown());
    EXPECT_TRUE(Dialog().HasStack());
    EXPECT_FALSE(Dialog().StackPicture().isNull());
    EXPECT_EQ(Dialog().StackPicture().width(), width);
    const auto note = stacking.Session().AlignNotes.find(all.Key);
    ASSERT_NE(note, stacking.Session().AlignNotes.end());
    EXPECT_EQ(note->second.rfind("Lined up with the good frames stack (moved 3", 0), 0u) << note->second;
    EXPECT_TRUE(stacking.CanCompareStacks());

    // The shown stack saves as a byte copy, a JPEG and a JPEG XL file.
    ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((dir / "copy.fits").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as copy.fits.");
    EXPECT_EQ(ReadBytes(dir / "copy.fits"), ReadBytes(all.Path));
    EXPECT_FALSE(fs::exists(dir / "copy.fits.part"));
    // Other names than FITS, JPEG and JPEG XL, and the stack's own file, are refused untouched.
    const std::string before = ReadBytes(all.Path);
    for (const fs::path& refused : {dir / "copy.png", dir / "copy.tif", fs::path(all.Path)}) {
        ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString(refused.string())).Future));
        EXPECT_EQ(Status().rfind("Could not save the stack: ", 0), 0u) << Status();
        EXPECT_TRUE(IsError());
        if (refused != fs::path(all.Path)) {
            EXPECT_FALSE(fs::exists(refused)) << refused;
        }
    }
    EXPECT_EQ(ReadBytes(all.Path), before);
    ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((dir / "stack.jpg").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as stack.jpg.");
    const QImage jpeg(QString::fromStdString((dir / "stack.jpg").string()));
    EXPECT_EQ(jpeg.width(), width);
    EXPECT_EQ(jpeg.height(), height);
    ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((dir / "stack.jxl").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as stack.jxl.");
    const std::string jxl = ReadBytes(dir / "stack.jxl");
    ASSERT_GE(jxl.size(), 12u);
    EXPECT_TRUE(jxl.substr(0, 2) == "\xFF\x0A" || jxl.substr(4, 4) == "JXL ");
    EXPECT_FALSE(fs::exists(dir / "stack.jxl.part"));
    ASSERT_TRUE(Wait(stacking.SaveStackAsync(QString::fromStdString((dir / "no-folder" / "x.jpg").string())).Future));
    EXPECT_EQ(Status().rfind("Could not save the stack: ", 0), 0u) << Status();
    EXPECT_TRUE(IsError());

    // The tabs' command shows the good stack, which is never moved.
    ASSERT_TRUE(Wait(stacking.SelectStackSetAsync(QStringLiteral("0")).Future));
    EXPECT_EQ(stacking.Session().ShownSet, 0);
    EXPECT_EQ(stacking.Session().AlignNotes.count(StackKeyOf(*session, 0)), 0u);
    ASSERT_TRUE(Wait(stacking.SelectStackSetAsync(QStringLiteral("2")).Future));
    EXPECT_EQ(Status(), "No rejected frames stack yet. Right-click the session to make one.");

    // Text comparison.
    ASSERT_TRUE(Wait(stacking.CompareStacksAsync().Future));
    EXPECT_FALSE(stacking.IsComparingStacks());
    EXPECT_EQ(stacking.StackComparison().toStdString().find("Could not"), std::string::npos);
    EXPECT_FALSE(stacking.StackComparison().isEmpty());

    // Split view: good on the left, all frames on the right.
    stacking.SetStackBlinkA(0);
    stacking.SetStackBlinkB(1);
    ASSERT_TRUE(Wait(stacking.ToggleStackSplitAsync().Future));
    EXPECT_FALSE(stacking.StackSplitSource().isNull());
    EXPECT_EQ(stacking.StackSplitLeft().toStdString(), "GOOD FRAMES");
    EXPECT_EQ(stacking.StackSplitRight().toStdString(), "ALL FRAMES");
    EXPECT_NE(stacking.StackSplitLeftBrush(), stacking.StackSplitRightBrush());
    EXPECT_DOUBLE_EQ(stacking.StackSplitPosition(), 0.5);

    // Difference of the two lined-up stacks; it closes the split view.
    ASSERT_TRUE(Wait(stacking.ToggleStackDiffAsync().Future));
    EXPECT_EQ(Status(), "Difference shown.");
    EXPECT_TRUE(stacking.StackSplitSource().isNull());
    EXPECT_TRUE(stacking.StackDiffShown());
    EXPECT_EQ(Dialog().StackStatsNote().toStdString().rfind("all frames minus good frames, on the same pixels.\n", 0), 0u);
    ASSERT_TRUE(Wait(stacking.ToggleStackDiffAsync().Future));
    EXPECT_FALSE(stacking.StackDiffShown());

    // Blinking flips between the pair every 0.7 s and stops when asked.
    ASSERT_TRUE(Wait(stacking.ToggleStackBlinkAsync().Future));
    EXPECT_TRUE(stacking.StackBlinking());
    const int first = stacking.Session().ShownSet;
    Pump(900);
    EXPECT_NE(stacking.Session().ShownSet, first);
    ASSERT_TRUE(Wait(stacking.ToggleStackBlinkAsync().Future));
    EXPECT_FALSE(stacking.StackBlinking());

    // The same set twice is refused.
    stacking.SetStackBlinkB(0);
    ASSERT_TRUE(Wait(stacking.ToggleStackSplitAsync().Future));
    EXPECT_EQ(Status(), "Pick two different stacks to compare.");
}

TEST_F(StoredStackShowTest, DifferentSizesAreRefusedAndUnreadableStacksKeepTheirEntry) {
    if (orvella::testsupport::RerunWithoutRootPowers()) return;
    fake.Screening.Select(session->Frames[0]);
    // A rejected-frames stack cut to another size cannot be differenced with the good one.
    std::vector<float> small(size_t(width - 16) * size_t(height - 8), 100.0f);
    Put(2, small, width - 16, height - 8);
    ASSERT_TRUE(Wait(stacking.SelectStackSetAsync(QStringLiteral("0")).Future));
    stacking.SetStackBlinkA(0);
    stacking.SetStackBlinkB(2);
    const QImage before = Dialog().StackPicture();
    ASSERT_TRUE(Wait(stacking.ToggleStackDiffAsync().Future));
    EXPECT_EQ(Status(), "Could not compare the stacks: The stacks are " + std::to_string(width) + "x" +
                            std::to_string(height) + " and " + std::to_string(width - 16) + "x" +
                            std::to_string(height - 8) +
                            ": only stacks of the same size and colors can be compared pixel by pixel.");
    EXPECT_FALSE(stacking.StackDiffShown());
    EXPECT_EQ(Dialog().StackPicture(), before);

    // A stack that cannot be read for a passing reason (no permission) keeps its entry.
    const StackEntry all = *stacking.Stacks()->Find(StackKeyOf(*session, 1));
    fs::permissions(all.Path, fs::perms::none);
    ASSERT_TRUE(Wait(stacking.ShowEntryAsync(all, nullptr).Future));
    EXPECT_EQ(Status().rfind("Could not read the stack: ", 0), 0u) << Status();
    fs::permissions(all.Path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(stacking.Stacks()->Find(all.Key).has_value());

    // A vanished one reports once and leaves the store.
    fs::remove(all.Path);
    stacking.Stacks()->Put(all);
    ASSERT_TRUE(Wait(stacking.ShowEntryAsync(all, nullptr).Future));
    EXPECT_EQ(Status().rfind("Could not read the stack: ", 0), 0u) << Status();
    EXPECT_TRUE(IsError());
    EXPECT_FALSE(stacking.Stacks()->Find(all.Key).has_value());
}

TEST(StackSetStyleTest, EverySetHasItsAccentAndSoftFill) {
    const std::vector<uint32_t> colours = {0x50B93F, 0x41B3E3, 0x4951F8, 0xFF8D4C};
    for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(StackSetStyle::Accent(set), NightVision::Map(QColor::fromRgb(colours[size_t(set)]))) << set;
        EXPECT_EQ(StackSetStyle::Soft(set).alpha(), 0x26) << set;
    }
    // The matched set has a colour of its own for its split caption and bars.
    for (int set = 0; set < 4; ++set) EXPECT_NE(StackSetStyle::Accent(4), StackSetStyle::Accent(set));
    EXPECT_EQ(StackSetStyle::Neutral(), NightVision::Map(QColor::fromRgb(0x83766B)));
    EXPECT_EQ(StackSetStyle::NoStackAccent(), NightVision::Map(QColor::fromRgb(0xC0B4A9)));
}

}  // namespace
}  // namespace halvora::app
