// The render loop on the real pipeline, the detail window, the comparison and the read-out.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

#include "EditorFixtures.h"
#include "shell/NightVision.h"

using namespace halvora::app;
using namespace halvora::app::testing;

namespace halvora::app {
// Puts a known render result in place for read-out tests.
struct EditorViewModelTestAccess {
    // Takes the preview by value and moves it into the view model, so the caller's copy stays
    // usable. It only replaces the stored result and starts no render; a render finishing later
    // may replace it again, so call this while the loop is idle.
    static void SetLastPreview(EditorViewModel& vm, halvora::engine::PreviewImage preview) {
        vm.lastPreview_ = std::move(preview);
    }
};
}  // namespace halvora::app

namespace {

// Holds every render at the gate until opened; counts the renders that reached it.
struct Latch {
    // Guards open and arrived, which the rendering thread and the test thread both touch.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
    // Counts the arrival before blocking, so a test can poll Arrived() to learn that a render is
    // held here. Once the latch is open, later calls are still counted but pass straight through.
    void Wait() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        // The predicate covers spurious wake-ups as well as a latch opened before this call; a
        // bare wait would hang in the second case.
        changed.wait(lock, [&] { return open; });
    }
    // There is no way to close the latch again, so each scenario needs a new one.
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int Arrived() {
        std::lock_guard lock(mutex);
        return arrived;
    }
};

}  // namespace

TEST(EditorRenderTest, TheFirstPreviewHasTheBinnedSizeAndHistograms) {
    EditorViewModel vm(SourceOf(3, true));
    ASSERT_TRUE(WaitForRender(vm));
    EXPECT_EQ(vm.Preview().Image().size(), QSize(64, 48));
    // Equal cache keys mean that both images share the same pixel data, which is stricter than
    // equal pixels.
    EXPECT_EQ(vm.ShownPreview().Image().cacheKey(), vm.Preview().Image().cacheKey());
    ASSERT_EQ(vm.Histogram().size(), 256);
    int total = 0;
    for (int c : vm.Histogram()) total += c;
    // The bins add up to 64 * 48 = 3072, so at this size each pixel is counted exactly once.
    EXPECT_EQ(total, 64 * 48);
    vm.SetCurveChannel(7);  // outside 0..3: no histogram
    EXPECT_TRUE(vm.Histogram().isEmpty());
}

TEST(EditorRenderTest, TenRequestsWhileRenderingMakeOneFurtherPass) {
    // The gate's lambda holds its own shared pointer, so the latch lives as long as any copy of
    // the gate does.
    auto latch = std::make_shared<Latch>();
    EditorViewModel vm(SourceOf(1, false));
    // The opening render must end before the gate is set and the passes are read, or it would be
    // counted too.
    ASSERT_TRUE(WaitForRender(vm));
    const int before = vm.PreviewPasses();
    vm.SetRenderGate([latch] { latch->Wait(); });
    vm.RequestRender();
    // Requests made before the render reaches the gate could merge into that same pass, so the
    // test waits until it is held there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch->Arrived() == 1; }, 5000));
    for (int i = 0; i < 10; ++i) vm.RequestRender();
    latch->Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Rendering(); }, 10000));
    // One pass is the held one, the other serves all ten requests together.
    EXPECT_EQ(vm.PreviewPasses() - before, 2);
    EXPECT_EQ(latch->Arrived(), 2);
}

