/*
 * Balances three colour planes by their stars and turns them into stretched BGRA bytes; with any
 * other number of planes the first one is drawn in grey. MeasureGains compares star fluxes in red
 * and blue with green, Curve fits a stretch to a thinned-out, balanced luminance, and ToBgra
 * balances each pixel the same way before mapping it. Curve and ToBgra should therefore get the
 * same gains and skies, or the stretch is fitted to other values than it is applied to. Rows are
 * processed in parallel without locks, while the gains probe is shared state behind a mutex. Where
 * the processor has AVX2, colour pixels go four at a time, with the per-pixel form for the rest.
 */
#include "frames/ColourRender.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Compiles the four-lane code in; whether it runs is still decided by the processor check in
// ColourLanesPresent.
#define HALVORA_COLOUR_LANES 1
#endif

#include "core/Error.h"
#include "core/Limits.h"
#include "frames/RankSelect.h"
#include "frames/ScratchBuffers.h"
#include "frames/StretchBlend.h"

namespace halvora::engine {

namespace {

// Guards gainsProbe. MeasureGains calls the probe while holding this lock, so a probe must not
// call SetGainsProbe, or MeasureGains with three planes, on the same thread.
std::mutex probeMutex;
ColourRender::GainsProbe gainsProbe;

// Sorts the caller's vector in place and needs at least one value. An even count averages the
// middle two: 1, 2, 3, 10 gives 2.5.
double MedianOf(std::vector<float>& v) {
    const size_t n = v.size();
    std::sort(v.begin(), v.end());
    return n % 2 ? double(v[n / 2]) : 0.5 * (double(v[n / 2 - 1]) + double(v[n / 2]));
}

// The median of the values within 3 × 1.4826 MAD of the median, found twice (reorders them).
double ClippedMedian(std::vector<float>& values) {
    double level = MedianOf(values);
    // Both passes start from the full set of values; only the level carries over, so a value
    // dropped in the first pass can return in the second.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<float> deviations;
        deviations.reserve(values.size());
        for (float v : values) deviations.push_back(float(std::fabs(double(v) - level)));
        const double window = 3.0 * 1.4826 * MedianOf(deviations);
        // A zero window means at least about half the values equal the level, so the median
        // already found stands.
        if (!(window > 0)) break;
        // About half the values lie within one MAD of the level and the window is about 4.45 MAD
        // wide on each side, so this list does not end up empty.
        std::vector<float> kept;
        kept.reserve(values.size());
        for (float v : values)
            if (std::fabs(double(v) - level) <= window) kept.push_back(v);
        level = MedianOf(kept);
    }
    return level;
}

// ApertureFlux uses the low quartile and MeasureGains the clipped median, so changing one sky
// estimate leaves the other's results alone.
enum class AnnulusSky { LowQuartile, ClippedMedian };

// Sums the pixels within r of the star and subtracts the sky level of a surrounding ring once per
// summed pixel. NaN stands for every case that cannot be measured, which callers catch with a
// !(flux > 0) test.
double MeasureAperture(std::span<const float> plane, int32_t width, int32_t height, double x, double y, double r,
                       AnnulusSky skyKind) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return kNaN;
    const double cxd = std::nearbyint(x), cyd = std::nearbyint(y);
    // The ring starts clear of the aperture so the star's outer light stays out of the sky. For r
    // = 4 it runs from 7.5 to 12, and the half-width of the window becomes 13.
    const double rIn = r + std::max(3.5, 0.55 * r);
    const double rOut = rIn + std::max(4.5, 0.65 * r);
    const double hd = std::ceil(rOut + 1);
    // The whole window must fit in the picture. The test is done in double, before the casts
    // below, so a huge coordinate is rejected here instead of overflowing an integer.
    if (cxd - hd < 0 || cyd - hd < 0 || cxd + hd >= width || cyd + hd >= height) return kNaN;
    if (plane.size() < size_t(width) * size_t(height)) return kNaN;
    const int64_t cx = int64_t(cxd), cy = int64_t(cyd), h = int64_t(hd);
    double sum = 0;
    int64_t count = 0;
    std::vector<float> sky;
    sky.reserve(160);
    for (int64_t py = cy - h; py <= cy + h; ++py) {
        for (int64_t px = cx - h; px <= cx + h; ++px) {
            const float v = plane[size_t(py) * size_t(width) + size_t(px)];
            // Zero is treated like NaN, as a pixel without data. One such pixel anywhere in the
            // square window, even outside the ring, rejects the star.
            if (std::isnan(v) || v == 0) return kNaN;
            // Distances are taken from the star's exact centre; the rounded one only places the
            // window.
            const double d = std::hypot(double(px) - x, double(py) - y);
            if (d <= r) {
                sum += v;
                ++count;
            }
            // Pixels between r and rIn count neither as star nor as sky.
            if (d >= rIn && d <= rOut) sky.push_back(v);
        }
    }
    if (sky.size() < 12 || count < 1) return kNaN;
    if (skyKind == AnnulusSky::ClippedMedian) return sum - ClippedMedian(sky) * double(count);
    std::sort(sky.begin(), sky.end());
    // With 160 ring pixels this is the sorted value at index 40.
    const float low = sky[size_t(std::floor(0.25 * double(sky.size())))];
    // The sky total is rounded to float before the subtraction, so doing it in double would change
    // the low digits of the flux.
    return sum - double(float(low * float(count)));
}

}  // namespace

