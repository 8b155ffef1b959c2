// Stored stacks shown again, saved and compared on the main view model: stacks written from the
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
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/NightVision.h"
#include "app/stacking/StackSetStyle.h"
#include "app/stacking/StackingSession.h"
#include "app/stacking/StoredStackPictures.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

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

class StoredStackShowTest : public ::testing::Test {
protected:
    Scratch dir;
    MainViewModel vm;
    std::shared_ptr<SessionGroup> session;
    orvella::test::StackTruth truth;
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
        vm.SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm.Cache());
        vm.Stacking().SaveSettings = [] {};
        truth = orvella::test::StackTruth::Make(
            "--count 2 --width 160 --height 120 --stars 40 --min-peak 40 --max-peak 300 --shift 0 --bitpix -32");
        session = Session("cam\x1FM 31\x1FL\x1F" "300\x1F" "2024-01-05", "M 31", "L", "2024-01-05");
        auto r = std::make_shared<FrameResult>();
        r->Path = truth.Frames[0].string();
        r->Measured = true;
        auto row = std::make_shared<FrameRow>(r);
        row->SetSession(session);
        session->Frames.push_back(row);

        engine::FitsImage frame = engine::FitsReader::Read(truth.Frames[0]);
        width = frame.Width;
        height = frame.Height;
        // The good stack is the frame; the all-frames stack the same sky moved 3 px to the right
        // with its own noise, its first columns uncovered.
        std::vector<float> moved(frame.Pixels.size(), 0.0f);
        uint32_t seed = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 3; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 2 * truth.Sigma;
                moved[size_t(y) * width + x] = frame.Pixels[size_t(y) * width + x - 3] + float(noise);
            }
        Put(0, frame.Pixels, width, height);
        Put(1, moved, width, height);
    }

    StackEntry Put(int set, const std::vector<float>& plane, int w, int h) {
        const fs::path path = dir / ("stack" + std::to_string(set) + ".fits");
        FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, w, h,
                                std::vector<FitsWriter::CardValue>{{"OBJECT", "M 31"}, {"FILTER", "L"}});
        StackEntry entry{StackKeyOf(*session, set), path.string(), false, 5 + set,
                         "Stack of " + std::to_string(5 + set) + " frames", DateTime::LocalNow()};
        vm.Stacks()->Put(entry);
        return entry;
    }

    StackDialogViewModel& Dialog() { return *vm.StackDialog(); }
    std::string Status() { return vm.Status().toStdString(); }
};