// A slider moved while a preview of its old position renders stops that preview; the loop shows
// the newest look. Once the screen has waited too long for a picture, the running one finishes.
TEST(EditorRenderTest, ALookChangeStopsThePreviewOfTheLookBefore) {
    // One wait limit and the number of finished previews it should give for two look changes.
    struct Case {
        std::chrono::milliseconds LongestWait;
        int PassesShown;
    };
    // With ten minutes allowed, the held preview of 1.5 is given up and only that of 1.8 counts,
    // so one pass. With 0 ms the wait is already used up, so the held preview finishes as well,
    // giving two.
    for (const Case c : {Case{std::chrono::minutes(10), 1}, Case{std::chrono::milliseconds(0), 2}}) {
        SCOPED_TRACE(std::to_string(c.LongestWait.count()) + " ms");
        auto latch = std::make_shared<Latch>();
        EditorViewModel vm(SourceOf(3, true));
        ASSERT_TRUE(WaitForRender(vm));
        vm.SetLongestPreviewWait(c.LongestWait);
        const int before = vm.PreviewPasses();
        vm.SetRenderGate([latch] { latch->Wait(); });
        vm.SetSaturation(1.5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch->Arrived() == 1; }, 5000));
        vm.SetSaturation(1.8);  // while the preview of 1.5 is held
        latch->Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Rendering(); }, 10000));
        EXPECT_EQ(vm.PreviewPasses() - before, c.PassesShown);
        // Both renders reach the gate in either case; a stopped one shows up here but not in
        // PreviewPasses().
        EXPECT_EQ(latch->Arrived(), 2);
        // Stopping a preview is normal and must not surface as a render failure.
        EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
        vm.SetRenderGate({});
        // Renders the final look directly as a reference. The images are made separately, so this
        // compares pixels rather than cache keys.
        EXPECT_EQ(vm.Preview().Image(), EditorViewModel::ToBitmap(vm.Pipeline().RenderPreview()));
    }
}

TEST(EditorRenderTest, EveryRenderFailureIsReported) {
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    const QImage good = vm.Preview().Image();
    // The exception leaves the gate inside the render, and its text must appear after the fixed
    // prefix in the status.
    vm.SetRenderGate([] { throw std::runtime_error("The disk went away."); });
    vm.RequestRender();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Rendering(); }, 5000));
    EXPECT_EQ(vm.Status(), "Could not draw the picture: The disk went away.");
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_EQ(vm.Preview().Image().cacheKey(), good.cacheKey());  // the last good preview stays
    vm.SetRenderGate({});
    vm.RequestRender();  // the next request starts the loop again
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.Rendering() && vm.PreviewPasses() >= 2; }, 5000));
}

TEST(EditorRenderTest, DetailWindowRules) {
    EditorSource source = SourceOf(1, false, 64, 48);
    EditorViewModel vm(source);
    // 64 wide: no binning, so the detail needs a zoom above 1.6.
    vm.ViewChanged(0, 0, 20, 20, 1.5);
    EXPECT_FALSE(vm.NeedsCrop());
    vm.ViewChanged(0, 0, 20, 20, 2);
    EXPECT_TRUE(vm.NeedsCrop());
    // The window adds 15% of the view on each side, here 3 pixels, and is clipped to the picture:
    // -3 to 23 becomes 0 to 23.
    EXPECT_EQ(vm.CropWindow(), QRectF(0, 0, 23, 23));
    // The 16-pixel window of a view in the corner is moved back inside the picture, where the
    // pipeline renders it, so the detail lies over the pixels it shows.
    vm.ViewChanged(60, 44, 10, 10, 4);
    EXPECT_EQ(vm.CropWindow(), QRectF(48, 32, 16, 16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Crop().Image().isNull() && !vm.Rendering(); }, 10000));
    // CropWindow() is the area the current view asks for, while CropRect() is the area the
    // rendered detail covers. They agree once the render has arrived.
    EXPECT_EQ(vm.CropRect(), QRectF(48, 32, 16, 16));
    EXPECT_EQ(vm.Crop().Image().size(), QSize(16, 16));
    // Zooming out drops the detail at once, before any render.
    vm.ViewChanged(0, 0, 64, 48, 1);
    EXPECT_TRUE(vm.Crop().Image().isNull());
    EXPECT_TRUE(vm.CropRect().isEmpty());
    ASSERT_TRUE(WaitForRender(vm));
}

// A picture smaller than the 16-pixel window: the detail covers the whole picture and no more,
// so its pixels stay square and its last row shows.
TEST(EditorRenderTest, DetailOfATinyPictureCoversItExactly) {
    EditorViewModel vm(SourceOf(1, false, 19, 11));
    vm.ViewChanged(0, 0, 19, 11, 40);
    ASSERT_TRUE(vm.NeedsCrop());
    EXPECT_EQ(vm.CropWindow(), QRectF(0, 0, 19, 11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Crop().Image().isNull() && !vm.Rendering(); }, 10000));
    EXPECT_EQ(vm.CropRect(), QRectF(0, 0, 19, 11));
    EXPECT_EQ(vm.Crop().Image().size(), QSize(19, 11));
    ASSERT_TRUE(WaitForRender(vm));
}

