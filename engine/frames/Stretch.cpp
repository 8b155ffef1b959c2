/*
 * Fits a display curve to a linear frame and applies it to values. Measure reduces a grid of
 * sampled pixels to a few order statistics divided by the frame's maximum, Fit turns those into a
 * black point, a white point and a curve shape, and Build chains the two. Level maps a data value
 * to 0..1 through the curve, and Map and LevelRgb build on it for bytes and colour. The toe and
 * midtones formulas in Level must stay in step with Fit, which solves them so that the sky lands
 * on the target.
 */
#include "frames/Stretch.h"
#include "frames/RankSelect.h"
#include "frames/ScratchBuffers.h"
#include "frames/StretchBlend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace halvora::engine {

namespace {

// A NaN passes through unchanged, and hi wins if lo is above it.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
int64_t RoundAway(double v) { return static_cast<int64_t>(std::round(v)); }

}  // namespace

namespace {

// The largest finite value, or 0 when none is above 0. Eight running maxima without branches let
// the compiler keep the whole frame in vector registers; max is exact, so the order is free.
double FiniteMaximum(std::span<const float> pixels) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr size_t kLanes = 8;
    float lanes[kLanes] = {};
    const size_t whole = pixels.size() - pixels.size() % kLanes;
    for (size_t i = 0; i < whole; i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            const float v = pixels[i + k] < kInf ? pixels[i + k] : 0.0f;  // NaN and +inf count as 0
            lanes[k] = lanes[k] > v ? lanes[k] : v;
        }
    }
    float top = 0;
    for (size_t i = whole; i < pixels.size(); ++i)
        if (pixels[i] < kInf && pixels[i] > top) top = pixels[i];
    for (float lane : lanes) top = std::max(top, lane);
    return double(top);
}

}  // namespace

std::vector<double> Stretch::Sample(std::span<const float> pixels, int32_t width, int32_t height, int32_t step) {
    std::vector<double> out;
    if (step < 1 || width <= 0 || height <= 0) return out;
    const size_t w = size_t(width);
    for (int64_t y = 0; y < height; y += step) {
        for (int64_t x = 0; x < width; x += step) {
            const size_t i = size_t(y) * w + size_t(x);
            if (i >= pixels.size()) return out;
            const float v = pixels[i];
            if (std::isfinite(v) && v > 0) out.push_back(double(v));
        }
    }
    return out;
}

// Nearest rank without interpolation, on values sorted ascending: for four values p = 0.5 gives
// 1.5, rounded to index 2.
double Stretch::Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const int64_t n = int64_t(sorted.size());
    const int64_t i = std::clamp<int64_t>(RoundAway(p * double(n - 1)), 0, n - 1);
    return sorted[size_t(i)];
}

// Here p counts among the positive values only. With 100 values of which 20 are not positive, p =
// 0.05 gives 20 + round(3.95) = index 24.
double Stretch::FirstPositivePercentile(const std::vector<double>& sorted, double p) {
    const int64_t n = int64_t(sorted.size());
    const int64_t i0 = std::upper_bound(sorted.begin(), sorted.end(), 0.0) - sorted.begin();
    if (n - i0 < 16) return 0;
    const int64_t i = std::clamp<int64_t>(i0 + RoundAway(p * double(n - i0 - 1)), i0, n - 1);
    return sorted[size_t(i)];
}

// Maps m to 0.5, and m = 0.5 leaves x as it is; Mtf(0.25, 0.5) = -0.375 / -0.5 = 0.75. For x
// inside 0..1, Mtf(Mtf(t, x), x) gives back t, which Fit relies on.
double Stretch::Mtf(double m, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (std::fabs(x - m) < 1e-12) return 0.5;
    return (m - 1) * x / ((2 * m - 1) * x - m);
}

double Stretch::Hyperbolic(double beta, double toe, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (beta <= 0) return x;
    double y;
    if (toe <= 1e-9 || toe >= 0.95) {
        const double a = Asinh(beta * toe), b = Asinh(beta * (1 - toe));
        if (a + b <= 1e-12) return x;
        y = (Asinh(beta * (x - toe)) + a) / (a + b);
    } else {
        const double a = 0.88 * Asinh(0.92 * beta * toe);
        const double d = Asinh(beta * (1 - toe)) + a;
        if (d <= 1e-12) return x;
        if (x >= toe) {
            y = (Asinh(beta * (x - toe)) + a) / d;
        } else {
            const double u = x / toe;
            y = a * (0.3 * u * u * u + 0.32 * u * u + 0.38 * u) / d;
        }
    }
    return Clamp(y, 0, 1);
}