void ColourRender::SetGainsProbe(GainsProbe probe) {
    const std::lock_guard lock(probeMutex);
    gainsProbe = std::move(probe);
}

double ColourRender::ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                                  double r) {
    return MeasureAperture(plane, width, height, x, y, r, AnnulusSky::LowQuartile);
}

// Returns one multiplier per plane. Green is the reference and stays at 1, and a plane count other
// than three gives all ones.
std::vector<double> ColourRender::MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                               int32_t height, std::span<const StarMark> stars,
                                               double smallestRadius) {
    std::vector<double> gains(planes.size(), 1.0);
    if (planes.size() == 3) {
        std::vector<const StarMark*> chosen;
        for (const StarMark& s : stars)
            if (!s.Saturated && s.Flux > 0) chosen.push_back(&s);
        // The stable sort keeps the caller's order among equal fluxes, so the cut at 250 stars
        // picks the same ones each time.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const StarMark* a, const StarMark* b) { return a->Flux > b->Flux; });
        if (chosen.size() > 250) chosen.resize(250);
        std::vector<double> redRatios, blueRatios;
        std::vector<std::array<double, 2>> measured;
        for (const StarMark* s : chosen) {
            // The aperture grows with the star: a Fwhm of 4 gives a radius of 8.8 unless
            // smallestRadius is larger. The clamp needs smallestRadius to be at most 22.
            const double radius = s->Fwhm > 0 ? std::clamp(2.2 * s->Fwhm, smallestRadius, 22.0) : smallestRadius;
            // The sky of each star's annulus is its clipped median: the 25th percentile reads a
            // noisier plane lower, so red and blue (one pixel of a Bayer cell each against green's
            // two) came out brighter than green by the noise times the aperture's area, grey stars
            // of a ten-frame stack 14 % so.
            const double r = MeasureAperture(planes[0], width, height, s->X, s->Y, radius, AnnulusSky::ClippedMedian);
            // Written as a negation so that NaN is skipped too. A star enters the lists only when
            // all three fluxes are positive, which keeps both ratio lists and the measured
            // positions in step.
            if (!(r > 0)) continue;
            const double g = MeasureAperture(planes[1], width, height, s->X, s->Y, radius, AnnulusSky::ClippedMedian);
            if (!(g > 0)) continue;
            const double b = MeasureAperture(planes[2], width, height, s->X, s->Y, radius, AnnulusSky::ClippedMedian);
            if (!(b > 0)) continue;
            // Green over red is the factor that lifts red to green: fluxes of 1200 and 800 give
            // 1.5.
            redRatios.push_back(g / r);
            blueRatios.push_back(g / b);
            measured.push_back({s->X, s->Y});
        }
        auto gainOf = [](std::vector<double>& ratios) {
            // Too few stars for a trimmed mean, so the channel is left as it is.
            if (ratios.size() < 12) return 1.0;
            std::sort(ratios.begin(), ratios.end());
            // Drops a fifth of the ratios at each end as outliers: 12 ratios lose 2 on each side
            // and the middle 8 are averaged. With at least 12 ratios the divisor below stays
            // positive.
            const size_t cut = std::max<size_t>(1, ratios.size() / 5);
            double sum = 0;
            for (size_t i = cut; i + cut < ratios.size(); ++i) sum += ratios[i];
            return std::clamp(sum / double(ratios.size() - 2 * cut), 0.25, 8.0);
        };
        gains[0] = gainOf(redRatios);
        gains[2] = gainOf(blueRatios);
        const std::lock_guard lock(probeMutex);
        if (gainsProbe) gainsProbe({planes, width, height, stars, smallestRadius, std::move(measured), gains});
    }
    return gains;
}

