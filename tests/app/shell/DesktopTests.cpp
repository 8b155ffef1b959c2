// Temporary folder, memory trim, outside programs, clipboard pictures, UI scale, window geometry.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "core/Error.h"
#include "shell/DesktopServices.h"
#include "shell/ScreenFit.h"
#include "shell/TemporaryFolder.h"
#include "shell/WindowGeometry.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Apply answers with an error text, or with nothing when the folder was taken. The choice is held
// for the whole process and read back through Current and ChildTmpDir, which is why the test ends
// by clearing it: a choice left behind would reach later tests.
TEST(TemporaryFolder, ApplyKeepsTheFolderWithoutTouchingTheEnvironment) {
    const char* before = std::getenv("TMPDIR");
    const std::string start = before ? before : "";
    const fs::path folder = fs::path(std::getenv("HOME")) / "tmp-choice" / "nested";
    // Removing the parent makes Apply create two levels itself, and keeps leftovers of an earlier
    // run from failing the empty-folder check.
    fs::remove_all(folder.parent_path());
    EXPECT_FALSE(TemporaryFolder::Apply(folder.string()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));  // the probe file is gone
    EXPECT_EQ(TemporaryFolder::Current(), folder);
    EXPECT_EQ(TemporaryFolder::ChildTmpDir(), folder.string());
    const char* after = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one count as equal here. The starting value was copied into a
    // string because the pointer from getenv need not stay valid once the environment changes.
    EXPECT_EQ(after ? std::string(after) : std::string(), start);

    // An unusable folder is refused with a sentence; the previous choice stays.
    const fs::path file = folder.parent_path() / "plain-file";
    std::ofstream(file) << "x";
    // A folder below a plain file cannot be created whatever rights the user has, so this refusal
    // also happens when the tests run as root.
    const auto error = TemporaryFolder::Apply((file / "sub").string());
    ASSERT_TRUE(error);
    // rfind with position 0 is a starts-with check. The reason after the colon is left open, since
    // its wording can differ between systems.
    EXPECT_EQ(error->rfind("Cannot use " + (file / "sub").string() + ": ", 0), 0u);
    EXPECT_EQ(TemporaryFolder::ChildTmpDir(), folder.string());

    // Blanks alone count as no choice: Apply reports no error and ChildTmpDir is empty afterwards.
    EXPECT_FALSE(TemporaryFolder::Apply("  "));
    EXPECT_FALSE(TemporaryFolder::ChildTmpDir());
}

// A gigabyte is 2^30 bytes here: 1610612736 / 1073741824 = 1.5, and a whole number is shown
// without a decimal. FreeBytes answers -1 for a path it cannot measure, which keeps that case
// apart from a disk with 0 bytes left.
TEST(TemporaryFolder, GigabytesAndFreeSpace) {
    EXPECT_EQ(TemporaryFolder::Gigabytes(1610612736), "1.5 GB");
    EXPECT_EQ(TemporaryFolder::Gigabytes(1073741824), "1 GB");
    EXPECT_EQ(TemporaryFolder::Gigabytes(0), "0 GB");
    EXPECT_GT(TemporaryFolder::FreeBytes(std::getenv("HOME")), 0);
    EXPECT_EQ(TemporaryFolder::FreeBytes("/no/such/folder/anywhere"), -1);
}

// Both the exception's type and its text decide. The text is matched without regard to case, and
// the same words in an ArgumentError do not count.
TEST(TemporaryFolder, OutOfSpaceNeedsAnIoError) {
    EXPECT_TRUE(TemporaryFolder::IsOutOfSpace(std::make_exception_ptr(engine::IoError("Write failed: DISK FULL"))));
    EXPECT_TRUE(TemporaryFolder::IsOutOfSpace(std::make_exception_ptr(engine::IoError("No space left on device"))));
    EXPECT_FALSE(TemporaryFolder::IsOutOfSpace(std::make_exception_ptr(engine::ArgumentError("disk full"))));
    EXPECT_FALSE(TemporaryFolder::IsOutOfSpace(std::make_exception_ptr(engine::IoError("Permission denied"))));
}

