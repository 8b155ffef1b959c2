// The stretched histogram counted per distinct value equals the count over every sample, for
// whole-number frames of several curves; frames with fractions or negative values are counted
// sample by sample.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "frames/HistogramLevels.h"

namespace halvora::engine {
namespace {

// Makes a noisy sky around 1200 with about one pixel in 200 brightened as a star. The fixed seed
// repeats the same frame on each call. Clamping to 0..65535 comes before the offset, so an offset
// of -2000 really does leave negative values: a sky pixel of 1200 becomes -800.
std::vector<float> Frame(int width, int height, bool whole, float offset) {
    std::mt19937 random(7);
    std::normal_distribution<float> sky(1200.0f, 90.0f);
    std::uniform_real_distribution<float> star(0.0f, 1.0f);
    std::vector<float> pixels(size_t(width) * size_t(height));
    for (float& p : pixels) {
        float v = sky(random) + (star(random) > 0.995f ? 40000.0f * star(random) : 0.0f);
        v = std::min(std::max(v, 0.0f), 65535.0f);
        p = (whole ? std::round(v) : v + 0.25f) + offset;
    }
    return pixels;
}

// Compares exactly, marks included, since both ways of counting must agree and not merely come
// close.
void ExpectSame(const HistogramData& a, const HistogramData& b) {
    EXPECT_EQ(a.Counts, b.Counts);
    EXPECT_EQ(a.LinearCounts, b.LinearCounts);
    EXPECT_EQ(a.BlackMark, b.BlackMark);
    EXPECT_EQ(a.MidMark, b.MidMark);
    EXPECT_EQ(a.WhiteMark, b.WhiteMark);
    EXPECT_EQ(a.MedianMark, b.MedianMark);
    EXPECT_EQ(a.Low, b.Low);
    EXPECT_EQ(a.High, b.High);
}

TEST(HistogramLevels, WholeNumberFramesCountTheSameByValue) {
    const int width = 300, height = 200;
    const std::vector<float> pixels = Frame(width, height, true, 0);
    const HistogramSource source = HistogramSource::From(pixels, width, height);
    const HistogramLevels levels = HistogramLevels::Of(source);
    // A filled Values list shows that counting by value is in use; the next test expects it empty.
    // There must be fewer values than samples, and their counts must add up to the number of
    // samples, so none is lost or counted twice.
    ASSERT_FALSE(levels.Values.empty());
    EXPECT_LT(levels.Values.size(), source.Samples.size());
    int64_t total = 0;
    for (int32_t c : levels.Counts) total += c;
    EXPECT_EQ(total, int64_t(source.Samples.size()));
    struct Case {
        double Target, Clip, White;
        bool Hyperbolic;
    };
    for (const Case& c : {Case{0.1, -2.8, 1, false}, Case{0.25, -1, 0.5, false}, Case{0.05, 0.5, 0.2, false},
                          Case{0.2, -2.8, 1, true}}) {
        // Both sides get the same curve, so a difference can only come from the counting.
        const Stretch::Curve curve = Stretch::Build(pixels, width, height, 3, c.Hyperbolic, c.Target, c.Clip, c.White);
        SCOPED_TRACE(c.Target);
        ExpectSame(HistogramLevels::With(source, levels, curve, 65535), HistogramSource::With(source, &curve, 65535));
    }
}

TEST(HistogramLevels, FractionsAndNegativeValuesAreCountedSampleBySample) {
    const int width = 120, height = 80;
    // The first frame has fractions; the second is whole but mostly below zero. Either is enough
    // to leave Values empty, and With must then still give the full result from the source.
    for (const auto& pixels : {Frame(width, height, false, 0), Frame(width, height, true, -2000)}) {
        const HistogramSource source = HistogramSource::From(pixels, width, height);
        const HistogramLevels levels = HistogramLevels::Of(source);
        EXPECT_TRUE(levels.Values.empty());
        const Stretch::Curve curve = Stretch::Build(pixels, width, height, 3, false, 0.1, -2.8, 1);
        ExpectSame(HistogramLevels::With(source, levels, curve, 65535), HistogramSource::With(source, &curve, 65535));
    }
}

}  // namespace
}  // namespace halvora::engine
