// The build-up pictures: the preview and close-up of a step come out byte for byte as rendering the
// unpacked planes pixel by pixel through a curve fitted on a fully sorted sample, whatever the
// reused scratch arrays held before; the rejection tint equals tinting one pixel after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "frames/ColourRender.h"
#include "frames/ScratchBuffers.h"
#include "engine/stacking/BuildUpDisplay.h"
#include "engine/stacking/BuildUpSnapshots.h"
#include "support/SortedStatistics.h"

namespace halvora::engine::stacking {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The statistics of a fully sorted sample (divided by the largest finite value).
Stretch::Statistics SortedMeasure(std::span<const float> pixels) {
    std::vector<double> sample;
    float top = 0;
    for (float v : pixels) {
        if (v < kInf && v > top) top = v;
        if (std::isfinite(v) && v > 0) sample.push_back(v);
    }
    return orvella::test::StatisticsBySorting(std::move(sample), top);
}

// The preview's curve: every third pixel of every third row, sky and noise from sorted values.
Stretch::Curve SortedCurve(const std::vector<std::vector<float>>& planes, int32_t width, int32_t height,
                           const std::vector<double>& gains, const std::vector<double>& skies, int preset) {
    const auto& p = ColourRender::Presets()[size_t(preset)];
    const bool colour = planes.size() == 3;
    const float pedestal = float(skies.size() >= 3 ? skies[1] : skies[0]);
    std::vector<float> sample;
    for (int32_t y = 0; y < height; y += 3)
        for (int32_t x = 0; x < width; x += 3) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (!colour) {
                sample.push_back(planes[0][i]);
                continue;
            }
            float c[3];
            for (size_t k = 0; k < 3; ++k) c[k] = (planes[k][i] - float(skies[k])) * float(gains[k]) + pedestal;
            sample.push_back((c[0] + 2 * c[1] + c[2]) / 4);
        }
    const auto [level, noise] = orvella::test::SkyLevelAndNoiseBySorting(sample);
    return Stretch::Fit(SortedMeasure(sample), false, p.TargetBackground, p.ShadowClip, 1, level, noise, 1);
}

std::vector<double> GainsOf(const BuildUpStep& s) { return s.Gains.empty() ? std::vector<double>(size_t(s.Channels), 1.0) : s.Gains; }
std::vector<double> SkiesOf(const BuildUpStep& s) { return s.Skies.empty() ? std::vector<double>(size_t(s.Channels), 0.0) : s.Skies; }

std::vector<std::span<const float>> Spans(const std::vector<std::vector<float>>& planes) {
    return {planes.begin(), planes.end()};
}

// The picture drawn the plain way: planes unpacked into fresh arrays, each pixel through the curve.
std::vector<uint8_t> PlainPreview(const BuildUpStep& step, int preset) {
    const auto planes = BuildUpStretch::Unpack(step.Preview, size_t(step.Width) * size_t(step.Height), step.Channels);
    const Stretch::Curve curve = SortedCurve(planes, step.Width, step.Height, GainsOf(step), SkiesOf(step), preset);
    return ColourRender::ToBgra(Spans(planes), step.Width, step.Height, curve, GainsOf(step), SkiesOf(step));
}

std::vector<uint8_t> PlainCrop(const BuildUpStep& step, int index) {
    const auto planes = BuildUpStretch::Unpack(step.Crop, size_t(step.CropWidth) * size_t(step.CropHeight), step.Channels);
    const Stretch::Curve& curve = step.CropCurves[size_t(std::clamp<int>(index, 0, int(step.CropCurves.size()) - 1))];
    return ColourRender::ToBgra(Spans(planes), step.CropWidth, step.CropHeight, curve, GainsOf(step), SkiesOf(step));
}

enum class Fill { Sky, Awkward, EveryHalf };

// Stored values (a quarter of the value): a noisy sky with stars; one strewn with NaN, infinities,
// zeros and negative values; or every one of the 65536 half-float codes in turn.
std::vector<Half> Values(size_t n, Fill fill, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> sky(200, 6);
    std::vector<Half> out(n);
    for (size_t i = 0; i < n; ++i) {
        if (fill == Fill::EveryHalf) {
            out[i].Bits = uint16_t(i * 40503u);  // an odd step visits every code
            continue;
        }
        float v = sky(random) + (i % 1009 == 0 ? 9000.0f : 0.0f);
        if (fill == Fill::Awkward && random() % 7 == 0) {
            const float odd[] = {kNan, kInf, -kInf, 0.0f, -30.0f, 70000.0f};
            v = odd[random() % 6];
        }
        out[i] = Half(v);
    }
    return out;
}