// The order is part of the interface, as Curve picks a preset by its index. The array is static,
// so the returned reference stays valid.
const std::array<ColourRender::Preset, 3>& ColourRender::Presets() {
    static const std::array<Preset, 3> presets{
        {{"Normal", 0.15, -3.0}, {"Strong", 0.25, -2.8}, {"Extreme", 0.40, -2.0}}};
    return presets;
}

namespace {

// A list that is too short means no correction: a gain of 1 here and a sky of 0 below, so callers
// may pass empty spans.
double GainAt(std::span<const double> gains, size_t c) { return c < gains.size() ? gains[c] : 1.0; }
double SkyAt(std::span<const double> skies, size_t c) { return c < skies.size() ? skies[c] : 0.0; }
// The level every balanced channel is lifted back to: the green sky for three skies, else the first.
double Pedestal(std::span<const double> skies) {
    return skies.size() >= 3 ? skies[1] : (skies.empty() ? 0.0 : skies[0]);
}

}  // namespace

Stretch::Curve ColourRender::Curve(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                                   int32_t step, std::span<const double> gains, std::span<const double> skies,
                                   int32_t presetIndex) {
    // An index outside the list is moved to the nearest preset rather than rejected.
    const Preset& preset = Presets()[size_t(std::clamp(presetIndex, 0, 2))];
    step = std::max(step, 1);
    if (width <= 0 || height <= 0 || planes.empty()) return Stretch::Build({}, 0, 0, 1, false, preset.TargetBackground,
                                                                            preset.ShadowClip, 1);
    const size_t n = size_t(width) * size_t(height);
    for (const auto& p : planes)
        if (p.size() < n) throw ArgumentError("A plane does not hold width x height values.");
    // Rounds up so the last partial step still gives a sample: width 10 with step 4 reads columns
    // 0, 4 and 8. The sum is done in 64 bits so a large step cannot overflow it.
    const int32_t sw = int32_t((int64_t(width) + step - 1) / step), sh = int32_t((int64_t(height) + step - 1) / step);
    const size_t count = size_t(sw) * size_t(sh);
    std::vector<float> sample = ScratchBuffers::Rent(count);
    const bool colour = planes.size() == 3;
    const float p = float(Pedestal(skies));
    float g[3], k[3];
    for (size_t c = 0; c < 3; ++c) {
        g[c] = float(GainAt(gains, c));
        k[c] = float(SkyAt(skies, c));
    }
    // Each sample row is written by one task alone, so the loop needs no locking.
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, sh, 64), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t r = rows.begin(); r < rows.end(); ++r)
            for (int32_t q = 0; q < sw; ++q) {
                const size_t i = size_t(r) * size_t(step) * size_t(width) + size_t(q) * size_t(step);
                float v;
                if (colour) {
                    // With red sky 80, green sky 100 and red gain 1.5, a red value of 90 becomes
                    // (90 - 80) × 1.5 + 100 = 115, while the red sky itself lands on 100, level
                    // with green.
                    const float R = (planes[0][i] - k[0]) * g[0] + p, G = (planes[1][i] - k[1]) * g[1] + p,
                                B = (planes[2][i] - k[2]) * g[2] + p;
                    v = (R + 2 * G + B) / 4;
                } else {
                    // A grey plane is taken as it is, without gain or sky, just as ToBgra maps it.
                    v = planes[0][i];
                }
                sample[size_t(r) * size_t(sw) + size_t(q)] = v;
            }
    });
    std::vector<float> kept = ScratchBuffers::Rent(count);
    size_t m = 0;
    for (float v : sample)
        if (std::isfinite(v) && v > 0) kept[m++] = v;
    // Both keep NoValue when fewer than 64 samples are finite and positive, and are handed to
    // Build like that.
    double level = Stretch::NoValue, noise = Stretch::NoValue;
    if (m >= 64) {
        // The sky level is a rank among the darkest `dark` values and the noise the same rank of
        // their deviations from it: found by rank, as sorting them would place them. The darkest
        // values are those below the last of them and as many copies of it as they hold.
        float* const d = kept.data();
        // For positive finite floats the bit patterns, read as unsigned integers, sort in the same
        // order as the values. The filter above is what makes this hold.
        const auto bits = [d](size_t i) { return std::bit_cast<uint32_t>(d[i]); };
        // For m = 1000 this is 400, and the ranks asked for are 399 and 200. At least 64 values
        // are present, so the minimum of 32 stays within them.
        const size_t dark = std::max<size_t>(32, size_t(std::floor(0.4 * double(m))));
        const size_t ranks[] = {dark - 1, dark / 2};
        const std::vector<uint32_t> found = KeysAtRanks<uint32_t>(m, ranks, bits);
        const float last = std::bit_cast<float>(found[0]);
        level = std::bit_cast<float>(found[1]);
        const auto deviation = [level](float v) { return float(std::fabs(double(v) - level)); };
        // Packs the deviations into the front of the same array. The write index never passes the
        // read index, so no value is overwritten before it is read. Fewer than `dark` values lie
        // strictly below `last`; the fill after the loop adds the missing copies of it, for
        // example 3 when 397 of 400 are below.
        size_t below = 0;
        for (size_t i = 0; i < m; ++i)
            if (d[i] < last) d[below++] = deviation(d[i]);
        std::fill(d + below, d + dark, deviation(last));
        const size_t middle[] = {dark / 2};
        // The factor 1.4826 turns a median absolute deviation into a standard deviation for
        // normally distributed noise.
        noise = 1.4826 * double(std::bit_cast<float>(KeysAtRanks<uint32_t>(dark, middle, bits)[0]));
    }
    ScratchBuffers::Return(std::move(kept));
    const Stretch::Curve curve = Stretch::Build(std::span<const float>(sample.data(), count), sw, sh, 1, false,
                                                preset.TargetBackground, preset.ShadowClip, 1, level, noise, 1);
    // Given back only after Build has read it through the span. The curve is a separate result and
    // is returned afterwards.
    ScratchBuffers::Return(std::move(sample));
    return curve;
}

