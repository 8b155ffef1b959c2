// The display curve's statistics found by selection instead of sorting: the same values, bit for
// bit, as a full sort gives, also when the scratch arrays they are found in come back full of
// garbage. The oracles below sort the whole sample, as the curve was first fitted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "frames/ColourRender.h"
#include "frames/RankSelect.h"
#include "frames/ScratchBuffers.h"
#include "frames/Stretch.h"
#include "support/SortedStatistics.h"

using halvora::engine::ColourRender;
using halvora::engine::KeysAtRanks;
using halvora::engine::ScratchBuffers;
using halvora::engine::Stretch;

namespace {

// NaN fails both < and >, so the search for the largest value below passes over it without a test
// of its own.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The statistics from a fully sorted sample of doubles divided by the largest finite value.
Stretch::Statistics SortedMeasure(std::span<const float> pixels, int32_t width, int32_t height, int32_t step) {
    // A step below one counts as one here. SortedCurve does no such clamping and divides by its
    // step, so its callers must pass one or more.
    std::vector<double> sample = Stretch::Sample(pixels, width, height, std::max(step, 1));
    // Covers only pixels that both the span and the stated size hold: a span cut short ends the
    // search early, and a negative width or height counts as zero.
    const size_t n = std::min(pixels.size(), size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    // Starting from zero, this ends as the largest finite positive value, or stays zero when there
    // is none. Infinity fails the first comparison below.
    float top = 0;
    for (size_t i = 0; i < n; ++i)
        if (pixels[i] < kInf && pixels[i] > top) top = pixels[i];
    return orvella::test::StatisticsBySorting(std::move(sample), top);
}

// The automatic curve with its sky and noise read from a sorted sample.
Stretch::Curve SortedCurve(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                           int32_t step, std::span<const double> gains, std::span<const double> skies, int preset) {
    // A preset outside 0 to 2 takes the nearest end: 7 reads entry 2, and -1 reads entry 0.
    const auto& p = ColourRender::Presets()[size_t(std::clamp(preset, 0, 2))];
    // Rounds up, so a last partial step still gives a sample: width 301 at step 3 gives 303 / 3 =
    // 101 columns, the last one at column 300.
    const int32_t sw = (width + step - 1) / step, sh = (height + step - 1) / step;
    std::vector<float> sample;
    // A plane without a gain or sky of its own is neither scaled nor shifted.
    const auto gain = [&](size_t c) { return float(c < gains.size() ? gains[c] : 1.0); };
    const auto sky = [&](size_t c) { return float(c < skies.size() ? skies[c] : 0.0); };
    // With three skies the middle one is added back to each colour, which brings the balanced
    // planes to one common level. With fewer, the first sky is taken, or zero.
    const float pedestal = float(skies.size() >= 3 ? skies[1] : (skies.empty() ? 0.0 : skies[0]));
    for (int32_t r = 0; r < sh; ++r)
        for (int32_t q = 0; q < sw; ++q) {
            // Grid cell (r, q) lies step pixels apart in both directions: width 801, step 3, r = 1
            // and q = 2 give 2403 + 6 = 2409.
            const size_t i = size_t(r) * size_t(step) * size_t(width) + size_t(q) * size_t(step);
            // Exactly three planes are balanced and mixed. One or two planes are read from plane 0
            // alone, without gain or sky.
            if (planes.size() == 3) {
                const float R = (planes[0][i] - sky(0)) * gain(0) + pedestal,
                            G = (planes[1][i] - sky(1)) * gain(1) + pedestal,
                            B = (planes[2][i] - sky(2)) * gain(2) + pedestal;
                // Green counts twice. The sum stays in float and in this order, because the curves
                // are compared for equality and another order could round differently.
                sample.push_back((R + 2 * G + B) / 4);
            } else {
                sample.push_back(planes[0][i]);
            }
        }
    // The sample is measured again on the next line, so it must not be moved away here.
    const auto [level, noise] = orvella::test::SkyLevelAndNoiseBySorting(sample);
    // The sample is already thinned, so it is measured as a picture of sw by sh at step 1; the
    // caller's step would thin it twice.
    return Stretch::Fit(SortedMeasure(sample, sw, sh, 1), false, p.TargetBackground, p.ShadowClip, 1, level, noise, 1);
}

enum class Kind { Sky, Integers, Falling, Constant, Awkward };

// A sky with stars; whole numbers (many ties, as in raw counts); one value over the first 70 % of
// the pixels and smaller whole numbers falling in runs after it (the darkest values last, behind
// more ties than the darkest 40 % hold); one value throughout; or a sky strewn with NaN,
// infinities, zeros and negative values.
std::vector<float> Plane(size_t n, Kind kind, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> sky(800, 25);
    std::vector<float> p(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
            // Pixels 0, 997, 1994 and so on become stars, 73 of them in a plane of 300 by 240.
            case Kind::Sky: p[i] = sky(random) + (i % 997 == 0 ? 30000.0f : 0.0f); break;
            case Kind::Integers: p[i] = std::round(sky(random) / 10); break;
            // With n = 72000 the first 50400 pixels are 120 and the rest fall from 99 to 85, as
            // 21599 * 50 / 72000 is 14 in whole numbers. The smaller values are 30 % of the plane,
            // so a rank at 40 % lands among the ties at 120.
            case Kind::Falling: p[i] = i < n * 7 / 10 ? 120.0f : float(99 - int64_t((i - n * 7 / 10) * 50 / n)); break;
            case Kind::Constant: p[i] = 3.5f; break;
            case Kind::Awkward: {
                const float values[] = {kNan, kInf, -kInf, 0.0f, -40.0f};
                // About one pixel in six becomes one of the five special values, and the second
                // draw picks which.
                p[i] = random() % 6 == 0 ? values[random() % 5] : sky(random);
                break;
            }
        }
    }
    return p;
}

// Leaves garbage-filled arrays of the given lengths where the next rents find them.
void GarbageFor(std::initializer_list<size_t> lengths) {
    // Emptied first, so that the arrays waiting for the next rents are the garbage ones and not
    // leftovers of an earlier case.
    ScratchBuffers::Clear();
    std::mt19937 random(11);
    // Several arrays of each length are left, since one measurement may rent the same length more
    // than once.
    for (int copies = 0; copies < 3; ++copies)
        for (size_t length : lengths) {
            std::vector<float> junk(length);
            // A third of the junk is NaN and the rest whole numbers from -50000 to 49999, so a
            // value read before it is written is likely to change the result.
            for (float& v : junk) v = random() % 3 == 0 ? kNan : float(random() % 100000) - 50000.0f;
            ScratchBuffers::Return(std::move(junk));
        }
}

TEST(CurveSelection, KeysAtRanksAreThoseOfTheSortedKeys) {
    std::mt19937_64 random(3);
    struct Row {
        size_t count;
        uint64_t spread;  // keys below this; small spreads share one bucket, large ones many
    };
    for (const Row row : {Row{1, 10}, Row{1000, 3}, Row{5000, uint64_t(1) << 40}, Row{20000, ~uint64_t(0)},
                          Row{777, uint64_t(1) << 50}}) {
        std::vector<uint64_t> keys(row.count);
        for (uint64_t& k : keys) k = random() % row.spread;
        std::vector<uint64_t> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        const size_t last = row.count - 1;
        // Ranks come unsorted and with last / 2 twice, so the answers must follow the caller's
        // order. For 1000 keys they are 499, 0, 999, 333 and 499; for a single key all are 0.
        const std::vector<size_t> ranks = {last / 2, 0, last, last / 3, last / 2};
        const std::vector<uint64_t> found = KeysAtRanks<uint64_t>(row.count, ranks, [&](size_t i) { return keys[i]; });
        for (size_t r = 0; r < ranks.size(); ++r) EXPECT_EQ(found[r], sorted[ranks[r]]) << row.count << " " << ranks[r];
        const uint32_t small[] = {7, 7, 3};
        // Sorted, the three keys are 3, 7, 7, so rank 1 falls on a tie and gives 7.
        const size_t middle[] = {1};
        EXPECT_EQ((KeysAtRanks<uint32_t>(3, middle, [&](size_t i) { return small[i]; })[0]), 7u);
    }
    // Valid ranks for three keys are 0 to 2; a rank equal to the count must throw.
    const size_t beyond[] = {3};
    EXPECT_THROW(KeysAtRanks<uint32_t>(3, beyond, [](size_t) { return 1u; }), std::exception);
}

struct MeasureCase {
    int32_t width, height, step;
    Kind kind;
    size_t shortBy;  // pixels missing from the end of the span
};

TEST(CurveSelection, StatisticsEqualThoseOfASortedSample) {
    // The shortened spans keep 52000 of 72000 pixels and 1 of 2000. The small pictures give
    // samples of 1, 15, 16 and 17 values.
    const MeasureCase cases[] = {
        {300, 240, 1, Kind::Sky, 0},      {301, 203, 3, Kind::Sky, 0},       {400, 300, 1, Kind::Integers, 0},
        {257, 255, 2, Kind::Awkward, 0},  {300, 240, 1, Kind::Awkward, 0},   {64, 64, 7, Kind::Constant, 0},
        {4, 4, 1, Kind::Sky, 0},          {15, 1, 1, Kind::Integers, 0},     {17, 1, 1, Kind::Sky, 0},
        {300, 240, 1, Kind::Falling, 0},  {99, 97, 2, Kind::Falling, 0},
        {1, 1, 1, Kind::Sky, 0},          {300, 240, 2, Kind::Sky, 20000},   {50, 40, 1, Kind::Awkward, 1999},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " step " << c.step << " kind "
                                          << int(c.kind) << " short " << c.shortBy);
        const std::vector<float> plane = Plane(size_t(c.width) * size_t(c.height), c.kind, 5);
        const std::span<const float> pixels(plane.data(), plane.size() - c.shortBy);
        const Stretch::Statistics expected = SortedMeasure(pixels, c.width, c.height, c.step);
        // Junk is left in the length of the whole picture and in that of the thinned sample: 64 by
        // 64 at step 7 thins to 10 by 10, so 4096 and 100.
        GarbageFor({size_t(c.width) * size_t(c.height), size_t((c.width + c.step - 1) / c.step) *
                                                             size_t((c.height + c.step - 1) / c.step)});
        EXPECT_EQ(Stretch::Measure(pixels, c.width, c.height, c.step), expected);
        EXPECT_EQ(Stretch::Measure(pixels, c.width, c.height, c.step), expected);  // over its own leftovers
    }
    // Nothing positive: no statistics beyond a zero maximum, as before.
    const std::vector<float> dark = {0, -1, kNan, -kInf, kInf, 0};
    // Infinity is the one value above zero here and does not count as a maximum, so the divisor is
    // zero on both sides.
    EXPECT_EQ(Stretch::Measure(dark, 3, 2, 1), SortedMeasure(dark, 3, 2, 1));
    EXPECT_EQ(Stretch::Measure(dark, 3, 2, 1).DataMax, 0);
}