TEST(EditorRenderTest, CropWindowOfALargePicture) {
    // The window arithmetic only reads the view and the picture size.
    EditorViewModel vm(SourceOf(1, false));
    // Only the reported size changes; the loaded layer stays small, so no large picture has to be
    // allocated.
    vm.SetImageWidth(8000);
    vm.SetImageHeight(6000);
    vm.ViewChanged(1000, 1000, 2400, 2000, 8);
    // The full margin would give 3120 by 2600, about 8.1 million pixels. The margin shrinks evenly
    // instead: 2449 * 2041 = 4,998,409, just under 5 million.
    EXPECT_EQ(vm.CropWindow(), QRectF(975, 979, 2449, 2041));
    vm.SetImageWidth(6000);
    vm.SetImageHeight(4000);
    vm.ViewChanged(0, 0, 800, 600, 8);
    // Here the full margin fits: 120 and 90 pixels are added at the right and bottom, while those
    // at the left and top fall outside the picture.
    EXPECT_EQ(vm.CropWindow(), QRectF(0, 0, 920, 690));
    vm.ViewChanged(0, 0, 3000, 2000, 8);
    EXPECT_FALSE(vm.NeedsCrop());  // 6 million visible pixels
    vm.ViewChanged(0, 0, 0, 0, 1);
    ASSERT_TRUE(WaitForRender(vm));
}

TEST(EditorRenderTest, ViewChangesRenderOnceAfterTheyRest) {
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    const int passes = vm.PreviewPasses();
    // A longer delay than the window's keeps the test sound on a busy machine.
    vm.SetViewDelayMs(1000);
    QElapsedTimer sinceLast;
    for (int i = 0; i < 5; ++i) {
        vm.ViewChanged(i, 0, 30, 30, 1);
        // Restarted on each pass, so it measures the time since the last view change, from which
        // the delay counts.
        sinceLast.start();
        QTest::qWait(20);
    }
    QTest::qWait(100);
    // On a stalled machine the delay may already have run out and a render would be correct, so
    // the check applies only while there is clearly time left.
    if (sinceLast.elapsed() < 900) {
        EXPECT_EQ(vm.PreviewPasses(), passes);  // not yet
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.PreviewPasses() == passes + 1 && !vm.Rendering(); }, 5000));
    // Leaves time for a surplus second pass to show up.
    QTest::qWait(200);
    EXPECT_EQ(vm.PreviewPasses(), passes + 1);
}

