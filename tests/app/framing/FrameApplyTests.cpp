/*
 * Checks how a frame is combined with 16-bit picture samples. RenderOverlay draws the frame as an
 * 8-bit image with alpha, and Apply lays that over the picture band by band and returns three
 * channels. Several tests render the overlay separately at full size and work out from it what
 * Apply must have produced at chosen pixels. The rest cover preview scaling, progress reports,
 * cancelling and the seams between bands.
 */
#include "FramingFixtures.h"

#include "core/Error.h"

#include <gtest/gtest.h>

using namespace orvella::framing;
using halvora::engine::stacking::StretchedImage;

namespace {

// The step 7919 is odd, so no value recurs within 65536 consecutive samples and a misplaced pixel
// is very likely to show.
StretchedImage Ramp(int w, int h, int channels)
{
    std::vector<uint16_t> samples(static_cast<std::size_t>(w) * h * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 7919) % 65536);
    return StretchedImage(std::move(samples), w, h, channels);
}

FrameLook Look(FrameStyle style, double border = 1, QString title = {})
{
    return orvella::framing::fixtures::DefaultLook(style, std::move(title), border);
}

} // namespace

TEST(FrameApply, OverlayPreviewSize)
{
    const auto overlay = PictureFrame::RenderOverlay(Look(FrameStyle::Gallery), 6000, 4000, 1200);
    EXPECT_EQ(overlay.Pixels.size(), QSize(1200, 862)); // 6840 × 4912 scaled
    // The margins stay in full-size picture pixels although the image is scaled: 420 + 6000 + 420
    // = 6840 and 420 + 4000 + 492 = 4912. The height becomes 4912 × 1200 / 6840 = 861.75, rounded
    // to 862.
    EXPECT_EQ(overlay.Margins, (FrameMargins{420, 420, 420, 492}));
    EXPECT_EQ(qAlpha(overlay.Pixels.pixel(600, 431)), 0);
    EXPECT_EQ(qAlpha(overlay.Pixels.pixel(10, 431)), 255);
    // Never enlarged.
    EXPECT_EQ(PictureFrame::RenderOverlay(Look(FrameStyle::Gallery), 60, 40, 1200).Pixels.size(), QSize(68, 49));
}

TEST(FrameApply, NoOpLookKeepsThePictureInBandsWithProgress)
{
    const StretchedImage picture = Ramp(300, 1100, 3);
    std::vector<double> reports;
    // An Overlay frame with border 0 and no title adds no margin and paints nothing, so the
    // samples must pass through unchanged.
    const auto framed = PictureFrame::Apply(picture, Look(FrameStyle::Overlay, 0), [&](double p) { reports.push_back(p); }, {});
    EXPECT_EQ(framed, picture);
    ASSERT_EQ(reports.size(), 3u);
    // Bands are 512 rows high and each reports the share of rows done: 512, 1024, then the
    // remaining 76 rows to reach 1100.
    EXPECT_DOUBLE_EQ(reports[0], 512.0 / 1100);
    EXPECT_DOUBLE_EQ(reports[1], 1024.0 / 1100);
    EXPECT_EQ(reports[2], 1.0);
}