std::vector<uint8_t> ColourRender::ToBgra(const std::vector<std::span<const float>>& planes, int32_t width,
                                          int32_t height, const Stretch::Curve& curve, std::span<const double> gains,
                                          std::span<const double> skies) {
    if (width <= 0 || height <= 0 || planes.empty()) return {};
    // The rented bytes are not cleared here; the overload below writes all four bytes of each
    // pixel, alpha included.
    std::vector<uint8_t> out = ScratchBuffers::RentBytes(size_t(width) * size_t(height) * 4);
    ToBgra(planes, width, height, curve, gains, skies, out);
    return out;
}

namespace {

// The colour picture's bytes of one pixel: its levels lifted toward the luminance, then the
// saturation pushed up a little around their own luminance.
inline void ColourPixel(const Stretch::Curve& curve, float R, float G, float B, uint8_t* o) {
    // The strength 0.55 appears again in FourPixels, as do the luminance weights and the 1.18
    // below. Change them together, or pixels in one picture will differ by the path they took.
    const Stretch::Rgb l = Stretch::LevelRgb(curve, R, G, B, 0.55, 0, 1, 1, 1);
    const double Y = 0.2126 * l.R + 0.7152 * l.G + 0.0722 * l.B;
    auto byte = [&](double c) {
        // Moves a level away from the pixel's luminance: 0.6 at Y = 0.5 becomes 0.618, which gives
        // byte 158 instead of 153.
        const double v = std::nearbyint(((c - Y) * 1.18 + Y) * 255.0);
        return v >= 0 ? uint8_t(std::min(v, 255.0)) : uint8_t(0);  // NaN gives 0
    };
    // Writes blue, green and red only; the caller sets the alpha byte.
    o[0] = byte(l.B);
    o[1] = byte(l.G);
    o[2] = byte(l.R);
}

#ifdef HALVORA_COLOUR_LANES
// Lets the compiler use AVX2 in the marked functions alone, so they may run only after
// ColourLanesPresent has returned true. Adding fma could let it fuse a multiply and an add, which
// rounds once instead of twice and can change the bits.
#define HALVORA_COLOUR_WIDE __attribute__((target("avx2")))

// ColourPixel of four pixels at once, one per lane, for a midtones curve (no hyperbolic part):
// the same double operations in the same order as Stretch::Level, Stretch::LevelRgb and
// BlendTowardLuminance, each branch a selection, so every lane gives the same bits. Four pixels
// with a value that is not finite take the per-pixel form.
struct Lanes {
    // Constants worked out once per picture. black, range and the toe and mid values are fractions
    // of dataMax, sky and noise are in pixel units, and skyLevel and lower are output levels.
    // ToBgra fills the struct by position, so the order here must match it.
    double dataMax, black, range, toe, toeK, mid, midA, midB, sky, skyLevel, noise, lower;
    bool hasToe, hasNoise;
};

// The blend takes `yes` in lanes where the mask is set; note that `no` comes first.
HALVORA_COLOUR_WIDE inline __m256d Pick(__m256d no, __m256d yes, __m256d mask) { return _mm256_blendv_pd(no, yes, mask); }
// std::max(a, b) is (a < b ? b : a); std::min(a, b) is (b < a ? b : a).
HALVORA_COLOUR_WIDE inline __m256d Max(__m256d a, __m256d b) { return Pick(a, b, _mm256_cmp_pd(a, b, _CMP_LT_OQ)); }
HALVORA_COLOUR_WIDE inline __m256d Min(__m256d a, __m256d b) { return Pick(a, b, _mm256_cmp_pd(b, a, _CMP_LT_OQ)); }
// A NaN lane fails both comparisons and passes through unchanged.
HALVORA_COLOUR_WIDE inline __m256d Clamp01(__m256d v) { return Min(Max(v, _mm256_setzero_pd()), _mm256_set1_pd(1)); }
// z² × (3 - 2z), an S-shaped ramp for z from 0 to 1: 0.25 gives about 0.156 and 0.5 gives 0.5.
HALVORA_COLOUR_WIDE inline __m256d Smooth(__m256d z) {
    return _mm256_mul_pd(_mm256_mul_pd(z, z), _mm256_sub_pd(_mm256_set1_pd(3), _mm256_mul_pd(_mm256_set1_pd(2), z)));
}

// A level lifted toward h by weight, kept where the lift leaves the pixel alone.
HALVORA_COLOUR_WIDE inline __m256d Lift(__m256d l, __m256d h, __m256d weight, __m256d keep) {
    return Pick(Clamp01(_mm256_add_pd(l, _mm256_mul_pd(_mm256_sub_pd(h, l), weight))), l, keep);
}

// A byte of the saturation pushed up around the luminance Y: nearbyint, then v >= 0 ? min(v, 255) : 0.
HALVORA_COLOUR_WIDE inline __m128i Bytes(__m256d v, __m256d Y) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d scaled = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(v, Y), _mm256_set1_pd(1.18)), Y),
                                         _mm256_set1_pd(255.0));
    // Uses the current rounding mode, as nearbyint does in the per-pixel form.
    const __m256d rounded = _mm256_round_pd(scaled, _MM_FROUND_CUR_DIRECTION);
    const __m256d clamped = Pick(zero, Min(rounded, _mm256_set1_pd(255.0)), _mm256_cmp_pd(rounded, zero, _CMP_GE_OQ));
    // The values are whole and within 0 to 255 by now, so truncating loses nothing.
    return _mm256_cvttpd_epi32(clamped);
}