TEST(EditorRenderTest, HistogramsSampleEveryNthPixel) {
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 4; ++i) bgra.insert(bgra.end(), {5, 64, 128, 255});
    const auto bins = EditorViewModel::HistogramsOf(bgra);
    // The bytes are in blue, green, red, alpha order, while the histograms are ordered brightness,
    // red, green, blue.
    EXPECT_EQ(bins[1][128], 4);
    EXPECT_EQ(bins[2][64], 4);
    EXPECT_EQ(bins[3][5], 4);
    // 0.2126·128 + 0.7152·64 + 0.0722·5 = 73.3…
    EXPECT_EQ(bins[0][73], 4);
    std::vector<uint8_t> big(size_t(800'001) * 4, 0);
    // Reads pixels 0, 2, 4 up to 800,000, which makes 400,001 samples; the bins hold samples, not
    // the pixel total.
    EXPECT_EQ(EditorViewModel::HistogramsOf(big)[0][0], 400'001);  // step 2
}

TEST(EditorRenderTest, LinearFormatTable) {
    // Larger peaks get fewer decimals. The width is one more than the longest text: 300.00 has six
    // characters and gives 7, 65535 has five and gives 6. A peak of zero or NaN falls back to four
    // decimals.
    struct Case {
        double Peak;
        const char* Format;
        int Width;
    };
    for (const Case c : {Case{std::nan(""), "0.0000", 7}, Case{0, "0.0000", 7}, Case{1, "0.0000", 7},
                         Case{9.9, "0.0000", 7}, Case{10, "0.000", 7}, Case{300, "0.00", 7}, Case{65535, "0", 6},
                         Case{100000, "0", 7}}) {
        const auto f = EditorViewModel::LinearFormat(c.Peak);
        EXPECT_EQ(f.Format, c.Format) << c.Peak;
        EXPECT_EQ(f.Width, c.Width) << c.Peak;
    }
}

TEST(EditorRenderTest, TheWorkedReadOut) {
    EditorViewModel vm(SourceOf(3, false));
    ASSERT_TRUE(WaitForRender(vm));
    // Written after the first render, which levels the sky's colour in place once.
    const auto& planes = vm.Pipeline().SkyLayer()->Planes();
    // The layer's planes store the bottom row first, so row 45 from the top is stored row 2,
    // giving index 2 * 64 + 23 = 151.
    const size_t stored = size_t(48 - 1 - 45) * 64 + 23;  // row 45 from the top, column 23
    (*planes[0])[stored] = 0.01234f;
    (*planes[1])[stored] = 0.5f;
    (*planes[2])[stored] = 0.000004f;
    halvora::engine::PreviewImage shown;
    shown.Width = 64;
    shown.Height = 48;
    shown.Bgra.assign(64 * 48 * 4, 0);
    // The preview stores the top row first with four bytes per pixel, so the same point needs a
    // different index than in the planes.
    const size_t i = (45 * 64 + 23) * 4;
    shown.Bgra[i] = 5;
    shown.Bgra[i + 1] = 64;
    shown.Bgra[i + 2] = 128;
    EditorViewModelTestAccess::SetLastPreview(vm, shown);
    // The fractions are dropped, so this points at column 23, row 45.
    vm.PointerOver(std::optional<QPointF>(QPointF(23.7, 45.2)));
    const QString dot = QStringLiteral("   \u00B7   ");
    // Shown values are the bytes divided by 255, so 128 gives 0.502, with the byte itself padded
    // to three places. Linear values are padded to seven, and 0.000004 reads as 0.0000 instead of
    // using an exponent.
    const QString expected = QStringLiteral("X 23  Y 45") + dot + "shown  R 0.502 (128)  G 0.251 ( 64)  B 0.020 (  5)" +
                             dot + "linear  R  0.0123  G  0.5000  B  0.0000";
    EXPECT_EQ(vm.PixelInfo().toStdString(), expected.toStdString());
    EXPECT_TRUE(vm.ShowPixelInfo());
    vm.SetPresenting(true);
    EXPECT_FALSE(vm.ShowPixelInfo());
    vm.PointerOver(std::optional<QPointF>());
    EXPECT_TRUE(vm.PixelInfo().isEmpty());
}

TEST(EditorRenderTest, GreyPicturesWithStarsReadOneValuePerLayer) {
    EditorViewModel vm(SourceOf(1, true));
    ASSERT_TRUE(WaitForRender(vm));
    vm.PointerOver(std::optional<QPointF>(QPointF(3, 4)));
    const QStringList parts = vm.PixelInfo().split(QStringLiteral("   \u00B7   "));
    // The parts are the position, the shown value, the picture's linear value and the stars'
    // linear value.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_TRUE(parts[1].startsWith("shown  0.")) << parts[1].toStdString();
    EXPECT_TRUE(parts[2].startsWith("linear picture  ")) << parts[2].toStdString();
    EXPECT_TRUE(parts[3].startsWith("linear stars  ")) << parts[3].toStdString();
    vm.SetShowStars(false);  // the read-out follows the next preview
    ASSERT_TRUE(WaitForRender(vm));
    // The pointer has not moved again; the new preview alone refreshes the text and drops the
    // stars' part.
    EXPECT_EQ(vm.PixelInfo().split(QStringLiteral("   \u00B7   ")).size(), 3);
}

TEST(EditorRenderTest, ComparingShowsTheOpeningPicture) {
    EditorViewModel vm(SourceOf(3, true));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetBrightness(0.4);
    ASSERT_TRUE(WaitForRender(vm));
    const QImage edited = vm.Preview().Image();
    EXPECT_TRUE(vm.CanCompare());
    // Connected before the switch so that no signal is missed.
    QSignalSpy shown(&vm, &EditorViewModel::ShownPreviewChanged);
    vm.SetComparingOriginal(true);
    // The opening picture may still have to be rendered, so the test waits for a different image
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.ShownPreview().Image().cacheKey() != edited.cacheKey(); }, 10000));
    EXPECT_GE(shown.count(), 1);
    EXPECT_TRUE(vm.ShownCrop().Image().isNull());
    const QImage withStars = vm.ShownPreview().Image();
    // Hiding the stars renders the opening picture again without them.
    vm.SetShowStars(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.ShownPreview().Image().cacheKey() != withStars.cacheKey(); }, 10000));
    vm.SetComparingOriginal(false);
    // Leaving the comparison shows the edited preview again immediately, without waiting for a
    // render.
    EXPECT_EQ(vm.ShownPreview().Image().cacheKey(), vm.Preview().Image().cacheKey());
    ASSERT_TRUE(WaitForRender(vm));
}