TEST_F(StoredStackShowTest, ShowsLinedUpSavesAndComparesTheSessionsStacks) {
    vm.SetSelectedRow(session->Frames[0]);
    const StackEntry all = *vm.Stacks()->Find(StackKeyOf(*session, 1));
    ASSERT_TRUE(Wait(vm.StackingModel()->ShowEntryAsync(all, nullptr).Future));
    EXPECT_EQ(Status(), "Stack shown.");
    EXPECT_TRUE(vm.StackShown());
    EXPECT_TRUE(Dialog().HasStack());
    EXPECT_FALSE(Dialog().StackPicture().isNull());
    EXPECT_EQ(Dialog().StackPicture().width(), width);
    const auto note = vm.Stacking().AlignNotes.find(all.Key);
    ASSERT_NE(note, vm.Stacking().AlignNotes.end());
    EXPECT_EQ(note->second.rfind("Lined up with the good frames stack (moved 3", 0), 0u) << note->second;
    EXPECT_TRUE(vm.StackingModel()->CanCompareStacks());

    // The shown stack saves as a byte copy, a JPEG and a JPEG XL file.
    ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString((dir / "copy.fits").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as copy.fits.");
    EXPECT_EQ(ReadBytes(dir / "copy.fits"), ReadBytes(all.Path));
    EXPECT_FALSE(fs::exists(dir / "copy.fits.part"));
    // Other names than FITS, JPEG and JPEG XL, and the stack's own file, are refused untouched.
    const std::string before = ReadBytes(all.Path);
    for (const fs::path& refused : {dir / "copy.png", dir / "copy.tif", fs::path(all.Path)}) {
        ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString(refused.string())).Future));
        EXPECT_EQ(Status().rfind("Could not save the stack: ", 0), 0u) << Status();
        EXPECT_TRUE(vm.IsError());
        if (refused != fs::path(all.Path)) {
            EXPECT_FALSE(fs::exists(refused)) << refused;
        }
    }
    EXPECT_EQ(ReadBytes(all.Path), before);
    ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString((dir / "stack.jpg").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as stack.jpg.");
    const QImage jpeg(QString::fromStdString((dir / "stack.jpg").string()));
    EXPECT_EQ(jpeg.width(), width);
    EXPECT_EQ(jpeg.height(), height);
    ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString((dir / "stack.jxl").string())).Future));
    EXPECT_EQ(Status(), "Stack saved as stack.jxl.");
    const std::string jxl = ReadBytes(dir / "stack.jxl");
    ASSERT_GE(jxl.size(), 12u);
    EXPECT_TRUE(jxl.substr(0, 2) == "\xFF\x0A" || jxl.substr(4, 4) == "JXL ");
    EXPECT_FALSE(fs::exists(dir / "stack.jxl.part"));
    ASSERT_TRUE(Wait(vm.StackingModel()->SaveStackAsync(QString::fromStdString((dir / "no-folder" / "x.jpg").string())).Future));
    EXPECT_EQ(Status().rfind("Could not save the stack: ", 0), 0u) << Status();
    EXPECT_TRUE(vm.IsError());

    // The tabs' command shows the good stack, which is never moved.
    ASSERT_TRUE(Wait(vm.StackingModel()->SelectStackSetAsync(QStringLiteral("0")).Future));
    EXPECT_EQ(vm.Stacking().ShownSet, 0);
    EXPECT_EQ(vm.Stacking().AlignNotes.count(StackKeyOf(*session, 0)), 0u);
    ASSERT_TRUE(Wait(vm.StackingModel()->SelectStackSetAsync(QStringLiteral("2")).Future));
    EXPECT_EQ(Status(), "No rejected frames stack yet. Right-click the session to make one.");

    // Text comparison.
    ASSERT_TRUE(Wait(vm.StackingModel()->CompareStacksAsync().Future));
    EXPECT_FALSE(vm.StackingModel()->IsComparingStacks());
    EXPECT_EQ(vm.StackingModel()->StackComparison().toStdString().find("Could not"), std::string::npos);
    EXPECT_FALSE(vm.StackingModel()->StackComparison().isEmpty());

    // Split view: good on the left, all frames on the right.
    vm.StackingModel()->SetStackBlinkA(0);
    vm.StackingModel()->SetStackBlinkB(1);
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackSplitAsync().Future));
    EXPECT_FALSE(vm.StackingModel()->StackSplitSource().isNull());
    EXPECT_EQ(vm.StackingModel()->StackSplitLeft().toStdString(), "GOOD FRAMES");
    EXPECT_EQ(vm.StackingModel()->StackSplitRight().toStdString(), "ALL FRAMES");
    EXPECT_NE(vm.StackingModel()->StackSplitLeftBrush(), vm.StackingModel()->StackSplitRightBrush());
    EXPECT_DOUBLE_EQ(vm.StackingModel()->StackSplitPosition(), 0.5);

    // Difference of the two lined-up stacks; it closes the split view.
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackDiffAsync().Future));
    EXPECT_EQ(Status(), "Difference shown.");
    EXPECT_TRUE(vm.StackingModel()->StackSplitSource().isNull());
    EXPECT_TRUE(vm.StackingModel()->StackDiffShown());
    EXPECT_EQ(Dialog().StackStatsNote().toStdString().rfind("all frames minus good frames, on the same pixels.\n", 0), 0u);
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackDiffAsync().Future));
    EXPECT_FALSE(vm.StackingModel()->StackDiffShown());

    // Blinking flips between the pair every 0.7 s and stops when asked.
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackBlinkAsync().Future));
    EXPECT_TRUE(vm.StackingModel()->StackBlinking());
    const int first = vm.Stacking().ShownSet;
    Pump(900);
    EXPECT_NE(vm.Stacking().ShownSet, first);
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackBlinkAsync().Future));
    EXPECT_FALSE(vm.StackingModel()->StackBlinking());

    // The same set twice is refused.
    vm.StackingModel()->SetStackBlinkB(0);
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackSplitAsync().Future));
    EXPECT_EQ(Status(), "Pick two different stacks to compare.");
}