// Computes every branch for all four lanes and then picks. Later picks override earlier ones, so
// the tests that come first in scalar code are applied last here.
HALVORA_COLOUR_WIDE inline __m256d LevelLanes(const Lanes& c, __m256d value) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d x = _mm256_div_pd(value, _mm256_set1_pd(c.dataMax));
    // The unordered form of the comparison also counts NaN as dark.
    const __m256d dark = _mm256_cmp_pd(x, _mm256_set1_pd(c.black), _CMP_NGT_UQ);  // !(x > black)
    __m256d t = _mm256_div_pd(_mm256_sub_pd(x, _mm256_set1_pd(c.black)), _mm256_set1_pd(c.range));
    // Taken before the toe reshapes t, since they test the original position between black and
    // white.
    const __m256d low = _mm256_cmp_pd(t, zero, _CMP_LE_OQ), high = _mm256_cmp_pd(t, one, _CMP_GE_OQ);
    // Below toeK the toe bends the curve down. At t = toeK, u is 1 and 0.58 + 0.42 = 1, so it
    // joins the straight part without a jump.
    if (c.hasToe) {
        const __m256d u = _mm256_div_pd(t, _mm256_set1_pd(c.toeK));
        const __m256d toed = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(c.toeK), u),
                                           _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.58), u), u),
                                                         _mm256_set1_pd(0.42)));
        t = Pick(t, toed, _mm256_cmp_pd(t, _mm256_set1_pd(c.toeK), _CMP_LT_OQ));
    }
    // Stretch::Mtf(midtone, t).
    __m256d m = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(c.midA), t), _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(c.midB), t), _mm256_set1_pd(c.mid)));
    // Clearing the sign bit gives the absolute value. At the midtone itself the formula comes to
    // one half, and lanes this close to it are set to exactly 0.5.
    const __m256d near = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(t, _mm256_set1_pd(c.mid))),
                                       _mm256_set1_pd(1e-12), _CMP_LT_OQ);
    m = Pick(m, _mm256_set1_pd(0.5), near);
    m = Pick(m, one, _mm256_cmp_pd(t, one, _CMP_GE_OQ));
    m = Pick(m, zero, _mm256_cmp_pd(t, zero, _CMP_LE_OQ));
    m = Pick(m, one, high);
    m = Pick(m, zero, low);
    return Pick(m, zero, dark);
}