// Soon hands back a future that tells whether the trim ran. The second request arrives while the
// first still waits out its 300 ms, so the first resolves to false and the second to true. A null
// condition lets the trim go ahead, while one returning false turns it down once the delay is
// over.
TEST(MemoryTrim, NewRequestReplacesWaitingOneAndConditionIsHonoured) {
    auto first = MemoryTrim::Soon(nullptr, 300);
    auto second = MemoryTrim::Soon(nullptr, 50);
    EXPECT_FALSE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_FALSE(MemoryTrim::Soon([] { return false; }, 10).get());
}

TEST(ExternalApps, OpenStartsWithoutShellAndReportsFailure) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "external";
    fs::create_directories(dir);
    const fs::path script = dir / "viewer";
    // The script writes each argument followed by a bar, then its TMPDIR. A path split in two
    // would show an extra bar. Because the arguments are written first, the existence of
    // viewer.tmp means viewer.args is complete.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\nprintf '%s' \"$TMPDIR\" > \"$0.tmp\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // Executable skips the candidate that does not exist and takes the next one, so the order of
    // the list is an order of preference.
    const auto app = ExternalApps::Executable("Viewer", {(dir / "missing").string(), script.string()});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->Program, script.string());
    // Open passes this choice to the started program as TMPDIR, which the script records.
    ASSERT_FALSE(TemporaryFolder::Apply((dir / "t").string()));
    // A shell would split this path at the blanks and run what follows the semicolon. Arriving as
    // one argument shows that none was involved.
    EXPECT_FALSE(app->Open("/frames/m 31; rm -rf x.fits"));
    // Open returns without waiting for the program, so the test polls for its last file, for at
    // most 200 × 10 ms = 2 seconds.
    for (int i = 0; i < 200 && !fs::exists(dir / "viewer.tmp"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The redirection creates viewer.tmp before printf fills it, so existence alone does not mean
    // the text is there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream args(dir / "viewer.args");
    std::string text((std::istreambuf_iterator<char>(args)), {});
    EXPECT_EQ(text, "/frames/m 31; rm -rf x.fits|");
    std::ifstream tmp(dir / "viewer.tmp");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(tmp)), {}), (dir / "t").string());
    TemporaryFolder::Apply("");

    // Built directly instead of through Executable, which would have dropped the missing program,
    // so that the start itself fails.
    const ExternalApp missing{"Siril", (dir / "no-such-program").string(), {}};
    const auto error = missing.Open("/x.fits");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Could not start Siril: ", 0), 0u);
    EXPECT_FALSE(ExternalApps::Executable("None", {(dir / "missing").string()}));
    EXPECT_FALSE(FileAssociation::Register("x").Ok);
    EXPECT_EQ(FileAssociation::Register("x").Message, FileAssociation::Unavailable());
}

// The longer side is held to 4096 and the other follows, cut down to a whole pixel: 4000 × 4096 /
// 6000 = 2730.67 gives 2730. A side never falls below 1, though 1 × 4096 / 10000 would come to 0.
TEST(ClipboardPictures, SizesAndGrey) {
    EXPECT_EQ(ClipboardPictures::ScaledSize(6000, 4000), QSize(4096, 2730));
    EXPECT_EQ(ClipboardPictures::ScaledSize(4096, 100), QSize(4096, 100));
    EXPECT_EQ(ClipboardPictures::ScaledSize(1, 10000), QSize(1, 4096));
    // Each 16-bit sample keeps only its high byte: 255 is 0x00FF and becomes 0, 0xABCD becomes
    // 0xAB. One channel is repeated as red, green and blue.
    const QImage grey = ClipboardPictures::ToBitmap(2, 1, 1, {255, 0xABCD});
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(grey.pixel(1, 0), qRgb(0xAB, 0xAB, 0xAB));
    const QImage colour = ClipboardPictures::ToBitmap(1, 1, 3, {0x1200, 0x3400, 0x5600});
    EXPECT_EQ(colour.pixel(0, 0), qRgb(0x12, 0x34, 0x56));
    EXPECT_TRUE(ClipboardPictures::ToBitmap(2, 2, 3, {1, 2, 3}).isNull());  // too few samples
    // Eight samples are enough for 2 × 2 × 2, so it is the channel count of two that is refused.
    EXPECT_TRUE(ClipboardPictures::ToBitmap(2, 2, 2, std::vector<uint16_t>(8)).isNull());
}