TEST(EditorRenderTest, NoComparisonAfterTheSizeChanged) {
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    // Replaces the picture with a 40 by 30 cut of itself and passes no star layer, so its size no
    // longer matches the opening picture.
    vm.SetLayers(vm.Pipeline().SkyLayer()->Crop(40, 30, EditorViewModel::kPreviewLimit, 32, 24, 0), nullptr, false,
                 QString());
    EXPECT_EQ(vm.ImageWidth(), 40);
    EXPECT_FALSE(vm.CanCompare());
    vm.SetComparingOriginal(true);
    // The request is refused, not merely left without a picture to show.
    EXPECT_FALSE(vm.ComparingOriginal());
    ASSERT_TRUE(WaitForRender(vm));
}

TEST(EditorRenderTest, NightVisionMapsTheBitmapNotTheHistogram) {
    halvora::engine::PreviewImage preview;
    preview.Width = 2;
    preview.Height = 1;
    preview.Bgra = {10, 200, 30, 255, 0, 0, 250, 255};
    const QImage day = EditorViewModel::ToBitmap(preview);
    EXPECT_EQ(day.pixel(0, 0), qRgb(30, 200, 10));
    // This switch is shared by the whole process and is read when the bitmap is made. It goes off
    // again before the checks so that later tests get normal colours.
    NightVision::SetEnabled(true);
    const QImage night = EditorViewModel::ToBitmap(preview);
    NightVision::SetEnabled(false);
    EXPECT_EQ(qGreen(night.pixel(0, 0)), 0);
    EXPECT_EQ(qBlue(night.pixel(0, 0)), 0);
    // The red level comes from the pixel's brightness: (6.378 + 143.04 + 0.722) / 255 is about
    // 0.589.
    EXPECT_EQ(qRed(night.pixel(0, 0)), NightVision::RedLevel((0.2126 * 30 + 0.7152 * 200 + 0.0722 * 10) / 255));
}

TEST(EditorRenderTest, LooksChangeWhileRendersRun) {
    EditorViewModel vm(SourceOf(3, true));
    for (int i = 0; i < 40; ++i) {
        vm.SetBrightness(0.1 + 0.005 * i);
        // Rounds 0, 14 and 28 select layer 0, rounds 7, 21 and 35 select layer 1, so the selection
        // also changes between look changes.
        if (i % 7 == 0) vm.SelectLayer(i % 2);
        vm.SetSaturation(1 + 0.01 * i);
        // Handles pending events without waiting for a render to end, so the next changes can land
        // while one is running.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitForRender(vm));
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    // After the last render the pipeline must hold the same look as the view model, with no older
    // value left behind.
    EXPECT_DOUBLE_EQ(vm.Pipeline().SkyLayerLook().Saturation, vm.CurrentLooks()[0].Saturation);
}