TEST_F(StoredStackShowTest, DifferentSizesAreRefusedAndUnreadableStacksKeepTheirEntry) {
    vm.SetSelectedRow(session->Frames[0]);
    // A rejected-frames stack cut to another size cannot be differenced with the good one.
    std::vector<float> small(size_t(width - 16) * size_t(height - 8), 100.0f);
    Put(2, small, width - 16, height - 8);
    ASSERT_TRUE(Wait(vm.StackingModel()->SelectStackSetAsync(QStringLiteral("0")).Future));
    vm.StackingModel()->SetStackBlinkA(0);
    vm.StackingModel()->SetStackBlinkB(2);
    const QImage before = Dialog().StackPicture();
    ASSERT_TRUE(Wait(vm.StackingModel()->ToggleStackDiffAsync().Future));
    EXPECT_EQ(Status(), "Could not compare the stacks: The stacks are " + std::to_string(width) + "x" +
                            std::to_string(height) + " and " + std::to_string(width - 16) + "x" +
                            std::to_string(height - 8) +
                            ": only stacks of the same size and colors can be compared pixel by pixel.");
    EXPECT_FALSE(vm.StackingModel()->StackDiffShown());
    EXPECT_EQ(Dialog().StackPicture(), before);

    // A stack that cannot be read for a passing reason (no permission) keeps its entry. Root
    // reads any file, so there the rule is left to the reader-failure table above.
    const StackEntry all = *vm.Stacks()->Find(StackKeyOf(*session, 1));
    if (::geteuid() != 0) {
        fs::permissions(all.Path, fs::perms::none);
        ASSERT_TRUE(Wait(vm.StackingModel()->ShowEntryAsync(all, nullptr).Future));
        EXPECT_EQ(Status().rfind("Could not read the stack: ", 0), 0u) << Status();
        fs::permissions(all.Path, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(vm.Stacks()->Find(all.Key).has_value());
    }

    // A vanished one reports once and leaves the store.
    fs::remove(all.Path);
    vm.Stacks()->Put(all);
    ASSERT_TRUE(Wait(vm.StackingModel()->ShowEntryAsync(all, nullptr).Future));
    EXPECT_EQ(Status().rfind("Could not read the stack: ", 0), 0u) << Status();
    EXPECT_TRUE(vm.IsError());
    EXPECT_FALSE(vm.Stacks()->Find(all.Key).has_value());
}

// The actual-size zoom while a stack is shown draws the stack again, not the selected frame.
TEST_F(StoredStackShowTest, SwitchingFullResolutionRedrawsTheShownStack) {
    vm.SetSelectedRow(session->Frames[0]);
    const StackEntry good = *vm.Stacks()->Find(StackKeyOf(*session, 0));
    ASSERT_TRUE(Wait(vm.StackingModel()->ShowEntryAsync(good, nullptr).Future));
    ASSERT_TRUE(vm.StackShown());
    ASSERT_FALSE(Dialog().StackPicture().isNull());
    const qint64 before = Dialog().StackPicture().cacheKey();
    ASSERT_TRUE(Wait(vm.Viewer()->SetFullResolutionAsync(true).Future));
    EXPECT_TRUE(vm.Viewer()->FullResolution());
    EXPECT_TRUE(vm.StackShown());
    ASSERT_FALSE(Dialog().StackPicture().isNull());
    EXPECT_NE(Dialog().StackPicture().cacheKey(), before);
    EXPECT_EQ(Dialog().StackPicture().width(), width);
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