// Four pixels' bytes into o (16 bytes, alpha included); false, with nothing written, when one of
// them is not finite.
HALVORA_COLOUR_WIDE bool FourPixels(const Lanes& c, const float* r, const float* g, const float* b, const float* k,
                                    const float* gain, float pedestal, uint8_t* o) {
    // The balance is done in float and widened afterwards, as in the per-pixel form; doing it in
    // double would round differently.
    const __m128 Rf = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(r), _mm_set1_ps(k[0])), _mm_set1_ps(gain[0])),
                                 _mm_set1_ps(pedestal));
    const __m128 Gf = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g), _mm_set1_ps(k[1])), _mm_set1_ps(gain[1])),
                                 _mm_set1_ps(pedestal));
    const __m128 Bf = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b), _mm_set1_ps(k[2])), _mm_set1_ps(gain[2])),
                                 _mm_set1_ps(pedestal));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(Rf, absMask), inf),
                                                _mm_cmplt_ps(_mm_and_ps(Gf, absMask), inf)),
                                     _mm_cmplt_ps(_mm_and_ps(Bf, absMask), inf));
    // An absolute value below infinity is false for NaN as well. Leaving before any store lets the
    // caller redo these four pixels.
    if (_mm_movemask_ps(finite) != 0xf) return false;
    const __m256d R = _mm256_cvtps_pd(Rf), G = _mm256_cvtps_pd(Gf), B = _mm256_cvtps_pd(Bf);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d lr = LevelLanes(c, R), lg = LevelLanes(c, G), lb = LevelLanes(c, B);
    const __m256d Y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.2126), R), _mm256_mul_pd(_mm256_set1_pd(0.7152), G)),
                                    _mm256_mul_pd(_mm256_set1_pd(0.0722), B));
    const __m256d L = LevelLanes(c, Y);
    // BlendTowardLuminance with the sky's constants.
    const __m256d s = _mm256_sub_pd(Y, _mm256_set1_pd(c.sky));
    // Without a measured noise, a tenth of the excess over the sky stands in, with a tiny floor
    // based on dataMax.
    const __m256d n = c.hasNoise ? _mm256_set1_pd(c.noise) : Max(_mm256_mul_pd(_mm256_set1_pd(c.dataMax), _mm256_set1_pd(1e-6)), _mm256_mul_pd(_mm256_set1_pd(0.1), s));
    const __m256d dr = _mm256_sub_pd(R, _mm256_set1_pd(c.sky)), dg = _mm256_sub_pd(G, _mm256_set1_pd(c.sky)), db = _mm256_sub_pd(B, _mm256_set1_pd(c.sky));
    // std::max({a, b, c}) keeps the first of equal largest values.
    const __m256d most = Max(Max(dr, dg), db);
    // A strongly coloured pixel counts even when its luminance is low: blue alone 100 above the
    // sky adds 7.22 to the luminance, but 75 is used here.
    const __m256d snr = _mm256_div_pd(Max(s, _mm256_mul_pd(_mm256_set1_pd(0.75), most)), Max(n, _mm256_set1_pd(1e-12)));
    const __m256d untouched = _mm256_or_pd(_mm256_cmp_pd(snr, _mm256_set1_pd(0.25), _CMP_LE_OQ),
                                           _mm256_cmp_pd(L, _mm256_set1_pd(1e-6), _CMP_LE_OQ));
    // The first factor ramps from 0 at a ratio of 0.25 to 1 at 1.6, so 0.925 gives 0.5. The second
    // fades the lift in over the first 0.055 above `lower`.
    const __m256d w = _mm256_mul_pd(Clamp01(_mm256_div_pd(_mm256_sub_pd(snr, _mm256_set1_pd(0.25)), _mm256_set1_pd(1.35))),
                                    Clamp01(_mm256_div_pd(_mm256_sub_pd(L, _mm256_set1_pd(c.lower)), _mm256_set1_pd(0.055))));
    const __m256d keep = _mm256_or_pd(untouched, _mm256_cmp_pd(w, zero, _CMP_LE_OQ));
    // The slope that carries the luminance's excess over the sky to its stretched level. Using one
    // slope for all three channels keeps their proportions.
    const __m256d kk = _mm256_div_pd(Max(_mm256_sub_pd(L, _mm256_set1_pd(c.skyLevel)), zero),
                                     Max(s, _mm256_mul_pd(_mm256_set1_pd(c.dataMax), _mm256_set1_pd(1e-9))));
    __m256d hr = Max(_mm256_add_pd(_mm256_mul_pd(dr, kk), _mm256_set1_pd(c.skyLevel)), zero);
    __m256d hg = Max(_mm256_add_pd(_mm256_mul_pd(dg, kk), _mm256_set1_pd(c.skyLevel)), zero);
    __m256d hb = Max(_mm256_add_pd(_mm256_mul_pd(db, kk), _mm256_set1_pd(c.skyLevel)), zero);
    const __m256d M = Max(Max(hr, hg), hb);
    // Marks lanes whose brightest lifted channel passes 0.92 and also stands above the luminance
    // level.
    const __m256d rolled = _mm256_andnot_pd(
        keep, _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(M, _mm256_set1_pd(0.92), _CMP_GT_OQ),
                                          _mm256_cmp_pd(L, _mm256_set1_pd(0.999), _CMP_LT_OQ)),
                            _mm256_cmp_pd(_mm256_sub_pd(M, L), _mm256_set1_pd(1e-6), _CMP_GT_OQ)));
    const int rolledLanes = _mm256_movemask_pd(rolled);
    if (rolledLanes != 0) {
        // The highlight roll-off: its tanh lane by lane from the library, the rest in lanes.
        const __m256d q = _mm256_div_pd(_mm256_sub_pd(M, L), Max(_mm256_sub_pd(one, L), _mm256_set1_pd(1e-4)));
        alignas(32) double qs[4], q2s[4];
        _mm256_store_pd(qs, q);
        for (int l = 0; l < 4; ++l) {
            q2s[l] = qs[l];
            // Up to 0.8 of the room between L and 1 is left alone; beyond that tanh bends it so it
            // does not pass 1. A q of 1.0 becomes about 0.952.
            if ((rolledLanes >> l & 1) && !(qs[l] <= 0.8)) q2s[l] = 0.8 + 0.2 * std::tanh((qs[l] - 0.8) / 0.2);
        }
        const __m256d q2 = _mm256_load_pd(q2s);
        // Scales each channel's distance from L by q2 / q, which keeps the channels in proportion.
        // Lanes that are not rolled may divide by zero here, but Pick discards their result.
        hr = Pick(hr, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hr, L), q2), q), L), rolled);
        hg = Pick(hg, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hg, L), q2), q), L), rolled);
        hb = Pick(hb, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hb, L), q2), q), L), rolled);
    }
    const __m256d brightest = Max(Max(R, G), B);
    // Goes from 0 at 0.4 of dataMax to 1 at 0.85, measured on the brightest channel before the
    // stretch.
    const __m256d t = Clamp01(_mm256_div_pd(_mm256_sub_pd(_mm256_div_pd(brightest, _mm256_set1_pd(c.dataMax)), _mm256_set1_pd(0.4)),
                                            _mm256_set1_pd(0.45)));
    // Bright pixels are lifted less: the full 0.55 falls to 0.55 × 0.15 = 0.0825 at the top of the
    // ramp.
    const __m256d weight = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.55), Smooth(w)),
                                         _mm256_sub_pd(one, _mm256_mul_pd(_mm256_set1_pd(0.85), Smooth(t))));
    const __m256d oR = Lift(lr, hr, weight, keep), oG = Lift(lg, hg, weight, keep), oB = Lift(lb, hb, weight, keep);
    const __m256d Yo = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.2126), oR), _mm256_mul_pd(_mm256_set1_pd(0.7152), oG)),
                                     _mm256_mul_pd(_mm256_set1_pd(0.0722), oB));
    const __m128i vb = Bytes(oB, Yo), vg = Bytes(oG, Yo), vr = Bytes(oR, Yo);
    // Blue sits in the lowest byte of each 32-bit lane, so on little-endian x86 memory holds blue,
    // green, red, alpha.
    const __m128i pixels = _mm_or_si128(_mm_or_si128(vb, _mm_slli_epi32(vg, 8)),
                                        _mm_or_si128(_mm_slli_epi32(vr, 16), _mm_set1_epi32(int32_t(0xff000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), pixels);
    return true;
}

bool ColourLanesPresent() {
    // The static is initialised once, even if several threads arrive together.
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}
#endif

}  // namespace