struct Case {
    int32_t Width, Height, Channels;
    Fill Kind;
    size_t Missing;  // values left off the end of the stored preview
};

BuildUpStep StepOf(const Case& c) {
    BuildUpStep step;
    step.Width = c.Width;
    step.Height = c.Height;
    step.Channels = c.Channels;
    const size_t n = size_t(c.Width) * size_t(c.Height) * size_t(c.Channels);
    step.Preview = Values(n - std::min(n, c.Missing), c.Kind, 3);
    if (c.Channels == 3) {
        step.Gains = {1.25, 1.0, 0.85};
        step.Skies = {190, 200, 210};
    }
    step.CropWidth = std::min(c.Width, 360);
    step.CropHeight = std::min(c.Height, 240);
    step.Crop = Values(size_t(step.CropWidth) * size_t(step.CropHeight) * size_t(c.Channels), c.Kind, 4);
    Stretch::Curve curve;
    curve.DataMax = 65535 / 4.0;
    curve.Black = 0.011;
    curve.Midtone = 0.2;
    curve.White = 0.4;
    Stretch::Curve hyperbolic = curve;
    hyperbolic.Beta = 40;
    hyperbolic.Toe = 0.05;
    step.CropCurves = {curve, hyperbolic};
    return step;
}

// Leaves arrays of junk in every size a render of the step rents, a few of each.
void Garbage(const BuildUpStep& step) {
    ScratchBuffers::Clear();
    const size_t n = size_t(step.Width) * size_t(step.Height), c = size_t(step.CropWidth) * size_t(step.CropHeight);
    const size_t sample = size_t((step.Width + 2) / 3) * size_t((step.Height + 2) / 3);
    const size_t planes = size_t(step.Channels);
    std::mt19937 random(17);
    std::vector<float> floats(4099);
    for (float& v : floats) v = random() % 4 == 0 ? kNan : float(int(random() % 60000) - 30000);
    std::vector<uint8_t> bytes(4099);
    for (uint8_t& v : bytes) v = uint8_t(random());
    for (int copies = 0; copies < 3; ++copies) {
        for (size_t length : {n * planes, c * planes, sample * planes, sample}) {
            std::vector<float> junk(length);
            for (size_t i = 0; i < length; ++i) junk[i] = floats[(i + size_t(copies)) % floats.size()];
            ScratchBuffers::Return(std::move(junk));
        }
        for (size_t length : {n * 4, c * 4}) {
            std::vector<uint8_t> junk(length);
            for (size_t i = 0; i < length; ++i) junk[i] = bytes[(i + size_t(copies)) % bytes.size()];
            ScratchBuffers::ReturnBytes(std::move(junk));
        }
    }
}

TEST(BuildUpRender, PicturesEqualThePlainRenderOverFreshAndGarbageBuffers) {
    const Case cases[] = {
        {1200, 900, 1, Fill::Sky, 0},           // large enough for the table of stored values
        {1201, 899, 1, Fill::Awkward, 0},       //
        {1024, 512, 1, Fill::EveryHalf, 0},     // every stored code, NaN and infinity included
        {1200, 900, 1, Fill::Awkward, 300000},  // a short snapshot: the rest reads as 0
        {301, 202, 1, Fill::Awkward, 0},        // small: pixel by pixel
        {640, 481, 3, Fill::Sky, 0},            //
        {640, 480, 3, Fill::Awkward, 50000},    //
        {700, 400, 2, Fill::Sky, 0},            // two planes draw the first
        {20, 10, 1, Fill::Sky, 0},              // too few samples for a sky level
    };
    for (const Case& c : cases) {
        const BuildUpStep step = StepOf(c);
        for (int preset = 0; preset < 3; ++preset) {
            SCOPED_TRACE(::testing::Message() << c.Width << "x" << c.Height << "x" << c.Channels << " fill "
                                              << int(c.Kind) << " missing " << c.Missing << " preset " << preset);
            const std::vector<uint8_t> expected = PlainPreview(step, preset);
            ASSERT_EQ(expected.size(), size_t(c.Width) * size_t(c.Height) * 4);
            ScratchBuffers::Clear();
            EXPECT_TRUE(BuildUpStretch::RenderPreview(step, preset) == expected);
            Garbage(step);
            EXPECT_TRUE(BuildUpStretch::RenderPreview(step, preset) == expected);
        }
        for (int index : {-1, 0, 1, 5}) {
            SCOPED_TRACE(::testing::Message() << "crop of " << c.Width << "x" << c.Height << "x" << c.Channels
                                              << " curve " << index);
            const std::vector<uint8_t> expected = PlainCrop(step, index);
            ScratchBuffers::Clear();
            EXPECT_TRUE(BuildUpStretch::RenderCrop(step, index) == expected);
            Garbage(step);
            EXPECT_TRUE(BuildUpStretch::RenderCrop(step, index) == expected);
        }
    }
    ScratchBuffers::Clear();
}