struct CurveCase {
    int32_t width, height, step, planes;
    Kind kind;
};

TEST(CurveSelection, AutomaticCurvesEqualThoseOfASortedSample) {
    // The case with two planes takes the path that reads plane 0 alone, although gains and skies
    // are passed.
    const CurveCase cases[] = {
        {800, 600, 3, 1, Kind::Sky},      {801, 599, 3, 3, Kind::Sky},      {300, 240, 1, 1, Kind::Integers},
        {300, 240, 1, 3, Kind::Awkward},  {120, 90, 3, 1, Kind::Awkward},   {24, 24, 3, 1, Kind::Sky},
        {25, 25, 3, 3, Kind::Sky},        {40, 40, 5, 1, Kind::Constant},   {300, 240, 2, 2, Kind::Sky},
        {300, 240, 1, 1, Kind::Falling},  {301, 240, 3, 3, Kind::Falling},
    };
    const std::vector<double> gains = {1.3, 1.0, 0.8}, skies = {780, 800, 820};
    for (const CurveCase& c : cases) {
        const size_t n = size_t(c.width) * size_t(c.height);
        std::vector<std::vector<float>> planes;
        // Each plane has its own seed, so swapping two planes would change the mixed sample.
        for (int32_t p = 0; p < c.planes; ++p) planes.push_back(Plane(n, c.kind, 7 + unsigned(p)));
        const std::vector<std::span<const float>> spans(planes.begin(), planes.end());
        const size_t sample = size_t((c.width + c.step - 1) / c.step) * size_t((c.height + c.step - 1) / c.step);
        for (int preset = 0; preset < 3; ++preset) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " step " << c.step << " planes "
                                              << c.planes << " kind " << int(c.kind) << " preset " << preset);
            const Stretch::Curve expected = SortedCurve(spans, c.width, c.height, c.step, gains, skies, preset);
            // Naming the sample length twice leaves six junk arrays of it, next to three as long
            // as a plane.
            GarbageFor({sample, sample, n});
            EXPECT_EQ(ColourRender::Curve(spans, c.width, c.height, c.step, gains, skies, preset), expected);
            EXPECT_EQ(ColourRender::Curve(spans, c.width, c.height, c.step, gains, skies, preset), expected);
        }
    }
}