// Bisects on the geometric mean because beta spans eight decades. It relies on a larger beta
// raising the level at x; a target out of reach ends near 1e7.
double Stretch::SolveHyperbolicBeta(double x, double toe, double target) {
    if (x >= target) return 0.1;
    double lo = 0.1, hi = 1e7;
    for (int i = 0; i < 48; ++i) {
        const double mid = std::sqrt(lo * hi);
        if (Hyperbolic(mid, toe, x) < target) lo = mid;
        else hi = mid;
    }
    return std::sqrt(lo * hi);
}

Stretch::Curve Stretch::Build(std::span<const float> pixels, int32_t width, int32_t height, int32_t step,
                              bool hyperbolic, double target, double shadowClip, double white, double sky,
                              double noiseArg, double binning) {
    return Fit(Measure(pixels, width, height, step), hyperbolic, target, shadowClip, white, sky, noiseArg, binning);
}

Stretch::Statistics Stretch::Measure(std::span<const float> pixels, int32_t width, int32_t height, int32_t step) {
    step = std::max(step, 1);
    const size_t n = std::min(pixels.size(), size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    Statistics stats;
    stats.DataMax = FiniteMaximum(pixels.first(n));
    // Also covers a zero or negative width or height, which makes n 0, so the casts to size_t
    // below see only positive sizes.
    if (stats.DataMax <= 0) return stats;

    // The sample stays in floats: dividing by DataMax keeps the order (a monotone map), so each
    // order statistic is found among the floats and divided afterwards, which gives the very
    // values a full sort of the divided sample gives.
    const size_t w = size_t(width), h = size_t(height), s = size_t(step);
    // Rounded up to hold every grid point: 5 rows at step 2 sample rows 0, 2 and 4. Only the first
    // m elements are written and read afterwards.
    std::vector<float> sample = ScratchBuffers::Rent(((h + s - 1) / s) * ((w + s - 1) / s));
    size_t m = 0;
    for (size_t y = 0; y < h; y += s) {
        for (size_t x = 0; x < w; x += s) {
            const size_t i = y * w + x;
            if (i >= pixels.size()) break;
            const float v = pixels[i];
            if (std::isfinite(v) && v > 0) sample[m++] = v;
        }
    }
    if (m > 0) {
        const double top = stats.DataMax;
        const auto at = [m](double p) {
            return size_t(std::clamp<int64_t>(RoundAway(p * double(int64_t(m) - 1)), 0, int64_t(m) - 1));
        };
        const float* const d = sample.data();
        // Every sample lies in (0, DataMax] with DataMax a finite float, so none divides to 0 or
        // below: the first positive one is the first one. Fewer than 16 give 0, as there.
        std::vector<size_t> ranks = {at(0.5)};
        if (m >= 16) ranks.insert(ranks.end(), {at(0.003), at(0.05), at(0.2)});
        const std::vector<uint32_t> found =
            KeysAtRanks<uint32_t>(m, ranks, [d](size_t i) { return std::bit_cast<uint32_t>(d[i]); });
        const auto scaled = [top](uint32_t bits) { return double(std::bit_cast<float>(bits)) / top; };
        stats.Median = scaled(found[0]);
        if (m >= 16) {
            stats.Low = scaled(found[1]);
            stats.P5 = scaled(found[2]);
            stats.P20 = scaled(found[3]);
        }
        // The median absolute deviation of the divided values.
        const double median = stats.Median;
        const size_t middle[] = {ranks[0]};
        const std::vector<uint64_t> deviation = KeysAtRanks<uint64_t>(m, middle, [d, top, median](size_t i) {
            // fabs clears the sign bit; with it set, a negative deviation would rank above the
            // positive ones as an unsigned key.
            return std::bit_cast<uint64_t>(std::fabs(double(d[i]) / top - median));
        });
        stats.Noise = 1.4826 * std::bit_cast<double>(deviation[0]);
    }
    ScratchBuffers::Return(std::move(sample));
    return stats;
}

Stretch::Curve Stretch::Fit(const Statistics& stats, bool hyperbolic, double target, double shadowClip, double white,
                            double sky, double noiseArg, double binning) {
    const double dataMax = stats.DataMax;
    // With no positive data the curve is the identity on 0..1, and DataMax 1 keeps Level from
    // dividing by zero.
    if (dataMax <= 0) return Curve{1, 0, 0.5, 1, 0, 0, 0, 0};
    double med = stats.Median;
    double noise = stats.Noise;
    double low = stats.Low;
    const double p5 = stats.P5;
    const double p20 = stats.P20;

    if (std::isfinite(sky) && sky > 0) {
        const double s = sky / dataMax;
        // A given sky can only lower the median, and the given noise counts only beside a valid
        // sky. The spreads towards P5 and P20 then act as lower bounds for it: a median of 0.10
        // with P5 at 0.067 gives at least 0.02.
        if (s > 0 && s < med) med = s;
        if (std::isfinite(noiseArg) && noiseArg > 0) {
            const double a = (p5 > 0 && p5 < med) ? (med - p5) / 1.65 : 0;
            const double b = med < p20 ? (p20 - med) * 0.42 : 0;
            noise = std::max({noiseArg / dataMax, a, b});
        }
    }
    // Widens the gap from median to low by the binning factor. Median 0.10, low 0.09, noise 0.004
    // and binning 2 give a gap of max(0.02, 0.0064), so low becomes 0.08.
    if (binning > 1 && low > 0) low = std::max(1e-9, med - std::max(binning * std::max(med - low, 0.0), 1.6 * noise));
    white = Clamp(white, 0.001, 1);

    double u = noise;
    // Widens the noise unit when a black point 2.8 units down would cut into the darkest samples.
    // Median 0.10, noise 0.005 and low 0.08 give v = 0.07575 and u = 0.00866, so a shadowClip of
    // -2.8 puts black at 0.07575 instead of 0.086.
    if (shadowClip < 0 && low > 0 && med - 2.8 * noise > 0.96 * low) {
        const double v = std::max(0.0, std::min(low - 0.85 * noise, med - 2.4 * noise));
        if (med > v) u = (med - v) / 2.8;
    }
    // Needs white already clamped: staying at or below 0.99 of it keeps white - black above zero
    // for the divisions here and in Level.
    const double black = Clamp(med + shadowClip * u, 0, 0.99 * white);
    double x = Clamp(med - black, 1e-6, 0.999999) / (white - black);
    x = Clamp(x, 1e-6, 0.999999);
    const double toe = Clamp(0.52 * x, 0, 0.18);

    Curve curve;
    curve.DataMax = dataMax;
    curve.Black = black;
    curve.White = white;
    curve.Median = med;
    curve.Noise = noise;
    curve.Toe = toe;
    if (hyperbolic) {
        curve.Beta = SolveHyperbolicBeta(x, toe, Clamp(target, 0.01, 0.9));
        curve.Midtone = 0.5;
    } else {
        // Solves for the midtone that sends the sky's position x to the target: x = 0.1 and target
        // 0.25 give -0.075 / -0.3 = 0.25, and Mtf(0.25, 0.1) is 0.25 again.
        curve.Midtone = Mtf(target, x);
        curve.Beta = 0;
    }
    return curve;
}

double Stretch::Level(const Curve& c, double value) {
    const double x = value / c.DataMax;
    // Written as a negation so that a NaN value also gives 0.
    if (!(x > c.Black)) return 0;
    double t = (x - c.Black) / (c.White - c.Black);
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (c.Beta > 0) {
        const double y = Hyperbolic(c.Beta, c.Toe, t);
        return c.Midtone == 0.5 ? y : Mtf(c.Midtone, y);
    }
    if (c.Toe > 1e-9) {
        // Undoes Fit's factor 0.52, so k is the sky's position or, where the toe was capped, a
        // point below it. The darkening thus acts only under the sky, and 0.58 + 0.42 = 1 joins it
        // without a step at t = k.
        const double k = std::min(c.Toe / 0.52, 0.5);
        if (t < k) {
            const double u = t / k;
            t = k * u * (0.58 * u * u + 0.42);
        }
    }
    return Mtf(c.Midtone, t);
}

uint8_t Stretch::Map(const Curve& curve, double value) {
    // In the default rounding mode ties go to the even number, so 2.5 becomes 2, unlike RoundAway.
    const double v = std::nearbyint(Level(curve, value) * 255.0);
    return static_cast<uint8_t>(Clamp(v, 0, 255));
}

Stretch::Rgb Stretch::LevelRgb(const Curve& c, double r, double g, double b, double blend, double coreTint,
                               double coreR, double coreG, double coreB) {
    const double lr = Level(c, r), lg = Level(c, g), lb = Level(c, b);
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double L = Level(c, Y);
    if (blend <= 0 && coreTint <= 0) return {lr, lg, lb};
    // In data units like r, g and b. If the black point lies above the median it stands in for the
    // sky, whose level is then 0.
    const double sky = std::max(c.Median, c.Black) * c.DataMax;
    return stretch_detail::BlendTowardLuminance(c, r, g, b, lr, lg, lb, Y, L, sky, blend, coreTint, coreR, coreG,
                                                coreB, [&] { return Level(c, sky); });
}

}  // namespace halvora::engine