TEST(BuildUpRender, NothingToDrawGivesNoBytes) {
    BuildUpStep step = StepOf({40, 30, 1, Fill::Sky, 0});
    BuildUpStep noWidth = step;
    noWidth.Width = 0;
    EXPECT_TRUE(BuildUpStretch::RenderPreview(noWidth, 0).empty());
    BuildUpStep noPlanes = step;
    noPlanes.Channels = 0;
    EXPECT_TRUE(BuildUpStretch::RenderPreview(noPlanes, 0).empty());
    EXPECT_TRUE(BuildUpStretch::RenderCrop(noPlanes, 0).empty());
    BuildUpStep noCurves = step;
    noCurves.CropCurves.clear();
    EXPECT_TRUE(BuildUpStretch::RenderCrop(noCurves, 0).empty());
    // An empty snapshot of a given size draws the curve's level of 0 everywhere.
    BuildUpStep empty = step;
    empty.Preview.clear();
    const std::vector<uint8_t> bytes = BuildUpStretch::RenderPreview(empty, 0);
    ASSERT_EQ(bytes.size(), size_t(40 * 30 * 4));
    EXPECT_TRUE(bytes == PlainPreview(empty, 0));
}

TEST(BuildUpRender, TintEqualsTintingPixelByPixel) {
    const int32_t w = 1000, h = 700;
    const size_t n = size_t(w) * size_t(h);
    std::mt19937 random(29);
    std::vector<uint8_t> picture(n * 4);
    for (uint8_t& v : picture) v = uint8_t(random());
    std::vector<int32_t> map(n), significant(n / 2);  // significant cells cover only the first half
    for (int32_t& v : map) v = random() % 5 == 0 ? int32_t(random() % 9) : 0;
    for (int32_t& v : significant) v = random() % 11 == 0 ? int32_t(random() % 5) : 0;
    for (const int bin : {1, 2, 3}) {
        for (const bool withSignificant : {false, true}) {
            std::vector<uint8_t> expected = picture;
            const double area = bin * bin < 2 ? 1.0 : double(bin) * bin;
            for (size_t i = 0; i < n; ++i) {
                const int32_t s = withSignificant && i < significant.size() ? significant[i] : 0;
                if (s > 0)
                    BuildUpDisplay::Blend(expected, i, 255, 56, 48, std::min(0.6 + 0.4 * s / area, 1.0));
                else if (map[i] > 0)
                    BuildUpDisplay::Blend(expected, i, 190, 28, 36, std::min(0.4 + 0.35 * map[i] / area, 0.75));
            }
            std::vector<uint8_t> tinted = picture;
            BuildUpDisplay::TintPicture(tinted, map, withSignificant ? &significant : nullptr, bin);
            EXPECT_TRUE(tinted == expected) << bin << " " << withSignificant;
        }
    }
    // A map longer than the picture tints only the picture.
    std::vector<uint8_t> small(40, 100);
    BuildUpDisplay::TintPicture(small, std::vector<int32_t>(100, 3), nullptr, 1);
    EXPECT_NE(small[0], 100);
    EXPECT_EQ(small[3], 100);  // alpha untouched
}

}  // namespace
}  // namespace halvora::engine::stacking
