#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "frames/FitsImage.h"
#include "engine/stacking/StackExport.h"
#include "engine/stacking/StackPreview.h"

namespace stk = halvora::engine::stacking;
using halvora::engine::FitsImage;

namespace {

// A mono stack whose stored rows brighten from the first (bottom) row to the last (top) one.
FitsImage RampStack(int w, int h) {
    FitsImage image;
    image.Width = w;
    image.Height = h;
    image.Pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.Pixels[size_t(y) * w + x] = float(100 + 10 * y + 0.01 * x);
    return image;
}

TEST(StackExport, MonoStackComesOutTopDownWithBlanksAtSkyLevel) {
    const int w = 64, h = 65;
    FitsImage image = RampStack(w, h);
    for (int x = 0; x < w; ++x) image.Pixels[size_t(32) * w + x] = 420;  // the middle row: the sky level
    image.Pixels[size_t(32) * w + 7] = 0;                                // a blank pixel inside it
    const stk::StretchedImage out = stk::StackExport::Render(image, 0, 32);
    ASSERT_EQ(out.Channels, 1);
    ASSERT_EQ(out.Samples.size(), size_t(w) * h);
    // Output row 0 is the stack's last (brightest) row; levels never rise going down the picture.
    EXPECT_GT(out.Samples[0], out.Samples[size_t(h - 1) * w]);
    for (int y = 1; y < h; ++y) EXPECT_LE(out.Samples[size_t(y) * w], out.Samples[size_t(y - 1) * w]) << y;
    // The blank renders like its sky-level neighbours, and the caller's plane was filled in.
    EXPECT_EQ(image.Pixels[size_t(32) * w + 7], 420.0f);
    EXPECT_EQ(out.Samples[size_t(h - 1 - 32) * w + 7], out.Samples[size_t(h - 1 - 32) * w + 8]);
}

TEST(StackExport, SkyOfIsTheMedianOfUsableValues) {
    const std::vector<float> values{0, 5, NAN, 1, 3, 0, 7};
    EXPECT_EQ(stk::StackExport::SkyOf(values), 4.0);  // 1, 3, 5, 7: mean of the middle two
    EXPECT_EQ(stk::StackExport::SkyOf(std::vector<float>(10, 0.0f)), 0.0);
}

FitsImage ColourStack(int w, int h) {
    FitsImage image;
    image.Width = w;
    image.Height = h;
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0, 5);
    std::array<std::vector<float>, 3> planes;
    for (auto& p : planes) {
        p.resize(size_t(w) * h);
        for (size_t i = 0; i < p.size(); ++i) p[i] = float(1000 + (i % 97) + n(rng));
    }
    image.Planes = planes;
    image.Pixels = planes[1];
    return image;
}

TEST(StackExport, GainCardsThatAreNotPositiveNumbersCountAsOne) {
    FitsImage plain = ColourStack(48, 40);
    const stk::StretchedImage reference = stk::StackExport::Render(plain, 1, 24);
    for (const char* text : {"0", "abc", "-2"}) {
        FitsImage image = ColourStack(48, 40);
        image.Header.Set("HVGAINR", text);
        EXPECT_EQ(stk::StackExport::Render(image, 1, 24), reference) << text;
    }
    FitsImage boosted = ColourStack(48, 40);
    boosted.Header.Set("HVGAINR", "1,500.0");  // thousands separators are allowed
    EXPECT_NE(stk::StackExport::Render(boosted, 1, 24), reference);
}

TEST(StackExport, RefusesPlanesThatDoNotMatchTheSize) {
    FitsImage image = RampStack(16, 16);
    image.Pixels.resize(100);
    EXPECT_THROW(stk::StackExport::Render(image, 0, 8), halvora::engine::InvalidDataError);
}

TEST(StackPreview, BinningTurnsRowsTopDownAndFillsNaNWithSky) {
    const std::vector<float> plane{1, 2, NAN, 4, 5, 6};  // 3 wide, 2 rows
    const std::vector<double> sky{9};
    const stk::StackPreview::BinnedPlanes binned = stk::StackPreview::Bin({plane}, 3, 2, sky, 100);
    ASSERT_EQ(binned.Width, 3);
    ASSERT_EQ(binned.Height, 2);
    EXPECT_EQ(binned.Planes[0], (std::vector<float>{4, 5, 6, 1, 2, 9}));
    EXPECT_THROW(stk::StackPreview::Bin({plane}, 3, 2, std::vector<double>{}, 100), halvora::engine::ArgumentError);
}

// Any limit up to the largest int, and none at all, keeps a narrower picture whole; a limit
// below its width bins it by the factor that brings it under.
TEST(StackPreview, EveryWidthLimitGivesItsBinningFactor) {
    const std::vector<float> plane{1, 2, 3, 4, 5, 6, 7, 8};  // 4 wide, 2 rows
    const std::vector<double> sky{0};
    struct Case {
        int32_t Limit;
        int32_t Width, Height;
    };
    for (const Case c : {Case{std::numeric_limits<int32_t>::max(), 4, 2}, Case{std::numeric_limits<int32_t>::max() - 2, 4, 2},
                         Case{0, 4, 2}, Case{-1, 4, 2}, Case{4, 4, 2}, Case{3, 2, 1}, Case{2, 2, 1}, Case{1, 1, 0}}) {
        SCOPED_TRACE(c.Limit);
        const stk::StackPreview::BinnedPlanes binned = stk::StackPreview::Bin({plane}, 4, 2, sky, c.Limit);
        EXPECT_EQ(binned.Width, c.Width);
        EXPECT_EQ(binned.Height, c.Height);
    }
}

}  // namespace