TEST(FrameApply, GreyPictureFillsAllThreeChannels)
{
    const StretchedImage grey = Ramp(40, 30, 1);
    // An empty progress function and a default stop token are both accepted.
    const auto framed = PictureFrame::Apply(grey, Look(FrameStyle::Overlay, 0), {}, {});
    ASSERT_EQ(framed.Channels, 3);
    for (int i = 0; i < 40 * 30; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(framed.Samples[i * 3 + c], grey.Samples[i]);
}

TEST(FrameApply, FrameAroundAndPictureInside)
{
    const StretchedImage picture = Ramp(300, 200, 3);
    const FrameLook look = Look(FrameStyle::Gallery);
    const auto framed = PictureFrame::Apply(picture, look, {}, {});
    // For a width of 300 the sides are 21 and the bottom 25, giving 21 + 300 + 21 and 21 + 200 +
    // 25.
    ASSERT_EQ(framed.Width, 342);
    ASSERT_EQ(framed.Height, 246);
    // The size limit lies far above the framed width, so the overlay is not scaled and shares its
    // coordinates with the result.
    const auto overlay = PictureFrame::RenderOverlay(look, 300, 200, 100000);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 240}, std::pair{330, 100}}) {
        const QRgb o = overlay.Pixels.pixel(x, y);
        const std::size_t at = (static_cast<std::size_t>(y) * 342 + x) * 3;
        // Multiplying by 257 widens 8 bits to 16 without a gap at the top: 255 × 257 = 65535.
        EXPECT_EQ(framed.Samples[at], qRed(o) * 257) << x << "," << y;
        EXPECT_EQ(framed.Samples[at + 2], qBlue(o) * 257) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{21, 21}, std::pair{170, 120}, std::pair{320, 220}}) {
        const std::size_t at = (static_cast<std::size_t>(y) * 342 + x) * 3;
        // Taking off the margin of 21 leads back to the source. The probes include both extremes:
        // (21, 21) is its first pixel and (320, 220) its last, (299, 199).
        const std::size_t from = (static_cast<std::size_t>(y - 21) * 300 + (x - 21)) * 3;
        EXPECT_EQ(framed.Samples[at + 1], picture.Samples[from + 1]) << x << "," << y;
    }
}

TEST(FrameApply, TranslucentOverlayIsLaidOverThePicture)
{
    const StretchedImage picture = Ramp(300, 200, 3);
    const FrameLook look = Look(FrameStyle::Overlay, 0, "M 51");
    const auto framed = PictureFrame::Apply(picture, look, {}, {});
    const auto overlay = PictureFrame::RenderOverlay(look, 300, 200, 100000);
    int checked = 0;
    for (int y = 0; y < 200; ++y) {
        const QRgb o = overlay.Pixels.pixel(5, y); // left of the text: only the band
        const unsigned A = qAlpha(o);
        // Rows that are fully clear or fully opaque say nothing about blending.
        if (A == 0 || A == 255) continue;
        const std::size_t at = (static_cast<std::size_t>(y) * 300 + 5) * 3;
        // The overlay's red already includes its alpha, so only the picture is weighted, in
        // whole-number arithmetic. With A = 51, red 10 and sample 50000: 50000 × 204 / 255 =
        // 40000, plus 2570, gives 42570.
        const unsigned expected = std::min(65535u, picture.Samples[at] * (255 - A) / 255 + qRed(o) * 257u);
        EXPECT_EQ(framed.Samples[at], expected) << y;
        ++checked;
    }
    // Without this the test would pass even if the loop had skipped all its rows.
    EXPECT_GT(checked, 10);
}

TEST(FrameApply, StopsWhenCancelled)
{
    std::stop_source source;
    // The stop is requested before Apply begins, so the outcome does not depend on timing.
    source.request_stop();
    EXPECT_THROW(PictureFrame::Apply(Ramp(10, 10, 3), Look(FrameStyle::Gallery), {}, source.get_token()),
                 halvora::engine::CancelledError);
}

TEST(FrameApply, ShadowCrossesBandsSeamlessly)
{
    // 300 × 1000 in a light mat: 70 at the sides, 1152 rows in three bands.
    FrameLook look = Look(FrameStyle::Gallery);
    look.FrameHex = "F3EEE2";
    const auto framed = PictureFrame::Apply(Ramp(300, 1000, 3), look, {}, {});
    ASSERT_EQ(framed.Height, 1152);
    const auto whole = PictureFrame::RenderOverlay(look, 300, 1000, 100000);
    // Rows 500 to 529 span the seam at 512, and columns 40 to 69 are the part of the mat next to
    // the picture, where the shadow falls.
    for (int y = 500; y < 530; ++y)
        for (int x = 40; x < 70; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * framed.Width + x) * 3;
            // One 8-bit level, 257, is allowed between drawing in bands and drawing in one go.
            ASSERT_NEAR(framed.Samples[at], qRed(whole.Pixels.pixel(x, y)) * 257, 257) << x << "," << y;
        }
    // The shade beside the picture really is there.
    EXPECT_LT(framed.Samples[(static_cast<std::size_t>(515) * framed.Width + 66) * 3],
              framed.Samples[(static_cast<std::size_t>(515) * framed.Width + 5) * 3] - 257 * 5);
}