// Halving 8192 × 2 to 4096 × 1: each target pixel's centre falls between two source columns, so
// its four taps weigh k(1.5), k(0.5), k(0.5), k(1.5) of the Mitchell–Netravali cubic (B = C = 1/3):
// -0.0347222 and 0.5347222. Columns come in pairs of 100, 200, 100, ...: a pair of 200 between
// 100s gives 200 × 1.0694444 − 100 × 0.0694444 = 206.94; a pair of 100 between 200s gives 93.06;
// the first pixel (its left tap clamped to column 0) 100 × 1.0347222 − 200 × 0.0347222 = 96.53 and
// the last (right tap clamped) 200 × 1.0347222 − 100 × 0.0347222 = 203.47. A box average would
// give the pairs' own 100 and 200.
TEST(ClipboardPictures, LargePicturesShrinkWithTheMitchellCubic) {
    constexpr int kWidth = 8192;
    std::vector<uint16_t> samples(size_t(kWidth) * 2);
    // x / 2 numbers the column pairs, and odd pairs get 200. The shift puts the level in the high
    // byte, the one ToBitmap keeps. Both rows are alike, so halving the height leaves the levels
    // alone.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWidth; ++x) samples[size_t(y * kWidth + x)] = uint16_t(((x / 2) % 2 ? 200 : 100) << 8);
    const QImage bitmap = ClipboardPictures::ToBitmap(kWidth, 2, 1, samples);
    ASSERT_EQ(bitmap.size(), QSize(4096, 1));
    struct Case {
        int X;
        int Level;
    };
    // The levels are the values worked out above, rounded: 96.53 to 97, 206.94 to 207, 93.06 to 93
    // and 203.47 to 203. Target pixel x covers columns 2x and 2x + 1, so even pixels lie on a pair
    // of 100 and odd ones on a pair of 200.
    for (const Case& c : {Case{0, 97}, Case{1, 207}, Case{2, 93}, Case{3, 207}, Case{2048, 93}, Case{4094, 93},
                          Case{4095, 203}})
        EXPECT_EQ(bitmap.pixel(c.X, 0), qRgb(c.Level, c.Level, c.Level)) << "pixel " << c.X;
    // Pasted pictures are marked 96 dots per inch, scaled or not.
    for (const QImage& image : {bitmap, ClipboardPictures::ToBitmap(2, 1, 1, {0, 0})}) {
        // 96 dots per inch is 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780.
        EXPECT_EQ(image.dotsPerMeterX(), 3780);
        EXPECT_EQ(image.dotsPerMeterY(), 3780);
    }
}

// Pick falls back to 1 without a screen, with 0 as its last argument, or when the first ScreenInfo
// value is unknown. The same 120.0 gives 1.5 at 4000 × 3000 but only the next lower choice, 1.25,
// at 1600 × 1000, so the screen's size limits the result too.
TEST(AutoUiScale, Pick) {
    const std::vector<double> choices{1, 1.25, 1.5, 1.75, 2};
    EXPECT_EQ(AutoUiScale::Pick(std::nullopt, choices, 1), 1);
    EXPECT_EQ(AutoUiScale::Pick(AutoUiScale::ScreenInfo{120.0, 4000, 3000}, choices, 0), 1);
    EXPECT_EQ(AutoUiScale::Pick(AutoUiScale::ScreenInfo{std::nullopt, 4000, 3000}, choices, 1), 1);
    EXPECT_EQ(AutoUiScale::Pick(AutoUiScale::ScreenInfo{120.0, 4000, 3000}, choices, 1), 1.5);
    EXPECT_EQ(AutoUiScale::Pick(AutoUiScale::ScreenInfo{120.0, 1600, 1000}, choices, 1), 1.25);
}

