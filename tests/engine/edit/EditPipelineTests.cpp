/*
 * Checks how an edit pipeline fits display curves to a sky layer and a stars layer, how it renders
 * previews, crops, full pictures and merged planes through those curves, and how the ratio masks
 * are computed. A test usually builds synthetic planes from a fixed seed, wraps them in a layer,
 * gives the layer to a pipeline, sets looks and then asks for a fit or a render. The first sky fit
 * can shift the red and blue planes of the layer itself, so tests that compare samples copy them
 * beforehand. Expected values come from formulas repeated here, a fixture script, or a second
 * pipeline fed the same input. Planes hold the bottom row first, while rendered images and display
 * coordinates count from the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <tuple>
#include <stop_token>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/RatioMasks.h"
#include "engine/edit/SkyStatistics.h"
#include "support/GeneratedFixtures.h"

using halvora::engine::ArgumentError;
using halvora::engine::CancelledError;
using halvora::engine::InvalidOperationError;
using halvora::engine::Stretch;
using namespace halvora::engine::edit;

namespace {

// A sky of level `sky` with Gaussian noise, a few stars, identical noise field in every channel
// plus a per-channel offset.
LayerPlanes Sky(int w, int h, std::array<float, 3> levels, float sigma, int channels, unsigned seed = 3) {
    // The generator is local and seeded by the argument, so equal arguments give equal planes, and
    // different seeds give channels whose noise is unrelated.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, sigma);
    std::vector<float> field(size_t(w) * h);
    for (float& v : field) v = noise(rng);
    // Centres stay at least 5 pixels from the border, so the 5 × 5 stamp below cannot write
    // outside the field. Both sides must be at least 11, or the range would be empty.
    std::uniform_int_distribution<int> px(5, w - 6), py(5, h - 6);
    // A star adds 2.0 at its centre and about 0.04 at the corners of its stamp. Stars that overlap
    // add up, so the peak can exceed 2.0 plus the sky level.
    for (int s = 0; s < 30; ++s) {
        const int cx = px(rng), cy = py(rng);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                field[size_t(cy + dy) * w + cx + dx] += 2.0f * std::exp(-(dx * dx + dy * dy) / 2.0f);
    }
    LayerPlanes planes;
    // Each channel gets a plane of its own, so a shift of one leaves the others alone. At most
    // three channels are possible, because the level is read from a three-element array.
    for (int c = 0; c < channels; ++c) {
        auto p = std::make_shared<Plane>(field.size());
        for (size_t i = 0; i < field.size(); ++i) (*p)[i] = levels[c] + field[i];
        planes.push_back(p);
    }
    return planes;
}

// The preview argument decides the binning: a 900 pixel wide layer with a preview of 300 is binned
// by 3. Only the vector of pointers is moved in, so a caller that passed a copy of the vector
// still holds pointers to the planes it handed over.
LayerPtr Layer(LayerPlanes planes, int w, int h, int preview, bool stars = false) {
    return std::make_shared<EditLayer>(std::move(planes), w, h, preview, stars);
}

// Gives a second layer object, so that a pipeline working on it keeps its own neutralisation and
// baseline state apart from the source layer.
LayerPtr CopyOf(const EditLayer& layer) { return std::make_shared<EditLayer>(layer); }

// The identity display curve: MTF with balance 0.5 over 0..1.
Stretch::Curve IdentityFit() { return Stretch::Curve{1, 0, 0.5, 1, 0, 0, 0, 0}; }

// With no positive sample there is nothing to measure, so the fit has to fall back to fixed
// figures instead of dividing by a zero peak or noise. The planes must also come out of
// neutralisation still at exactly 0.
TEST(EditPipelineFits, AllZeroSkyGivesTheNeutralCurve) {
    auto layer = Layer({std::make_shared<Plane>(64 * 48, 0.0f), std::make_shared<Plane>(64 * 48, 0.0f),
                        std::make_shared<Plane>(64 * 48, 0.0f)},
                       64, 48, 64);
    EditPipeline pipeline(layer);
    const Stretch::Curve fit = pipeline.FitOf(LayerKind::Sky);
    EXPECT_EQ(fit.DataMax, 1);
    EXPECT_EQ(fit.Black, 0);
    EXPECT_EQ(fit.Midtone, 0.5);
    EXPECT_EQ(fit.White, 1);
    for (const auto& p : layer->Planes())
        for (float v : *p) ASSERT_EQ(v, 0.0f);
}

TEST(EditPipelineFits, RedSkyIsShiftedOnceAndZerosStay) {
    const int w = 200, h = 150;
    LayerPlanes planes = Sky(w, h, {0.11f, 0.10f, 0.10f}, 0.002f, 3);
    // Puts a zero at every seventh sample up to index 1393. Zero stands for a place without data,
    // so the shift must skip it; subtracting 0.01 there would turn the border into negative sky.
    for (size_t i = 0; i < 200; ++i) (*planes[0])[i * 7] = 0;  // stacking-border zeros
    // A copy by value, since the layer is built from the same plane pointers and could change the
    // samples behind them.
    const Plane before = *planes[0];
    auto layer = Layer(planes, w, h, 100);
    EditPipeline pipeline(layer);
    // The returned curve is not needed: the call is made because the first sky fit also
    // neutralises the layer's planes.
    pipeline.FitOf(LayerKind::Sky);
    const Plane after = *layer->Planes()[0];
    // NaN means that no shift has been seen yet. The first non-zero sample sets it, and the later
    // ones must match it, which proves one constant offset for the whole plane.
    double shift = std::nan("");
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == 0) {
            ASSERT_EQ(after[i], 0.0f);
            continue;
        }
        const double d = double(before[i]) - double(after[i]);
        if (std::isnan(shift)) shift = d;
        ASSERT_NEAR(d, shift, 1e-6);
    }
    // Red at 0.11 has to come down to green's 0.10, a shift of 0.01. The tolerance leaves room for
    // the error of estimating a sky level from noisy samples.
    EXPECT_NEAR(shift, 0.01, 2e-4);
    // Blue matched green: unchanged.
    EXPECT_EQ(*layer->Planes()[2], *planes[2]);
    // A new fit (another white point) does not shift again.
    LayerLook look = pipeline.SkyLayerLook();
    // The white point is part of what the curve depends on, so this change forces a new fit on a
    // layer that is already neutralised.
    look.White = 0.8;
    pipeline.SetSkyLayerLook(look);
    pipeline.FitOf(LayerKind::Sky);
    EXPECT_EQ(*layer->Planes()[0], after);
}

// A picture with no dark sky, three bands of nearly pure red, green and blue: the darkest tiles the
// joint sky finds are the green band, whose red and blue are far below its green. That is no cast
// of a background: the planes stay as they were and the bands keep their colours.
TEST(EditPipelineFits, APictureOfPureColourBandsIsNotNeutralised) {
    const int w = 300, h = 150;
    LayerPlanes planes;
    for (int c = 0; c < 3; ++c) {
        auto plane = std::make_shared<Plane>(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Integer division splits the 300 columns in three: x = 99 gives 297 / 300 = 0, x
                // = 100 gives band 1 and x = 200 gives band 2.
                const int band = x * 3 / w;
                // Green is set slightly below the other two so that its band is the darkest.
                // Averaged over the planes it has (252 + 2 + 2) / 3 = 85.3 of 255, against (255 +
                // 2 + 2) / 3 = 86.3 for the red and blue bands.
                const float on = band == 1 ? 252.0f / 255 : 1.0f;
                (*plane)[size_t(y) * w + x] = band == c ? on : 2.0f / 255;
            }
        planes.push_back(plane);
    }
    // Deep copies, because the layer receives the pointers in planes and a comparison with those
    // could compare a plane with itself.
    const LayerPlanes before = {std::make_shared<Plane>(*planes[0]), std::make_shared<Plane>(*planes[1]),
                                std::make_shared<Plane>(*planes[2])};
    auto layer = Layer(planes, w, h, 150);
    EditPipeline pipeline(layer);
    pipeline.FitOf(LayerKind::Sky);
    // The flag tells that the neutralising step has run, not that it moved anything. It is set
    // here even though the planes stay as they were.
    EXPECT_TRUE(layer->SkyNeutralized());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(*layer->Planes()[c], *before[c]) << "plane " << c;
}

// A look holds settings that shape the curve and settings applied after it. Saturation must leave
// the sky curve equal, while the white point must produce another one that carries the new value.
TEST(EditPipelineFits, FitKeyDecidesReuse) {
    const int w = 160, h = 120;
    auto layer = Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.003f, 1), w, h, 80);
    EditPipeline pipeline(layer);
    const Stretch::Curve first = pipeline.FitOf(LayerKind::Sky);
    LayerLook look = pipeline.SkyLayerLook();
    look.Saturation = 2;
    pipeline.SetSkyLayerLook(look);
    EXPECT_EQ(pipeline.FitOf(LayerKind::Sky), first);
    look.White = 0.5;
    pipeline.SetSkyLayerLook(look);
    const Stretch::Curve refit = pipeline.FitOf(LayerKind::Sky);
    EXPECT_NE(refit, first);
    EXPECT_EQ(refit.White, 0.5);
}

// A pinned curve is returned as given, without measuring the layer, and a look set afterwards does
// not displace it.
TEST(EditPipelineFits, PinnedSkyFitWins) {
    const int w = 64, h = 48;
    EditPipeline pipeline(Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.003f, 1), w, h, 64));
    const Stretch::Curve pinned{2, 0.1, 0.3, 0.9, 0.05, 0.01, 0, 0.02};
    pipeline.SetPinnedSkyFit(pinned);
    EXPECT_EQ(pipeline.FitOf(LayerKind::Sky), pinned);
    pipeline.SetSkyLayerLook(LayerLook::IdentityMerged());
    EXPECT_EQ(pipeline.FitOf(LayerKind::Sky), pinned);
}

TEST(EditPipelineFits, HalfTheNoiseGivesNoiseRatioTwo) {
    const int w = 300, h = 200;
    const LayerPlanes noisy = Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.004f, 1);
    auto quiet = std::make_shared<Plane>(*noisy[0]);
    // Halves the distance of each sample from the sky level of 0.1. The level stays put while the
    // noise drops from 0.004 to 0.002, so only the noise can explain a different ratio.
    for (float& v : *quiet) v = 0.1f + 0.5f * (v - 0.1f);
    EditPipeline reference(Layer(noisy, w, h, 150));
    reference.FitOf(LayerKind::Sky);
    ASSERT_GT(reference.SkyNoiseReference(), 0);
    // A pipeline without a given reference takes its own first measurement as the reference, hence
    // a ratio of exactly 1.
    EXPECT_EQ(reference.NoiseRatio(), 1);

    EditPipeline second(Layer({quiet}, w, h, 150));
    // The reference and its peak must be in place before the first fit, otherwise this pipeline
    // would adopt its own lower noise as the reference and report a ratio of 1.
    second.SetSkyNoiseReference(reference.SkyNoiseReference());
    second.SetSkyNoiseReferencePeak(reference.SkyNoiseReferencePeak());
    const Stretch::Curve fit = second.FitOf(LayerKind::Sky);
    // The ratio is the reference noise over the layer's own noise, here 0.004 / 0.002 = 2.
    EXPECT_NEAR(second.NoiseRatio(), 2, 0.02);
    // The fit carries the reference noise.
    EXPECT_NEAR(fit.Noise * fit.DataMax, reference.SkyNoiseReference(), reference.SkyNoiseReference() * 0.02);
}

// Ten positive samples are too few for quantiles, so the stars fit uses a midtone of 0.5, the
// layer's peak as its data maximum and the look's white as it stands.
TEST(EditPipelineFits, StarsWithFewValuesGetTheFallback) {
    const int w = 64, h = 64;
    auto stars = std::make_shared<Plane>(size_t(w) * h, 0.0f);
    // The values run from 0.5 to 9.5 at indices 0 to 2700, inside the 4096 samples. The last of
    // them is the peak expected as DataMax below.
    for (int i = 0; i < 10; ++i) (*stars)[size_t(i) * 300] = 0.5f + i;
    EditPipeline pipeline(Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.003f, 1), w, h, 64));
    pipeline.SetStars(Layer({stars}, w, h, 64, true));
    LayerLook look = pipeline.StarsLayerLook();
    look.White = 0.05;  // the raw value, not clamped to 0.2
    pipeline.SetStarsLayerLook(look);
    const Stretch::Curve fit = pipeline.FitOf(LayerKind::Stars);
    EXPECT_EQ(fit.Midtone, 0.5);
    EXPECT_EQ(fit.White, 0.05);
    EXPECT_EQ(fit.DataMax, 9.5);
}

// A stars layer's residual background (a little above 0) with stars on it.
Plane StarField(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 0.0008f);
    // The one position range serves both x and y, which fits the square field the caller asks for.
    std::uniform_real_distribution<float> px(4, float(w) - 5), amp(0.02f, 0.9f);
    Plane plane(size_t(w) * h);
    // Samples more than 2.5 sigma below the background (0.002 / 0.0008) are cut to exactly 0.
    // Those drop out of the statistics, which take positive values only.
    for (float& v : plane) v = std::max(0.0f, 0.002f + noise(rng));
    for (int k = 0; k < 160; ++k) {
        const float cx = px(rng), cy = px(rng), a = amp(rng);
        // The window reaches about 5 pixels around the centre and is clipped to the picture, so
        // stars near the border are cut off rather than written out of bounds. At 5 pixels the
        // profile has fallen to exp(-25 / 3), about 0.0002 of the amplitude.
        for (int y = std::max(0, int(cy) - 5); y < std::min(h, int(cy) + 6); ++y)
            for (int x = std::max(0, int(cx) - 5); x < std::min(w, int(cx) + 6); ++x)
                plane[size_t(y) * w + x] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 3.0f);
    }
    return plane;
}

// The stars curve from its steps as written, given the layer, its look and the sky noise s.
Stretch::Curve StarsCurveAsWritten(const EditLayer& layer, const LayerLook& look, double s) {
    // Only finite, positive samples of the first plane count. At least one is needed, since the
    // quantile lookup below subtracts 1 from the unsigned count.
    std::vector<float> values;
    for (const float v : *layer.Planes()[0])
        if (std::isfinite(v) && v > 0) values.push_back(v);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // The quantile is the sample at index q × n rounded down, without interpolation: with 1000
    // values, 0.96 reads index 960. The cap at n - 1 covers a q so close to 1 that the index would
    // pass the end.
    const auto at = [&](double q) { return double(values[std::min(n - 1, size_t(q * double(n)))]); };
    // These two figures come from the engine, so this function is an independent check of the
    // steps that follow them, not of the floor measurement itself.
    const auto [floor, noise] = stats::DarkStarsResidualFloor(layer);
    const double peak = layer.Peak();
    // The highest of three candidates wins: the residual floor plus 2.5 times its noise, the 65 %
    // quantile, and a millionth of the peak, which keeps black above 0 when the other two vanish.
    const double black = std::max({floor + 2.5 * noise, at(0.65), peak * 1e-6});
    // The upper end is at least ten times black, so the black fraction on the next line stays at
    // or below 0.1.
    const double w = std::max(at(0.9995), 10 * black);
    const double g = std::clamp(black / w, 0.0, 0.15);
    const double h = std::clamp(look.Brightness, 0.01, 0.9);
    // The height above black that the star field should be lifted from. The last term keeps it
    // positive when the quantiles do not rise above black.
    double m = std::max({at(0.96) - black, at(0.85) - black, 1e-5 * w});
    // With a known sky noise, the level becomes 6 s but may move only between 0.35 and 2.5 times
    // the measured one. For m = 0.01 and s = 0.02, the 0.12 is cut to 0.025.
    if (s > 0) m = std::clamp(6 * s, 0.35 * m, 2.5 * m);
    m = std::clamp(m / std::max(w - black, 1e-6), 1e-4, 0.95);
    // The screen value the star-field level should reach. A brightness of 0.3 gives 0.72 × 0.3 +
    // 0.008 = 0.224.
    const double o = std::clamp(0.72 * h + 0.008, 0.008, 0.5);
    // Black and median are the same fraction g, and the noise is stored as a fraction of w.
    // Whoever needs data units has to multiply by DataMax again.
    Stretch::Curve c{w, g, 0.5, std::clamp(look.White, 0.2, 1.0), g, std::max(noise / w, 1e-6), 0, 0};
    if (look.Mode == StretchMode::Mtf) {
        // This is the midtone transfer function solved for its balance, so that an input of m
        // comes out as o. For m = 0.1 and o = 0.224 it gives 0.0776 / 0.2792, about 0.278. The
        // lower bound on the divisor avoids a division by zero.
        c.Midtone = std::clamp(m * (1 - o) / std::max(m - 2 * o * m + o, 1e-6), 1e-6, 0.999);
    } else {
        // In the hyperbolic mode the midtone stays at 0.5 and the strength Beta does the lifting,
        // solved for the same pair of level and target.
        c.Beta = std::clamp(stats::SolveStarsHyperbolicBeta(m, o), 1.0, 600.0);
    }
    return c;
}

TEST(EditPipelineFits, StarsCurveBringsTheStarFieldToItsTarget) {
    const int w = 256, h = 256;
    struct Case {
        const char* name;
        StretchMode mode;
        bool starsAreTheSky;  // one picture rendered as stars: no sky noise in the level
    };
    for (const Case c : {Case{"mtf", StretchMode::Mtf, false}, Case{"hyperbolic", StretchMode::Hypermetric, false},
                         Case{"mtf, stars layer is the sky", StretchMode::Mtf, true}}) {
        SCOPED_TRACE(c.name);
        auto stars = Layer({std::make_shared<Plane>(StarField(w, h, 5))}, w, h, 128, true);
        // A sky noisy enough that 6 × its noise moves the star-field level.
        auto sky = c.starsAreTheSky ? stars : Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.02f, 1), w, h, 128);
        EditPipeline pipeline(sky);
        pipeline.SetStars(stars);
        // Confirms that the pipeline recognises one shared layer as both sky and stars. That
        // identity decides whether sky noise takes part in the stars curve.
        ASSERT_EQ(pipeline.StarsLayer() == pipeline.SkyLayer(), c.starsAreTheSky);
        LayerLook look = pipeline.StarsLayerLook();
        look.Mode = c.mode;
        look.White = 1;
        look.Brightness = 0.3;
        pipeline.SetStarsLayerLook(look);
        // The stars curve is requested before the sky curve, so the pipeline must obtain the sky
        // noise it needs by itself, without the caller having fitted the sky first.
        const Stretch::Curve fit = pipeline.FitOf(LayerKind::Stars);
        double s = 0;
        if (!c.starsAreTheSky) {
            const Stretch::Curve skyFit = pipeline.FitOf(LayerKind::Sky);
            // Brings the noise back to data units, since the curve stores it as a fraction of
            // DataMax. When the stars layer is the sky, s stays 0 and the noise step is skipped.
            s = skyFit.Noise * skyFit.DataMax;
            ASSERT_GT(s, 0);
        }
        const Stretch::Curve expected = StarsCurveAsWritten(*pipeline.StarsLayer(), look, s);
        EXPECT_DOUBLE_EQ(fit.DataMax, expected.DataMax);
        EXPECT_DOUBLE_EQ(fit.Black, expected.Black);
        EXPECT_DOUBLE_EQ(fit.White, 1);
        EXPECT_DOUBLE_EQ(fit.Median, expected.Black);
        EXPECT_DOUBLE_EQ(fit.Noise, expected.Noise);
        EXPECT_DOUBLE_EQ(fit.Midtone, expected.Midtone);
        EXPECT_DOUBLE_EQ(fit.Beta, expected.Beta);
        EXPECT_EQ(fit.Toe, 0);
        EXPECT_GT(expected.Black, 0);
        // The star-field level lands on the target 0.72 × 0.3 + 0.008 on screen.
        std::vector<float> values;
        for (const float v : *pipeline.StarsLayer()->Planes()[0])
            if (v > 0) values.push_back(v);
        std::sort(values.begin(), values.end());
        // Black is a fraction of DataMax; the samples and the argument of Level are in data units.
        const double black = expected.Black * expected.DataMax;
        // The level is derived again from the raw samples, so the checks on screen values below do
        // not rest on the curve's own midtone or Beta.
        double m = std::max(values[size_t(0.96 * double(values.size()))] - black,
                            values[size_t(0.85 * double(values.size()))] - black);
        if (s > 0) m = std::clamp(6 * s, 0.35 * m, 2.5 * m);
        EXPECT_NEAR(Stretch::Level(fit, black + m), 0.72 * 0.3 + 0.008, 1e-9);
        EXPECT_EQ(Stretch::Level(fit, black), 0);
        EXPECT_EQ(Stretch::Level(fit, expected.DataMax), 1);
    }
}

TEST(EditPipelineFits, ChannelFitsAreEachChannelsOwnSkyFitAtTheSkysBinning) {
    // Channels with their own sky noise: each curve is the sky fit of that channel alone, as a
    // one-plane layer binned like the sky, measured without the baseline.
    const int w = 900, h = 600;
    // The three channels come from seeds 1, 2 and 3 with rising noise. Shared noise would give the
    // three fits nearly the same shape, and a mix-up of channels could pass unnoticed.
    LayerPlanes planes = Sky(w, h, {0.10f, 0.10f, 0.10f}, 0.002f, 1, 1);
    const LayerPlanes g = Sky(w, h, {0.12f, 0.12f, 0.12f}, 0.004f, 1, 2), b = Sky(w, h, {0.09f, 0.09f, 0.09f}, 0.007f, 1, 3);
    planes.push_back(g[0]);
    planes.push_back(b[0]);
    auto layer = Layer(planes, w, h, 300);
    // 900 / 300 = 3. The single-channel layers below must be binned by the same factor, since
    // binning averages noise away and would change the measured figures.
    ASSERT_EQ(layer->Binning(), 3);
    EditPipeline pipeline(layer);
    const LayerLook look = pipeline.SkyLayerLook();
    const std::array<Stretch::Curve, 3> fits = pipeline.ChannelFitsOf(look);
    // Fitting the channels must not disturb the pipeline's noise ratio, although the channels
    // differ in noise.
    EXPECT_EQ(pipeline.NoiseRatio(), 1);
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // The channel's planes as the sky fit left them (red and blue moved to green's sky level).
        EditPipeline alone(Layer({layer->Planes()[c]}, w, h, std::max(64, w / layer->Binning())));
        // The look has to match before the comparison, because its brightness, mode and white
        // shape the curve as much as the samples do.
        alone.SetSkyLayerLook(look);
        EXPECT_EQ(fits[c], alone.FitOf(LayerKind::Sky));
    }
    // The order of the noise, 0.002 then 0.004 then 0.007, must survive in data units, which shows
    // that each curve belongs to its own channel.
    EXPECT_LT(fits[0].Noise * fits[0].DataMax, fits[1].Noise * fits[1].DataMax);
    EXPECT_LT(fits[1].Noise * fits[1].DataMax, fits[2].Noise * fits[2].DataMax);
    // Cached by the look's fit key.
    EXPECT_EQ(pipeline.ChannelFitsOf(look), fits);
    LayerLook whiter = look;
    whiter.White = 0.7;
    const auto refit = pipeline.ChannelFitsOf(whiter);
    for (const auto& f : refit) EXPECT_EQ(f.White, 0.7);
}

TEST(EditPipelineFits, AnEditedSkyWithinItsBaselineKeepsTheStretch) {
    const int w = 300, h = 200;
    const LayerPlanes original = Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.004f, 1);
    // The same picture a little darker (an edit), much darker, and the original again.
    const auto scaled = [&](float k) {
        auto p = std::make_shared<Plane>(*original[0]);
        // Scaling multiplies level and noise alike: at 0.9 the sky is 0.09 with noise 0.0036, at
        // 0.5 it is 0.05 with noise 0.002.
        for (float& v : *p) v *= k;
        return Layer({p}, w, h, 150);
    };
    EditPipeline pipeline(Layer(original, w, h, 150));
    const Stretch::Curve first = pipeline.FitOf(LayerKind::Sky);
    // Taken after the first fit, which is what sets the reference. The check further down shows
    // that a fresh measurement does not replace it.
    const double reference = pipeline.SkyNoiseReference();
    ASSERT_GT(reference, 0);
    // A floor at 0.9 of the remembered one (inside 0.7 … 1.4): the remembered sample, floor and
    // noise are used, so the stretch is the same curve.
    pipeline.Set(scaled(0.9f), nullptr);
    // The comparison is exact: a curve measured again on the darker picture would differ, so
    // equality shows that the remembered figures were used.
    EXPECT_EQ(pipeline.FitOf(LayerKind::Sky), first);
    EXPECT_EQ(pipeline.NoiseRatio(), 1);
    // At 0.5 it is measured afresh; its noise is half the reference, so the noise ratio is 2.
    pipeline.Set(scaled(0.5f), nullptr);
    const Stretch::Curve darker = pipeline.FitOf(LayerKind::Sky);
    EXPECT_NE(darker, first);
    EXPECT_NEAR(pipeline.NoiseRatio(), 2, 0.05);
    EXPECT_EQ(pipeline.SkyNoiseReference(), reference);
    // The darker measurements are now the remembered ones: a picture at 0.45 (0.9 of them) reuses
    // them and gets the same curve; after a reset it is measured afresh.
    pipeline.Set(scaled(0.45f), nullptr);
    EXPECT_EQ(pipeline.FitOf(LayerKind::Sky), darker);
    // Forgets the remembered sky. The same picture is then set as a new layer, so the next fit has
    // to measure it.
    pipeline.ResetSkyBaseline();
    pipeline.Set(scaled(0.45f), nullptr);
    EXPECT_NE(pipeline.FitOf(LayerKind::Sky), darker);
}

// A baseline brought back without its sample, as its figures, stretches as the sample did, also
// once the picture's peak has risen past the sample's (a sharpened star), and with the noise
// ratio it was saved with.
TEST(EditPipelineFits, ABaselineRestoredFromItsFiguresGivesTheSameCurve) {
    const int w = 300, h = 200;
    const LayerPlanes planes = Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.004f, 3);
    // The factor 1 leaves the peak where it was; the factor 3 lifts one pixel above everything in
    // the baseline's sample.
    for (const float brighter : {1.0f, 3.0f}) {
        EditPipeline kept(Layer(planes, w, h, 150));
        kept.FitOf(LayerKind::Sky);  // the baseline is taken here
        // An edit that keeps the baseline and raises one star's core above the old peak.
        auto edited = CopyOf(*kept.SkyLayer());
        const auto& green = *edited->Planes()[1];
        // The brightest green pixel is a star core in all three planes, because Sky adds the same
        // noise and star field to each channel.
        const size_t core = size_t(std::max_element(green.begin(), green.end()) - green.begin());
        for (const auto& plane : edited->Planes()) (*plane)[core] *= brighter;
        auto sharpened = Layer(edited->Planes(), w, h, 150);
        // A layer newly made from planes has no baseline of its own, so it is handed over from the
        // edited one before the pipeline sees it. Without this, SkyBaseline could not be read
        // below.
        sharpened->PreserveSkyFrom(*kept.SkyLayer());
        kept.Set(sharpened, nullptr);
        // The first element of the sample serves as its peak. The picture's peak must exceed it
        // only in the pass where the core was raised.
        EXPECT_EQ(sharpened->Peak() > double(sharpened->SkyBaseline()->Sample->front()), brighter > 1);
        // A ratio set by hand must be used by the fit. The second pipeline gets the same 1.7,
        // otherwise the two curves would differ for a reason unrelated to the baseline.
        kept.SetNoiseRatio(1.7);
        const Stretch::Curve saved = kept.FitOf(LayerKind::Sky);

        const SkyStretchBaseline baseline = *sharpened->SkyBaseline();
        ASSERT_TRUE(baseline.Sample);
        auto reopened = Layer(sharpened->Planes(), w, h, 150);
        // Uses up the one neutralisation with a step that does nothing. The planes were already
        // shifted before they were saved, and the new layer must not shift them a second time.
        reopened->NeutralizeOnce([](EditLayer&) {});
        // The sample pointer is null here and its measured figures take its place, with the sample
        // treated as a picture of one row. This must be set before the first fit, which would
        // otherwise measure the planes afresh.
        reopened->SetSkyBaseline(SkyStretchBaseline{
            nullptr, baseline.SkyMed, baseline.SkySig, baseline.ChannelScale,
            Stretch::Measure(*baseline.Sample, int32_t(baseline.Sample->size()), 1, 1)});
        EditPipeline again(reopened);
        again.SetNoiseRatio(1.7);
        const Stretch::Curve restored = again.FitOf(LayerKind::Sky);
        // Each field is compared under its name, so a failure says which part of the curve moved.
        // The tolerance is 1e-12 absolute for values up to 1 and relative above, which allows for
        // rounding but not for another measurement.
        for (const auto& [a, b, name] : {std::tuple{saved.DataMax, restored.DataMax, "peak"},
                                         std::tuple{saved.Black, restored.Black, "black"},
                                         std::tuple{saved.Midtone, restored.Midtone, "midtone"},
                                         std::tuple{saved.Median, restored.Median, "median"},
                                         std::tuple{saved.Noise, restored.Noise, "noise"},
                                         std::tuple{saved.Beta, restored.Beta, "beta"},
                                         std::tuple{saved.Toe, restored.Toe, "toe"}})
            EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(a))) << name << " with a peak " << brighter << " times";
    }
}

TEST(EditPipelineFits, DarkSkyFloorAndNoiseAsTheRuleComputesThem) {
    // A sky with a gradient, noise, stars, a stacking border of zeros and a patch of NaN, against
    // tests/fixtures/sky_floor_oracle.py, which computes the rule from its description.
    const int w = 480, h = 360;
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0, 0.003f);
    auto plane = std::make_shared<Plane>(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The level climbs by 0.1 from left to right and by 0.008 along y, with noise of
            // 0.003. The dark sky is therefore found towards the left, and the slope inside a tile
            // matters beside the noise.
            float v = 0.05f + 0.1f * float(x) / float(w) + 0.008f * float(y) / float(h) + noise(rng);
            if (x < 90 && y > 300) v = 0;            // border: tiles there keep too few values
            if (x > 400 && y < 60) v = NAN;
            (*plane)[size_t(y) * w + x] = v;
        }
    // The multipliers spread 60 stars without a random source. Centres lie in 20 to 459 across and
    // 20 to 339 down, so the stamps of ±3 pixels stay inside the picture. Stars falling on the NaN
    // patch leave it NaN.
    for (int k = 0; k < 60; ++k) {
        const int cx = 20 + (k * 97) % 440, cy = 20 + (k * 61) % 320;
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x) (*plane)[size_t(y) * w + x] += 0.4f * std::exp(-float((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 2.0f);
    }
    auto layer = Layer({plane}, w, h, 240);
    const auto [floor, skyNoise] = stats::DarkSkyFloorAndNoise(*layer, true);

    // The process id in the name keeps test runs that go on at the same time from overwriting each
    // other's plane.
    const auto dir = std::filesystem::temp_directory_path() / ("orvella-sky-floor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Writes the floats as raw bytes in the machine's own order, with no header; width and height
    // go to the script as arguments. The stream is a temporary, so the file is flushed and closed
    // at the end of this statement, before the script opens it.
    std::ofstream(dir / "plane.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(plane->data()), std::streamsize(plane->size() * sizeof(float)));
    // The paths stand in single quotes so that spaces in them survive the shell.
    const std::string command = "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" +
                                orvella::test::FixturesFolder() + "/sky_floor_oracle.py' '" +
                                (dir / "plane.f32").string() + "' " + std::to_string(w) + " " + std::to_string(h);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The output is read to its end before pclose, so a script that prints more than the pipe can
    // hold does not wait on a reader that is itself waiting for it to finish.
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // A non-zero exit status ends the test here with what the script printed. The folder is then
    // left behind, as its removal comes after this check.
    ASSERT_EQ(::pclose(pipe), 0) << output;
    std::filesystem::remove_all(dir);
    const nlohmann::json truth = nlohmann::json::parse(output);
    // The script counts the usable tiles. At least 8 are needed for a measurement that means
    // something, and fewer than 144 shows that tiles were rejected.
    ASSERT_GE(truth["tiles"].get<int>(), 8);
    ASSERT_LT(truth["tiles"].get<int>(), 144);  // the border and the NaN patch did take tiles out
    // Agreement is asked to within a few units in the last place, so a change in how the engine
    // accumulates or selects values can fail here even when the result looks the same.
    EXPECT_DOUBLE_EQ(floor, truth["floor"].get<double>());
    EXPECT_DOUBLE_EQ(skyNoise, truth["noise"].get<double>());
    // The gradient across the darker tiles is larger than the noise: the allowance decides.
    EXPECT_GT(skyNoise, 3 * 0.003);
    // Too few usable tiles: NaN for both.
    auto blank = Layer({std::make_shared<Plane>(size_t(w) * h, 0.0f)}, w, h, 240);
    const auto none = stats::DarkSkyFloorAndNoise(*blank, true);
    EXPECT_TRUE(std::isnan(none.first) && std::isnan(none.second));
}

// ---- Renders --------------------------------------------------------------------------------

TEST(EditPipelineRenders, CropsAreMovedInside) {
    const int w = 4000, h = 3000;
    auto plane = std::make_shared<Plane>(size_t(w) * h);
    // The pattern repeats every 13 samples, and since 4000 leaves 9 when divided by 13, each row
    // starts 9 steps further on. Crops taken at different places can thus be told apart.
    for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = 0.05f + 0.01f * float(i % 13);
    EditPipeline pipeline(Layer({plane}, w, h, 1600));
    // A crop that starts outside is moved, not cut: it keeps its 100 × 100 size and lands at (0,
    // 0).
    const auto a = pipeline.RenderCrop(-50, -50, 100, 100);
    const auto b = pipeline.RenderCrop(0, 0, 100, 100);
    EXPECT_EQ(a.Width, 100);
    EXPECT_EQ(a.Bgra, b.Bgra);
    // 3950 + 100 passes the right edge by 50, so the crop slides left to 3900.
    const auto c = pipeline.RenderCrop(3950, 10, 100, 100);
    const auto d = pipeline.RenderCrop(3900, 10, 100, 100);
    EXPECT_EQ(c.Bgra, d.Bgra);
    // Guards against crops that are equal everywhere. 3900 is 300 × 13, so the column offset alone
    // would repeat the pattern; the 10 rows of offset, 90 steps or 12 modulo 13, make the
    // difference.
    EXPECT_NE(c.Bgra, b.Bgra);
    // A crop wider than the picture cannot be moved inside, so its width shrinks to the 4000
    // available.
    const auto big = pipeline.RenderCrop(10, 10, 5000, 100);
    EXPECT_EQ(big.Width, 4000);
}

// With no masks (no highlight compression) and the identity master curve, a grey pixel is the
// byte of its stretched level.
TEST(EditPipelineRenders, PreviewOf33RowsHasEveryRow) {
    // The preview size equals the width, so there is no binning and each output pixel stands for
    // one sample. 33 rows leave a remainder when split into bands of 16 or 32, so a dropped last
    // row would show.
    const int w = 40, h = 33;
    auto plane = std::make_shared<Plane>(size_t(w) * h);
    // A rising ramp gives each of the 1320 samples its own value, so swapped or repeated rows do
    // not go unnoticed unless the curve maps them to the same byte.
    for (size_t i = 0; i < plane->size(); ++i) (*plane)[i] = 0.02f + 0.001f * float(i);
    EditPipeline pipeline(Layer({plane}, w, h, 40));
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    look.HighlightCompress = 0;
    pipeline.SetSkyLayerLook(look);
    const Stretch::Curve fit = pipeline.FitOf(LayerKind::Sky);
    const auto image = pipeline.RenderPreview();
    ASSERT_EQ(image.Height, 33);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Display row 0 reads plane row 32, because the plane starts at the bottom.
            const float v = (*plane)[size_t(h - 1 - y) * w + x];
            const uint8_t expected = EditPipeline::Byte(Stretch::Level(fit, v));
            const size_t at = (size_t(y) * w + x) * 4;
            // The picture is grey, so one colour byte is compared; the fourth byte is alpha and
            // must be opaque.
            ASSERT_EQ(image.Bgra[at], expected) << x << "," << y;
            ASSERT_EQ(image.Bgra[at + 3], 255);
        }
    }
}

TEST(EditPipelineRenders, FullRenderProgressAndCancellation) {
    const int w = 32, h = 64;
    EditPipeline pipeline(Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.003f, 3), w, h, 32));
    std::mutex m;
    std::vector<double> reports;
    const auto image = pipeline.RenderFull([&](double f) {
        // The render may call back from several worker threads, so the vector needs a lock.
        std::lock_guard lock(m);
        reports.push_back(f);
    });
    // Reports can arrive in any order, so only the set of values is checked. 64 rows give four
    // steps of 16 rows, and quarters are exact in binary, which permits the equality below.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<double>{0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(image.Channels, 3);
    EXPECT_EQ(image.Samples.size(), size_t(w) * h * 3);

    std::stop_source stop;
    // The stop is requested before the render begins, so the exception does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(pipeline.RenderFull({}, stop.get_token()), CancelledError);
    // The lock was released.
    EXPECT_EQ(pipeline.RenderFull().Samples, image.Samples);
}

// The rows finished at the top are reported in order, never two reports at once, each covering
// only rows already final, the last covering the whole picture.
TEST(EditPipelineRenders, FullRenderReportsFinishedRowsInOrder) {
    // 150 is not a multiple of 16, so the last piece of work is shorter than the others and the
    // final report must still reach the full height.
    const int w = 40, h = 150;
    EditPipeline pipeline(Layer(Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.003f, 3), w, h, 32));
    // A finished render serves as the truth against which partial reports are compared while the
    // second render is still running.
    const auto expected = pipeline.RenderFull();
    std::atomic<int> inside{0};
    bool overlapped = false, stale = false;
    std::vector<int32_t> reports;
    const auto image = pipeline.RenderFull({}, {}, [&](const uint16_t* samples, int32_t rows) {
        // fetch_add returns the count before the call, so anything but 0 means that another report
        // is still inside. The plain bools and the vector rely on that not happening, as they have
        // no lock.
        if (inside.fetch_add(1) != 0) overlapped = true;
        reports.push_back(rows);
        // The whole prefix from the top is compared, not just the new rows, so a report that
        // includes unfinished rows is caught.
        const size_t n = size_t(rows) * w * 3;
        if (!std::equal(samples, samples + n, expected.Samples.begin())) stale = true;
        inside.fetch_sub(1);
    });
    EXPECT_EQ(image.Samples, expected.Samples);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(stale);
    ASSERT_FALSE(reports.empty());
    // Sorted together with no equal neighbours means that the row counts strictly increase.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());
    EXPECT_EQ(reports.back(), h);
}

TEST(EditPipelineRenders, MergedBlackIsTinyAndMonoSkyWithColourStars) {
    const int w = 24, h = 20;
    auto black = Layer({std::make_shared<Plane>(size_t(w) * h, 0.0f)}, w, h, 24);
    EditPipeline pipeline(black);
    auto stars = Layer({std::make_shared<Plane>(size_t(w) * h, 0.0f), std::make_shared<Plane>(size_t(w) * h, 0.0f),
                        std::make_shared<Plane>(size_t(w) * h, 0.0f)},
                       w, h, 24, true);
    pipeline.SetStars(stars);
    // The output has as many channels as the richer layer: one sky plane and three stars planes
    // give 3.
    EXPECT_EQ(pipeline.Channels(), 3);
    const LayerPlanes merged = pipeline.RenderMergedPlanes();
    ASSERT_EQ(merged.size(), 3u);
    // Both layers are black, yet merged planes bottom out at 1e-6 instead of 0, because a zero
    // would read as a place without data when the result is fitted again.
    for (const auto& p : merged)
        for (float v : *p) ASSERT_EQ(v, 1e-6f);
}

TEST(EditPipelineRenders, StarsOverSkyAndSwitches) {
    const int w = 16, h = 16;
    auto sky = Layer({std::make_shared<Plane>(size_t(w) * h, 0.3f)}, w, h, 16);
    auto starsPlane = std::make_shared<Plane>(size_t(w) * h, 0.0f);
    (*starsPlane)[0] = 1.0f;  // bottom-left pixel: display (0, 15)
    EditPipeline pipeline(sky);
    // An identity look with a pinned identity curve passes the sky's 0.3 straight to the output,
    // so the expected samples can be written down without a fit.
    pipeline.SetSkyLayerLook(LayerLook::IdentityMerged());
    pipeline.SetPinnedSkyFit(IdentityFit());
    pipeline.SetStars(Layer({starsPlane}, w, h, 16, true));
    LayerLook starsLook = LayerLook::IdentityMerged();
    pipeline.SetStarsLayerLook(starsLook);
    // The stars look is pre-stretched: its fit is the fixed identity curve.
    const auto full = pipeline.RenderFull();
    // The full render has one channel here, so the sample index is y × w + x; display row 15 is
    // the bottom row that holds the star. The preview index further down is multiplied by 4 for
    // its four bytes per pixel.
    EXPECT_EQ(full.Samples[size_t(15) * w], 65535);                         // stars 1 wins
    EXPECT_EQ(full.Samples[0], EditPipeline::Word(0.3f));                   // stars 0: the sky
    pipeline.SetHideStars(true);
    EXPECT_EQ(pipeline.RenderPreview().Bgra[size_t(15) * w * 4], EditPipeline::Byte(0.3f));
    EXPECT_EQ(pipeline.RenderFull().Samples[size_t(15) * w], 65535);       // full still blends
    pipeline.SetHideStars(false);
    pipeline.SetStarsOnly(true);
    const auto only = pipeline.RenderFull();
    // With the stars alone there is no sky beneath them, so a stars value of 0 becomes black
    // instead of 0.3.
    EXPECT_EQ(only.Samples[0], 0);
    EXPECT_EQ(only.Samples[size_t(15) * w], 65535);
}

TEST(EditPipelineRenders, ErrorsAndLinearAt) {
    const int w = 16, h = 12;
    auto sky = Layer({std::make_shared<Plane>(size_t(w) * h, 0.5f)}, w, h, 16);
    (*sky->Planes()[0])[size_t(h - 1) * w + 3] = 0.25f;  // display (3, 0)
    EditPipeline pipeline(sky);
    // No stars layer has been set at this point, so asking for it alone is an error rather than an
    // empty picture.
    EXPECT_THROW(pipeline.RenderLayerOnly(true), InvalidOperationError);
    try {
        // 11 rows against the sky's 12. FAIL runs only if the layer is accepted without an
        // exception.
        pipeline.SetStars(Layer({std::make_shared<Plane>(size_t(w) * 11, 0.5f)}, w, 11, 16, true));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "The stars layer is not the picture's size. (Parameter 'layer')");
    }
    // The refused layer must not be kept: the size check comes before the pipeline's state
    // changes.
    EXPECT_EQ(pipeline.StarsLayer(), nullptr);
    // Coordinates are those of the display, so (3, 0) reads plane row 11, and the value is the
    // stored 0.25 before any stretch. Outside the picture or without the asked layer, the result
    // is empty.
    EXPECT_EQ(pipeline.LinearAt(false, 3, 0), (std::vector<float>{0.25f}));
    EXPECT_FALSE(pipeline.LinearAt(false, w, 0));
    EXPECT_FALSE(pipeline.LinearAt(false, 0, -1));
    EXPECT_FALSE(pipeline.LinearAt(true, 0, 0));
}

TEST(EditPipelineRenders, ThumbnailsRender) {
    const int w = 120, h = 80;
    auto layer = Layer(Sky(w, h, {0.1f, 0.12f, 0.09f}, 0.003f, 3), w, h, 60);
    const auto stars = EditPipeline::Thumbnail(layer, LayerLook::Default(LayerKind::Stars));
    EXPECT_EQ(stars.Width, 60);
    // 120 × 80 reduced to a width of 60 gives 40 rows of four-byte pixels.
    EXPECT_EQ(stars.Bgra.size(), size_t(60) * 40 * 4);
    Stretch::Curve fit;
    const auto sky = EditPipeline::Thumbnail(layer, false, std::nullopt, &fit);
    EXPECT_EQ(sky.Width, 60);
    EXPECT_GT(fit.DataMax, 0);
    Stretch::Curve again;
    // A curve passed in is used as it is and reported back unchanged, so a caller can keep
    // thumbnails on one stretch without a new measurement.
    EditPipeline::Thumbnail(layer, false, fit, &again);
    EXPECT_EQ(again, fit);
}

TEST(EditPipelineRenders, HeavyLookStaysFinite) {
    const int w = 96, h = 64;
    auto sky = Layer(Sky(w, h, {0.1f, 0.12f, 0.09f}, 0.003f, 3), w, h, 48);
    // A level of 0 with noise makes about half of the background negative, which exercises the
    // guards of the stars path as well as its normal values.
    auto stars = Layer(Sky(w, h, {0.0f, 0.0f, 0.0f}, 0.001f, 3, 9), w, h, 48, true);
    EditPipeline pipeline(sky);
    pipeline.SetStars(stars);
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    // The settings turn on tone, detail, hue, colour balance and contrast together, since a NaN or
    // overflow from one step would travel through those after it.
    look.Shadows = 0.5;
    look.Highlights = -0.4;
    look.FineDetail = 0.5;
    look.DarkStructures = 0.5;
    look.HueRed = 0.5;
    look.LumBlue = 1.3;
    look.SatGreen = 0.5;
    look.Temperature = 0.3;
    look.ScnrAmount = 0.5;
    look.ChannelStretch = 0.5;
    look.Contrast = 0.3;
    pipeline.SetSkyLayerLook(look);
    LayerLook starsLook = LayerLook::Default(LayerKind::Stars);
    starsLook.StarReduce = 0.7;
    starsLook.HaloMagenta = 0.5;
    pipeline.SetStarsLayerLook(starsLook);
    const auto preview = pipeline.RenderPreview();
    EXPECT_EQ(preview.Width, 48);
    const auto crop = pipeline.RenderCrop(10, 10, 40, 30);
    EXPECT_EQ(crop.Height, 30);
    const LayerPlanes merged = pipeline.RenderMergedPlanes();
    // A NaN fails both comparisons, so the range check also catches values that are not finite.
    for (const auto& p : merged)
        for (float v : *p) ASSERT_TRUE(v >= 1e-6f && v <= 1.0f);
}

// Previews keep their masks between renders; every look change must still render exactly as a
// fresh pipeline would.
TEST(EditPipelineRenders, KeptPreviewMasksFollowLookChanges) {
    const int w = 96, h = 64;
    const LayerPlanes skyPlanes = Sky(w, h, {0.1f, 0.12f, 0.09f}, 0.003f, 3);
    const LayerPlanes starPlanes = Sky(w, h, {0.0f, 0.0f, 0.0f}, 0.001f, 3, 9);
    auto sky = Layer(skyPlanes, w, h, 48);
    auto stars = Layer(starPlanes, w, h, 48, true);
    EditPipeline kept(sky);
    kept.SetStars(stars);
    // Renders once with the default looks, so masks from other settings are already kept when the
    // changes begin.
    kept.RenderPreview();
    std::vector<std::pair<LayerLook, LayerLook>> looks;
    LayerLook skyLook = LayerLook::Default(LayerKind::Sky), starsLook = LayerLook::Default(LayerKind::Stars);
    // Changes accumulate from case to case: first saturation, then highlight compression, then the
    // star settings, then shadows. A kept mask that fails to follow one of them shows up in that
    // case's comparison.
    skyLook.Saturation = 1.6;
    looks.emplace_back(skyLook, starsLook);
    skyLook.HighlightCompress = 0.7;
    looks.emplace_back(skyLook, starsLook);
    starsLook.StarReduce = 0.5;
    starsLook.CoreSoftness = 0.2;
    looks.emplace_back(skyLook, starsLook);
    skyLook.Shadows = 0.4;
    looks.emplace_back(skyLook, starsLook);
    for (const auto& [s, t] : looks) {
        kept.SetSkyLayerLook(s);
        kept.SetStarsLayerLook(t);
        // Works on copies of the layers, so nothing the kept pipeline has stored with its own
        // layers can reach the fresh one.
        EditPipeline fresh(CopyOf(*sky));
        fresh.SetStars(CopyOf(*stars));
        fresh.SetSkyLayerLook(s);
        fresh.SetStarsLayerLook(t);
        ASSERT_EQ(kept.RenderPreview().Bgra, fresh.RenderPreview().Bgra);
    }
}

// Two pipelines sharing one colour layer render at once: it is neutralised once, and both
// renders equal a single pipeline's render of an untouched copy.
TEST(EditPipelineRenders, TwoPipelinesShareOneLayer) {
    const int w = 120, h = 80;
    const LayerPlanes planes = Sky(w, h, {0.11f, 0.10f, 0.095f}, 0.002f, 3);
    auto pristine = Layer(planes, w, h, 80);
    // Copied before anything renders, because a render neutralises its layer. The pristine layer
    // is never given to a pipeline and stays the common source for both copies.
    auto reference = CopyOf(*pristine);
    EditPipeline single(reference);
    const auto expected = single.RenderPreview();
    const auto expectedFull = single.RenderFull();

    auto shared = CopyOf(*pristine);
    EditPipeline a(shared), b(shared);
    halvora::engine::PreviewImage pa, pb;
    halvora::engine::stacking::StretchedImage fa;
    std::thread ta([&] { pa = a.RenderPreview(); });
    std::thread tb([&] { pb = b.RenderPreview(); });
    // Pipeline a runs a preview and a full render at the same time while b works on the same
    // layer, so both the pipeline's own lock and the layer's single neutralisation are put to use.
    std::thread tc([&] { fa = a.RenderFull(); });
    // All threads are joined before the images are read, since each thread writes its result
    // without a lock.
    ta.join();
    tb.join();
    tc.join();
    EXPECT_EQ(pa.Bgra, expected.Bgra);
    EXPECT_EQ(pb.Bgra, expected.Bgra);
    EXPECT_EQ(fa.Samples, expectedFull.Samples);
    // A second shift by a racing pipeline would move red away from the single pipeline's result,
    // even if both previews happened to agree.
    EXPECT_EQ(*shared->Planes()[0], *reference->Planes()[0]);
}

// ---- Masks ----------------------------------------------------------------------------------

TEST(RatioMasks, RatiosStayInTheirRanges) {
    const int w = 128, h = 96;
    LayerPlanes planes = Sky(w, h, {0.1f, 0.1f, 0.1f}, 0.01f, 1, 21);
    // Bright large-scale blobs and dark lanes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (*planes[0])[size_t(y) * w + x] += 0.3f * std::exp(-((x - 40) * (x - 40) + (y - 50) * (y - 50)) / 300.0f) -
                                              0.05f * std::exp(-((x - 90) * (x - 90)) / 20.0f);
    // The preview equals the width, so the layer is not binned and masks are checked at full
    // resolution.
    auto layer = Layer(planes, w, h, w);
    EditPipeline pipeline(layer);
    const Stretch::Curve fit = pipeline.FitOf(LayerKind::Sky);
    LayerLook look = LayerLook::Default(LayerKind::Sky);
    look.HighlightCompress = 1;
    Plan plan = Plan::Of(fit, look, 1, LayerKind::Sky);
    LayerView view;
    // The view holds bare pointers. The planes vector still owns the samples and must live as long
    // as the view is used.
    view.Planes = {planes[0]->data()};
    view.Width = w;
    view.Height = h;
    view.BottomFirst = true;
    const MaskRegion region{0, 0, w, h, 1};
    const auto multiscale = masks::ComputeMultiscaleRatio(view, plan, region);
    ASSERT_TRUE(multiscale);
    for (float r : *multiscale) ASSERT_TRUE(r >= 0.45f && r <= 3.0f) << r;
    // Shadows and highlights are pushed to opposite extremes in both directions, so the local-tone
    // ratio is driven towards its lower and its upper limit.
    for (double shadows : {-1.0, 1.0}) {
        plan.Shadows = shadows;
        plan.Highlights = -shadows;
        plan.FineDetail = 1;
        plan.DarkStructures = 1;
        // The tone mask has to be stored in the plan before the tone ratio is computed, because
        // the ratio reads it from there.
        plan.ToneMask = std::make_shared<const std::vector<float>>(masks::ToneMask(view, plan));
        const auto tone = masks::ComputeToneRatio(view, plan, region, {w, h});
        ASSERT_TRUE(tone);
        for (float r : *tone) ASSERT_TRUE(r >= 0.3f && r <= 6.0f) << r;
    }
    // No highlight compression and no local tone: no sky mask at all.
    LayerLook flat = LayerLook::Default(LayerKind::Sky);
    // So small a compression counts as none, and the result is empty rather than a mask of ones.
    flat.HighlightCompress = 0.001;
    EXPECT_FALSE(masks::SkyRatio(view, Plan::Of(fit, flat, 1, LayerKind::Sky), region, {w, h}));
}

// The tone mask, the multiscale and the local-tone ratios start from one set of luminance scales:
// made once and shared, they must give each mask its own definition, whatever the scales made
// before, the region's step and the tone steps that read the deeper scales.
TEST(RatioMasks, SharedScalesGiveEachMaskItsOwnValues) {
    const int w = 96, h = 72;
    LayerPlanes planes = Sky(w, h, {0.1f, 0.12f, 0.09f}, 0.01f, 3, 23);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                (*planes[size_t(c)])[size_t(y) * w + x] += 0.3f * std::exp(-((x - 30) * (x - 30) + (y - 40) * (y - 40)) / 200.0f);
    auto layer = Layer(planes, w, h, w);
    EditPipeline pipeline(layer);
    const Stretch::Curve fit = pipeline.FitOf(LayerKind::Sky);
    LayerView view;
    for (const auto& p : planes) view.Planes.push_back(p->data());
    view.Width = w;
    view.Height = h;
    view.BottomFirst = true;
    // Step is the sampling step of the region, and Made is how many scales are asked for before
    // SkyRatio starts. It varies from 0 to 4, so SkyRatio has to make whichever scales it still
    // lacks.
    struct Case {
        double Compress, Shadows, FineDetail, DarkStructures;
        int32_t Step, Made;
    };
    for (const Case& k : {Case{0.6, 0.4, 0.3, 0.3, 1, 4}, Case{0.6, 0.4, 0.3, 0.3, 1, 0}, Case{0.6, 0.5, 0, 0, 2, 1},
                          Case{0, 0.5, 0.4, 0, 1, 2}, Case{0, -0.3, 0, 0.6, 2, 4}, Case{0.8, 0, 0, 0, 1, 3}}) {
        LayerLook look = LayerLook::Default(LayerKind::Sky);
        look.HighlightCompress = k.Compress;
        Plan plan = Plan::Of(fit, look, 3, LayerKind::Sky);
        plan.Shadows = k.Shadows;
        plan.Highlights = -0.2;
        plan.FineDetail = k.FineDetail;
        plan.DarkStructures = k.DarkStructures;
        // The tone mask is defined on the whole picture at step 1, while the ratios follow the
        // region's step, so a step of 2 must not leak into the mask.
        const MaskRegion whole{0, 0, w, h, 1}, region{0, 0, w, h, k.Step};
        // The tone mask by its definition: five smoothings of the stretched luminance.
        std::vector<float> tone = masks::StretchedLuminance(view, plan, whole);
        for (int32_t step : {1, 2, 4, 8, 16}) tone = masks::AtrousSmooth(tone, w, h, step);
        EXPECT_EQ(masks::ToneMaskFrom(masks::LuminanceScalesOf(view, plan, whole, 4)), tone);
        EXPECT_EQ(masks::ToneMask(view, plan), tone);
        // The plan gets the mask only when shadows are in play, which leaves one case with
        // highlight compression to carry the result.
        if (k.Shadows != 0) plan.ToneMask = std::make_shared<const std::vector<float>>(tone);
        const auto multiscale = k.Compress > 0 ? masks::ComputeMultiscaleRatio(view, plan, region) : std::nullopt;
        const auto local = masks::ComputeToneRatio(view, plan, region, {w, h});
        std::vector<float> expected;
        if (multiscale && local) {
            // When both masks exist they are multiplied in double precision, clamped to 0.3 to 6.0
            // and then rounded to float. Two ratios of 3.0 would give 9.0 and be cut to 6.0. A
            // different order of these steps could break the exact comparison.
            for (size_t i = 0; i < local->size(); ++i)
                expected.push_back(float(std::clamp(double((*local)[i]) * (*multiscale)[i], 0.3, 6.0)));
        } else {
            expected = multiscale ? *multiscale : *local;
        }
        masks::LuminanceScales scales = masks::LuminanceScalesOf(view, plan, region, k.Made);
        const auto shared = masks::SkyRatio(view, plan, region, {w, h}, &scales);
        ASSERT_TRUE(shared);
        EXPECT_EQ(*shared, expected) << k.Compress << " " << k.Shadows << " step " << k.Step << " made " << k.Made;
        // Without scales from the caller the function has to arrive at the same floats, so sharing
        // is purely a saving of work.
        EXPECT_EQ(*masks::SkyRatio(view, plan, region, {w, h}), expected);
    }
}

TEST(RatioMasks, AtrousSmoothAndMinFilterMatchTheirDefinitions) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    // Heights of one band and of several (the smoothing works in bands that share their edge rows).
    for (const auto& size : std::vector<std::pair<int, int>>{{1, 9}, {5, 9}, {37, 9}, {1, 300}, {23, 300}}) {
        const int w = size.first, h = size.second;
        std::vector<float> v(size_t(w) * h);
        for (float& x : v) x = u(rng);
        // Positions outside the picture read the nearest edge pixel. With a step of 16 the kernel
        // reaches 32 pixels, beyond the whole width of the narrow cases.
        const auto at = [&](const std::vector<float>& a, int x, int y) {
            return a[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
        };
        for (int step : {1, 2, 8, 16}) {
            // The smoothing is separable: first along the rows, then down the columns of that
            // result. The weights 1/16, 1/4, 3/8, 1/4 and 1/16 add up to 1, so a flat area keeps
            // its value. Equality is exact, hence the pairing of the terms matters too.
            std::vector<float> rows(v.size()), expected(v.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    rows[size_t(y) * w + x] = 0.0625f * (at(v, x - 2 * step, y) + at(v, x + 2 * step, y)) +
                                              0.25f * (at(v, x - step, y) + at(v, x + step, y)) + 0.375f * at(v, x, y);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected[size_t(y) * w + x] = 0.0625f * (at(rows, x, y - 2 * step) + at(rows, x, y + 2 * step)) +
                                                  0.25f * (at(rows, x, y - step) + at(rows, x, y + step)) +
                                                  0.375f * at(rows, x, y);
            EXPECT_EQ(masks::AtrousSmooth(v, w, h, step), expected) << w << "x" << h << " " << step;
            // The scratch vector starts empty, so the in-place variant has to size it itself.
            std::vector<float> inPlace = v, scratch;
            masks::AtrousSmoothInPlace(inPlace, scratch, w, h, step);
            EXPECT_EQ(inPlace, expected) << w << "x" << h << " " << step << " in place";
        }
        // The flag chooses the neighbourhood: the cross takes the pixel and its four direct
        // neighbours, the square also takes the four diagonals. The check below therefore extends
        // the cross minimum instead of starting over.
        const auto cross = masks::MinFilter(v, w, h, false), square = masks::MinFilter(v, w, h, true);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float c = std::min({at(v, x, y), at(v, x - 1, y), at(v, x + 1, y), at(v, x, y - 1), at(v, x, y + 1)});
                EXPECT_EQ(cross[size_t(y) * w + x], c);
                c = std::min({c, at(v, x - 1, y - 1), at(v, x + 1, y - 1), at(v, x - 1, y + 1), at(v, x + 1, y + 1)});
                EXPECT_EQ(square[size_t(y) * w + x], c);
            }
        }
    }
}

TEST(RatioMasks, StarReductionPasses) {
    // 3 × 3 picture: a bright centre over a dim surround, identity fit.
    const std::vector<float> values = {0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f};
    LayerView view;
    view.Planes = {values.data()};
    view.Width = 3;
    view.Height = 3;
    Plan plan = Plan::Of(IdentityFit(), LayerLook::Default(LayerKind::Stars), 1, LayerKind::Stars);
    plan.StarReduce = 1;
    plan.StarReduceHalo = false;
    const auto full = masks::StarsRatio(view, plan, {0, 0, 3, 3, 4}, 4);  // full render: two passes
    ASSERT_TRUE(full);
    // The minimum around the centre is 0.1, so the star falls to the surround and its ratio is 0.1
    // / 0.5 = 0.2.
    EXPECT_NEAR((*full)[4], 0.1 / 0.5, 1e-6);
    const auto preview = masks::StarsRatio(view, plan, {0, 0, 3, 3, 1}, 4);  // half a pass
    // Half a pass goes halfway to the minimum: 0.5 becomes 0.3, a ratio of 0.6. The smaller region
    // step makes the preview's reduction weaker, as its pixels cover more of the picture.
    EXPECT_NEAR((*preview)[4], (0.5 + (0.1 - 0.5) * 0.5) / 0.5, 1e-6);
    plan.StarReduceHalo = true;
    const std::vector<float> bright = {0.7f, 0.7f, 0.7f, 0.7f, 0.9f, 0.7f, 0.7f, 0.7f, 0.7f};
    view.Planes = {bright.data()};
    // With the halo setting on, a centre of 0.9 in a bright surround of 0.7 is left alone, where
    // the plain minimum would give 0.7 / 0.9, about 0.78.
    EXPECT_EQ((*masks::StarsRatio(view, plan, {0, 0, 3, 3, 4}, 4))[4], 1.0f);
    // Luminance 0 keeps ratio 1.
    const std::vector<float> zero(9, 0.0f);
    view.Planes = {zero.data()};
    // The ratio divides by the luminance, so a black picture would give 0 / 0 without a special
    // case.
    const auto dark = masks::StarsRatio(view, plan, {0, 0, 3, 3, 4}, 4);
    ASSERT_TRUE(dark);
    for (float r : *dark) EXPECT_EQ(r, 1.0f);
}

}  // namespace