void ColourRender::ToBgra(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                          const Stretch::Curve& curve, std::span<const double> gains, std::span<const double> skies,
                          std::span<uint8_t> out) {
    if (width <= 0 || height <= 0 || planes.empty()) return;
    const size_t n = size_t(width) * size_t(height);
    for (const auto& plane : planes)
        if (plane.size() < n) throw ArgumentError("A plane does not hold width x height values.");
    // The sizes are checked here because the loops below index planes and output without further
    // tests.
    if (out.size() < n * 4) throw ArgumentError("The picture does not hold width x height pixels.");
    const bool colour = planes.size() == 3;
    const float p = float(Pedestal(skies));
    float g[3], k[3];
    for (size_t c = 0; c < 3; ++c) {
        g[c] = float(GainAt(gains, c));
        k[c] = float(SkyAt(skies, c));
    }
#ifdef HALVORA_COLOUR_LANES
    // The four-lane form needs a midtones curve whose constants are ordinary numbers.
    const bool lanes = colour && ColourLanesPresent() && !(curve.Beta > 0) && curve.DataMax > 0 &&
                       std::isfinite(curve.DataMax) && std::isfinite(curve.Black) && std::isfinite(curve.White) &&
                       std::isfinite(curve.Midtone) && std::isfinite(curve.Toe) && std::isfinite(curve.Noise) &&
                       std::isfinite(curve.Median);
    Lanes c{};
    if (lanes) {
        // The sky is not allowed below the black point. Its level comes from the scalar
        // Stretch::Level, so both paths start from the same number.
        const double sky = std::max(curve.Median, curve.Black) * curve.DataMax;
        const double skyLevel = Stretch::Level(curve, sky);
        // Positional, in the order of the Lanes fields. The toe's end is Toe / 0.52, at most 0.5:
        // a Toe of 0.13 gives 0.25.
        c = Lanes{curve.DataMax, curve.Black, curve.White - curve.Black,
                  curve.Toe, std::min(curve.Toe / 0.52, 0.5), curve.Midtone,
                  curve.Midtone - 1, 2 * curve.Midtone - 1, sky,
                  skyLevel, curve.Noise * curve.DataMax,
                  std::max(skyLevel - 0.02, 0.025), curve.Toe > 1e-9, curve.Noise > 0};
    }
#endif
    // Each task writes its own row and only reads the curve and constants, so rows need no
    // locking.
    tbb::parallel_for(int32_t(0), height, [&](int32_t y) {
        int32_t x = 0;
        const size_t row = size_t(y) * size_t(width);
        if (colour) {
#ifdef HALVORA_COLOUR_LANES
            if (lanes) {
                // Takes whole groups of four so no load runs past the row: width 10 does columns 0
                // to 7 here and leaves 8 and 9 to the loop below.
                for (; x + 4 <= width; x += 4) {
                    const size_t i = row + size_t(x);
                    if (FourPixels(c, planes[0].data() + i, planes[1].data() + i, planes[2].data() + i, k, g, p,
                                   out.data() + i * 4))
                        continue;
                    // One value that is not finite sends the whole group through the per-pixel
                    // form.
                    for (size_t j = i; j < i + 4; ++j) {
                        ColourPixel(curve, (planes[0][j] - k[0]) * g[0] + p, (planes[1][j] - k[1]) * g[1] + p,
                                    (planes[2][j] - k[2]) * g[2] + p, out.data() + j * 4);
                        out[j * 4 + 3] = 255;
                    }
                }
            }
#endif
            // Finishes the row after the groups of four, or does all of it when the lanes are not
            // in use, as x is then still 0.
            for (; x < width; ++x) {
                const size_t i = row + size_t(x);
                const float R = (planes[0][i] - k[0]) * g[0] + p, G = (planes[1][i] - k[1]) * g[1] + p,
                            B = (planes[2][i] - k[2]) * g[2] + p;
                ColourPixel(curve, R, G, B, out.data() + i * 4);
                out[i * 4 + 3] = 255;
            }
            return;
        }
        for (; x < width; ++x) {
            const size_t i = row + size_t(x);
            uint8_t* o = out.data() + i * 4;
            // Grey pixels skip gains and skies, matching the plain sample Curve takes when there
            // are not three planes.
            o[0] = o[1] = o[2] = Stretch::Map(curve, planes[0][i]);
            o[3] = 255;
        }
    });
}

}  // namespace halvora::engine