TEST(ScreenFit, AWindowAndItsFrameStayInsideTheWorkingArea) {
    struct Case {
        const char* what;
        QRect geometry;
        QSize minimum;
        QMargins frame;
        QRect fitted;
        QSize fittedMinimum;
    };
    const QRect area(0, 0, 1366, 768);  // a laptop screen without panels
    // QMargins takes left, top, right, bottom. The window itself is left 1366 − 1 − 1 = 1364 by
    // 768 − 19 − 5 = 744 pixels, with its top left corner at (1, 19).
    const QMargins openbox(1, 19, 1, 5);
    const Case cases[] = {
        {"fits as it is", {100, 100, 800, 500}, {400, 300}, openbox, {100, 100, 800, 500}, {400, 300}},
        // As tall as the area: the title bar and the bottom border need their room too.
        {"as tall as the area", {0, 0, 1366, 768}, {980, 620}, openbox, {1, 19, 1364, 744}, {980, 620}},
        {"minimum taller than the room", {0, 0, 1200, 900}, {900, 760}, openbox, {1, 19, 1200, 744}, {900, 744}},
        {"past the bottom edge", {300, 500, 600, 400}, {0, 0}, openbox, {300, 19 + 744 - 400, 600, 400}, {0, 0}},
        {"past the right edge", {1000, 50, 600, 400}, {0, 0}, openbox, {1366 - 1 - 600, 50, 600, 400}, {0, 0}},
        {"frame not known yet", {0, 0, 1366, 768}, {0, 0}, ScreenFit::kFrameAllowance, {4, 32, 1358, 732}, {0, 0}},
    };
    for (const Case& c : cases) {
        const ScreenFit::Placement p = ScreenFit::Fit(c.geometry, c.minimum, area, c.frame);
        EXPECT_EQ(p.Geometry, c.fitted) << c.what;
        EXPECT_EQ(p.Minimum, c.fittedMinimum) << c.what;
        // Fit works on the window without its frame, so the frame is added back before checking
        // that the whole stays inside the area.
        EXPECT_TRUE(area.contains(p.Geometry.marginsAdded(c.frame))) << c.what;
    }
    // A second screen to the right keeps its own origin.
    const ScreenFit::Placement right = ScreenFit::Fit({1400, 0, 1600, 1000}, {0, 0}, {1366, 0, 1600, 1000}, openbox);
    // The room starts at 1366 + 1 = 1367 and measures 1600 − 2 = 1598 by 1000 − 19 − 5 = 976.
    EXPECT_EQ(right.Geometry, QRect(1367, 19, 1598, 976));
}

// A saved position may lie slightly left of or above a screen, as -30 does, but not as far as -41.
// It must also keep some distance from the right and bottom edges: 1801 and 1001 are refused
// although both lie inside 1920 × 1080.
TEST(WindowGeometry, RestoreAndPersist) {
    const std::vector<WindowGeometry::Area> screens{{0, 0, 1920, 1080}};
    EXPECT_TRUE(WindowGeometry::IsOnScreen(-30, -15, screens));
    EXPECT_FALSE(WindowGeometry::IsOnScreen(-41, 0, screens));
    EXPECT_FALSE(WindowGeometry::IsOnScreen(1801, 0, screens));
    EXPECT_FALSE(WindowGeometry::IsOnScreen(0, 1001, screens));
    EXPECT_FALSE(WindowGeometry::IsOnScreen(0, 0, {}));

    AppSettings settings;
    // Both sizes are below the smallest that Restore gives back, so they are raised to 900 × 560.
    settings.Width = 500;
    settings.Height = 300;
    // Fractions are cut toward zero, not rounded: 100.9 gives 100 and -5.5 gives -5.
    settings.X = 100.9;
    settings.Y = -5.5;
    settings.Maximized = true;
    auto r = WindowGeometry::Restore(settings, screens);
    EXPECT_EQ(r.Width, 900);
    EXPECT_EQ(r.Height, 560);
    EXPECT_EQ(r.X, 100);
    EXPECT_EQ(r.Y, -5);
    EXPECT_TRUE(r.Maximized);
    // With X far off the only screen, Restore gives no X back, so the stale position is not used.
    settings.X = 5000;
    EXPECT_FALSE(WindowGeometry::Restore(settings, screens).X);

    // Resized in the normal state, then maximised: the normal geometry is what is kept.
    WindowGeometry geometry;
    geometry.OnGeometryChanged(true, 1000, 700, 20, 30);
    // The false marks a change outside the normal state. It must not overwrite the 1000 × 700 at
    // (20, 30) noted just before.
    geometry.OnGeometryChanged(false, 1920, 1080, 0, 0);
    AppSettings saved;
    geometry.Persist(saved, 1920, 1080, 0, 0, true);
    EXPECT_EQ(saved.Width, 1000);
    EXPECT_EQ(saved.Height, 700);
    EXPECT_EQ(saved.X, 20);
    EXPECT_EQ(saved.Y, 30);
    EXPECT_TRUE(saved.Maximized);
    // Maximised the whole session: the current size is kept.
    WindowGeometry never;
    AppSettings max;
    never.Persist(max, 1920, 1080, 0, 0, true);
    EXPECT_EQ(max.Width, 1920);
}

}  // namespace
}  // namespace halvora::app