TEST(CurveSelection, BgraIntoAGarbageFilledPictureEqualsAFreshOne) {
    const int32_t w = 300, h = 240;
    const size_t n = size_t(w) * size_t(h);
    for (int32_t count : {1, 3}) {
        std::vector<std::vector<float>> planes;
        for (int32_t p = 0; p < count; ++p) planes.push_back(Plane(n, Kind::Awkward, 21 + unsigned(p)));
        const std::vector<std::span<const float>> spans(planes.begin(), planes.end());
        const std::vector<double> gains = {1.2, 1.0, 0.9}, skies = {790, 800, 805};
        const Stretch::Curve curve = ColourRender::Curve(spans, w, h, 3, gains, skies, 1);
        // The two pictures start with different bytes, so a byte that ToBgra leaves unwritten,
        // alpha included, shows up as a difference.
        std::vector<uint8_t> fresh(n * 4, 0), junk(n * 4, 0xA5);
        ColourRender::ToBgra(spans, w, h, curve, gains, skies, fresh);
        ColourRender::ToBgra(spans, w, h, curve, gains, skies, junk);
        EXPECT_EQ(junk, fresh) << count;
        ScratchBuffers::Clear();
        // The overload that returns its picture may rent its bytes, so a junk array of exactly the
        // needed length is left for it.
        ScratchBuffers::ReturnBytes(std::vector<uint8_t>(n * 4, 0x5A));
        EXPECT_EQ(ColourRender::ToBgra(spans, w, h, curve, gains, skies), fresh) << count;
        // Each pixel through the curve on its own: grey levels of one plane, opaque.
        if (count == 1)
            for (size_t i = 0; i < n; i += 37) {
                // A single plane goes through the curve as it is, though gains and skies were
                // passed.
                const uint8_t level = Stretch::Map(curve, planes[0][i]);
                EXPECT_EQ(fresh[i * 4], level);
                EXPECT_EQ(fresh[i * 4 + 1], level);
                EXPECT_EQ(fresh[i * 4 + 2], level);
                EXPECT_EQ(fresh[i * 4 + 3], 255);
            }
        // One byte short of four per pixel must be refused, not partly filled.
        std::vector<uint8_t> tooSmall(n * 4 - 1);
        EXPECT_THROW(ColourRender::ToBgra(spans, w, h, curve, gains, skies, tooSmall), std::exception);
    }
    // Leaves no junk arrays behind for tests that run later in this process.
    ScratchBuffers::Clear();
}

}  // namespace
