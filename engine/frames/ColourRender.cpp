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
#define HALVORA_COLOUR_LANES 1
#endif

#include "core/Error.h"
#include "core/Limits.h"
#include "frames/RankSelect.h"
#include "frames/ScratchBuffers.h"
#include "frames/StretchBlend.h"

namespace halvora::engine {

namespace {

double MedianOf(std::vector<float>& v) {
    const size_t n = v.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return n % 2 ? double(v[n / 2]) : 0.5 * (double(v[n / 2 - 1]) + double(v[n / 2]));
}

std::mutex probeMutex;
ColourRender::MeasuredStarsProbe measuredStarsProbe;

}  // namespace

void ColourRender::SetMeasuredStarsProbe(MeasuredStarsProbe probe) {
    const std::lock_guard lock(probeMutex);
    measuredStarsProbe = std::move(probe);
}

double ColourRender::ClippedMedian(std::vector<float>& values) {
    double level = MedianOf(values);
    for (int pass = 0; pass < 2 && std::isfinite(level); ++pass) {
        std::vector<float> deviations;
        deviations.reserve(values.size());
        for (float v : values) deviations.push_back(float(std::fabs(double(v) - level)));
        const double window = 3.0 * 1.4826 * MedianOf(deviations);
        if (!(window > 0)) break;
        std::vector<float> kept;
        kept.reserve(values.size());
        for (float v : values)
            if (std::fabs(double(v) - level) <= window) kept.push_back(v);
        level = MedianOf(kept);
    }
    return level;
}

namespace {

struct Measured {
    double Flux = std::numeric_limits<double>::quiet_NaN();
    double Noise = std::numeric_limits<double>::quiet_NaN();  // of the flux, from the annulus' spread
    double Level = std::numeric_limits<double>::quiet_NaN();  // the annulus' sky
};

Measured MeasureAperture(std::span<const float> plane, int32_t width, int32_t height, double x, double y, double r,
                         ColourRender::Sky skyKind, bool withNoise) {
    Measured out;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return out;
    const double cxd = std::nearbyint(x), cyd = std::nearbyint(y);
    const double rIn = r + std::max(3.5, 0.55 * r);
    const double rOut = rIn + std::max(4.5, 0.65 * r);
    const double hd = std::ceil(rOut + 1);
    if (cxd - hd < 0 || cyd - hd < 0 || cxd + hd >= width || cyd + hd >= height) return out;
    if (plane.size() < size_t(width) * size_t(height)) return out;
    const int64_t cx = int64_t(cxd), cy = int64_t(cyd), h = int64_t(hd);
    double sum = 0;
    int64_t count = 0;
    std::vector<float> sky;
    sky.reserve(160);
    for (int64_t py = cy - h; py <= cy + h; ++py) {
        for (int64_t px = cx - h; px <= cx + h; ++px) {
            const float v = plane[size_t(py) * size_t(width) + size_t(px)];
            if (std::isnan(v) || v == 0) return out;
            const double d = std::hypot(double(px) - x, double(py) - y);
            if (d <= r) {
                sum += v;
                ++count;
            }
            if (d >= rIn && d <= rOut) sky.push_back(v);
        }
    }
    if (sky.size() < 12 || count < 1) return out;
    double level = 0;
    if (skyKind == ColourRender::Sky::ClippedMedian) {
        level = ColourRender::ClippedMedian(sky);
        out.Flux = sum - level * double(count);
    } else {
        std::sort(sky.begin(), sky.end());
        const float low = sky[size_t(std::floor(0.25 * double(sky.size())))];
        level = MedianOf(sky);
        out.Flux = sum - double(float(low * float(count)));
    }
    out.Level = level;
    if (withNoise) {
        std::vector<float> deviations;
        deviations.reserve(sky.size());
        for (float v : sky) deviations.push_back(float(std::fabs(double(v) - level)));
        out.Noise = 1.4826 * MedianOf(deviations) * std::sqrt(double(count));
    }
    return out;
}


// The stars' common full width at half maximum: that of a Gaussian with each star's flux (summed
// over the planes, inside `probe` of the pixel nearest to it) and peak (the brightest of the 3 x 3
// pixels there, above the sky), the median over the 50 brightest. 0 when none can be measured.
double MeasuredFwhm(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                    const std::vector<const StarMark*>& brightestFirst, double probe) {
    std::vector<float> sizes;
    for (size_t i = 0; i < brightestFirst.size() && i < 50; ++i) {
        const double x = std::nearbyint(brightestFirst[i]->X), y = std::nearbyint(brightestFirst[i]->Y);
        double flux = 0, peak = 0;
        bool measured = true;
        std::array<double, 9> cells{};
        for (const auto& plane : planes) {
            const Measured m = MeasureAperture(plane, width, height, x, y, probe, ColourRender::Sky::ClippedMedian, false);
            if (!std::isfinite(m.Flux)) {
                measured = false;
                break;
            }
            flux += m.Flux;
            for (int dy = -1, k = 0; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx, ++k)
                    cells[size_t(k)] += double(plane[size_t(y + dy) * size_t(width) + size_t(x + dx)]) - m.Level;
        }
        if (!measured) continue;
        for (double c : cells) peak = std::max(peak, c);
        if (flux > 0 && peak > 0) sizes.push_back(float(2.3548200450309493 * std::sqrt(flux / (2 * M_PI * peak))));
    }
    const double median = MedianOf(sizes);
    return std::isfinite(median) ? median : 0.0;
}

// The pixel where the planes' sum peaks, climbed to from the pixel nearest to (x, y) one step at a
// time (at most 4): every detector's position of a star, each centred a little differently, leads to
// the same aperture. The climb stops at the planes' edge; (-1, -1) for a position off the planes.
std::pair<int64_t, int64_t> PeakNear(const std::vector<std::span<const float>>& planes, int32_t width,
                                     int32_t height, double x, double y) {
    if (!(x >= 0 && x < width && y >= 0 && y < height)) return {-1, -1};  // no aperture measures it
    int64_t cx = int64_t(std::nearbyint(x)), cy = int64_t(std::nearbyint(y));
    const auto sumAt = [&](int64_t px, int64_t py) {
        double v = 0;
        for (const auto& plane : planes) v += double(plane[size_t(py) * size_t(width) + size_t(px)]);
        return v;
    };
    for (int step = 0; step < 4; ++step) {
        if (cx < 1 || cy < 1 || cx + 1 >= width || cy + 1 >= height) break;
        double best = sumAt(cx, cy);
        if (!std::isfinite(best)) break;
        int64_t bx = cx, by = cy;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const double v = sumAt(cx + dx, cy + dy);
                if (v > best) best = v, bx = cx + dx, by = cy + dy;
            }
        if (bx == cx && by == cy) break;
        cx = bx, cy = by;
    }
    return {cx, cy};
}

}  // namespace

double ColourRender::ApertureFlux(std::span<const float> plane, int32_t width, int32_t height, double x, double y,
                                  double r, Sky skyKind) {
    return MeasureAperture(plane, width, height, x, y, r, skyKind, false).Flux;
}

std::vector<double> ColourRender::MeasureGains(const std::vector<std::span<const float>>& planes, int32_t width,
                                               int32_t height, std::span<const StarMark> stars, double smallestRadius,
                                               Sky sky) {
    std::vector<double> gains(planes.size(), 1.0);
    if (planes.size() != 3) return gains;
    std::vector<const StarMark*> chosen;
    for (const StarMark& s : stars)
        if (!s.Saturated && s.Flux > 0) chosen.push_back(&s);
    std::stable_sort(chosen.begin(), chosen.end(), [](const StarMark* a, const StarMark* b) { return a->Flux > b->Flux; });
    if (chosen.size() > 250) chosen.resize(250);
    // One aperture for every star, centred on the pixel nearest to it: the stars share the frame's
    // focus and seeing (a faint star's own size measure is mostly noise), and a ratio of fluxes from
    // the same aperture in each plane needs no finer centre. Its size comes from the planes
    // themselves, since the detectors of the two stacking engines report sizes on scales of their
    // own; so both measure the same pixels.
    std::vector<float> sizes;
    for (const StarMark* s : chosen)
        if (s->Fwhm > 0) sizes.push_back(float(s->Fwhm));
    const double reported = MedianOf(sizes);
    const double probe = reported > 0 ? std::clamp(2.2 * reported, smallestRadius, 22.0) : smallestRadius;
    const double size = MeasuredFwhm(planes, width, height, chosen, std::max(probe, 2 * smallestRadius));
    const double radius = size > 0 ? std::clamp(2.2 * size, smallestRadius, 22.0) : probe;
    // The stars whose fluxes stand at least 20 times above their noise in the three planes together
    // (or the 24 best measured when fewer do): a ratio of fluxes nearer the detection limit is
    // noisy and biased upwards (a noisy denominator), and which of those faint stars a detector
    // lists differs from engine to engine. Their ratios then count alike, as the colours of a fair
    // sample of stars.
    struct Colour {
        double Snr, Red, Blue, X, Y;
    };
    std::vector<Colour> measured;
    std::vector<std::pair<int64_t, int64_t>> centres;
    for (const StarMark* s : chosen) {
        const auto [px, py] = PeakNear(planes, width, height, s->X, s->Y);
        // Two listed positions of one star (or a detector's split of it) are measured once.
        if (std::find(centres.begin(), centres.end(), std::pair{px, py}) != centres.end()) continue;
        centres.emplace_back(px, py);
        const double x = double(px), y = double(py);
        const Measured r = MeasureAperture(planes[0], width, height, x, y, radius, sky, true);
        if (!(r.Flux > 0)) continue;
        const Measured g = MeasureAperture(planes[1], width, height, x, y, radius, sky, true);
        if (!(g.Flux > 0)) continue;
        const Measured b = MeasureAperture(planes[2], width, height, x, y, radius, sky, true);
        if (!(b.Flux > 0)) continue;
        const double noise = std::sqrt(r.Noise * r.Noise + g.Noise * g.Noise + b.Noise * b.Noise);
        const double snr = noise > 0 ? (r.Flux + g.Flux + b.Flux) / noise : std::numeric_limits<double>::infinity();
        measured.push_back({std::isnan(snr) ? 0.0 : snr, g.Flux / r.Flux, g.Flux / b.Flux, x, y});
    }
    std::stable_sort(measured.begin(), measured.end(), [](const Colour& a, const Colour& b) { return a.Snr > b.Snr; });
    size_t steady = 0;
    while (steady < measured.size() && measured[steady].Snr >= 20) ++steady;
    measured.resize(std::min(measured.size(), std::max<size_t>(steady, 24)));
    {
        const std::lock_guard lock(probeMutex);
        if (measuredStarsProbe) {
            std::vector<std::array<double, 2>> centres;
            for (const Colour& c : measured) centres.push_back({c.X, c.Y});
            measuredStarsProbe(centres);
        }
    }
    std::vector<double> redRatios, blueRatios;
    for (const Colour& c : measured) {
        redRatios.push_back(c.Red);
        blueRatios.push_back(c.Blue);
    }
    auto gainOf = [](std::vector<double>& ratios) {
        if (ratios.size() < 12) return 1.0;
        std::sort(ratios.begin(), ratios.end());
        const size_t cut = std::max<size_t>(1, ratios.size() / 5);
        double sum = 0;
        size_t n = 0;
        for (size_t i = cut; i + cut < ratios.size(); ++i) {
            sum += ratios[i];
            ++n;
        }
        const double mean = n > 0 ? sum / double(n) : ratios[ratios.size() / 2];
        return std::clamp(mean, 0.25, 8.0);
    };
    gains[0] = gainOf(redRatios);
    gains[2] = gainOf(blueRatios);
    return gains;
}


const std::array<ColourRender::Preset, 3>& ColourRender::Presets() {
    static const std::array<Preset, 3> presets{
        {{"Normal", 0.15, -3.0}, {"Strong", 0.25, -2.8}, {"Extreme", 0.40, -2.0}}};
    return presets;
}

namespace {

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
    const Preset& preset = Presets()[size_t(std::clamp(presetIndex, 0, 2))];
    step = std::max(step, 1);
    if (width <= 0 || height <= 0 || planes.empty()) return Stretch::Build({}, 0, 0, 1, false, preset.TargetBackground,
                                                                            preset.ShadowClip, 1);
    const size_t n = size_t(width) * size_t(height);
    for (const auto& p : planes)
        if (p.size() < n) throw ArgumentError("A plane does not hold width x height values.");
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
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, sh, 64), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t r = rows.begin(); r < rows.end(); ++r)
            for (int32_t q = 0; q < sw; ++q) {
                const size_t i = size_t(r) * size_t(step) * size_t(width) + size_t(q) * size_t(step);
                float v;
                if (colour) {
                    const float R = (planes[0][i] - k[0]) * g[0] + p, G = (planes[1][i] - k[1]) * g[1] + p,
                                B = (planes[2][i] - k[2]) * g[2] + p;
                    v = (R + 2 * G + B) / 4;
                } else {
                    v = planes[0][i];
                }
                sample[size_t(r) * size_t(sw) + size_t(q)] = v;
            }
    });
    std::vector<float> kept = ScratchBuffers::Rent(count);
    size_t m = 0;
    for (float v : sample)
        if (std::isfinite(v) && v > 0) kept[m++] = v;
    double level = Stretch::NoValue, noise = Stretch::NoValue;
    if (m >= 64) {
        // The sky level is a rank among the darkest `dark` values and the noise the same rank of
        // their deviations from it: found by rank, as sorting them would place them. The darkest
        // values are those below the last of them and as many copies of it as they hold.
        float* const d = kept.data();
        const auto bits = [d](size_t i) { return std::bit_cast<uint32_t>(d[i]); };
        const size_t dark = std::max<size_t>(32, size_t(std::floor(0.4 * double(m))));
        const size_t ranks[] = {dark - 1, dark / 2};
        const std::vector<uint32_t> found = KeysAtRanks<uint32_t>(m, ranks, bits);
        const float last = std::bit_cast<float>(found[0]);
        level = std::bit_cast<float>(found[1]);
        const auto deviation = [level](float v) { return float(std::fabs(double(v) - level)); };
        size_t below = 0;
        for (size_t i = 0; i < m; ++i)
            if (d[i] < last) d[below++] = deviation(d[i]);
        std::fill(d + below, d + dark, deviation(last));
        const size_t middle[] = {dark / 2};
        noise = 1.4826 * double(std::bit_cast<float>(KeysAtRanks<uint32_t>(dark, middle, bits)[0]));
    }
    ScratchBuffers::Return(std::move(kept));
    const Stretch::Curve curve = Stretch::Build(std::span<const float>(sample.data(), count), sw, sh, 1, false,
                                                preset.TargetBackground, preset.ShadowClip, 1, level, noise, 1);
    ScratchBuffers::Return(std::move(sample));
    return curve;
}

std::vector<uint8_t> ColourRender::ToBgra(const std::vector<std::span<const float>>& planes, int32_t width,
                                          int32_t height, const Stretch::Curve& curve, std::span<const double> gains,
                                          std::span<const double> skies) {
    if (width <= 0 || height <= 0 || planes.empty()) return {};
    std::vector<uint8_t> out = ScratchBuffers::RentBytes(size_t(width) * size_t(height) * 4);
    ToBgra(planes, width, height, curve, gains, skies, out);
    return out;
}

namespace {

// The colour picture's bytes of one pixel: its levels lifted toward the luminance, then the
// saturation pushed up a little around their own luminance.
inline void ColourPixel(const Stretch::Curve& curve, float R, float G, float B, uint8_t* o) {
    const Stretch::Rgb l = Stretch::LevelRgb(curve, R, G, B, 0.55, 0, 1, 1, 1);
    const double Y = 0.2126 * l.R + 0.7152 * l.G + 0.0722 * l.B;
    auto byte = [&](double c) {
        const double v = std::nearbyint(((c - Y) * 1.18 + Y) * 255.0);
        return v >= 0 ? uint8_t(std::min(v, 255.0)) : uint8_t(0);  // NaN gives 0
    };
    o[0] = byte(l.B);
    o[1] = byte(l.G);
    o[2] = byte(l.R);
}

#ifdef HALVORA_COLOUR_LANES
#define HALVORA_COLOUR_WIDE __attribute__((target("avx2")))

// ColourPixel of four pixels at once, one per lane, for a midtones curve (no hyperbolic part):
// the same double operations in the same order as Stretch::Level, Stretch::LevelRgb and
// BlendTowardLuminance, each branch a selection, so every lane gives the same bits. Four pixels
// with a value that is not finite take the per-pixel form.
struct Lanes {
    double dataMax, black, range, toe, toeK, mid, midA, midB, sky, skyLevel, noise, lower;
    bool hasToe, hasNoise;
};

HALVORA_COLOUR_WIDE inline __m256d Pick(__m256d no, __m256d yes, __m256d mask) { return _mm256_blendv_pd(no, yes, mask); }
// std::max(a, b) is (a < b ? b : a); std::min(a, b) is (b < a ? b : a).
HALVORA_COLOUR_WIDE inline __m256d Max(__m256d a, __m256d b) { return Pick(a, b, _mm256_cmp_pd(a, b, _CMP_LT_OQ)); }
HALVORA_COLOUR_WIDE inline __m256d Min(__m256d a, __m256d b) { return Pick(a, b, _mm256_cmp_pd(b, a, _CMP_LT_OQ)); }
HALVORA_COLOUR_WIDE inline __m256d Clamp01(__m256d v) { return Min(Max(v, _mm256_setzero_pd()), _mm256_set1_pd(1)); }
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
    const __m256d rounded = _mm256_round_pd(scaled, _MM_FROUND_CUR_DIRECTION);
    const __m256d clamped = Pick(zero, Min(rounded, _mm256_set1_pd(255.0)), _mm256_cmp_pd(rounded, zero, _CMP_GE_OQ));
    return _mm256_cvttpd_epi32(clamped);
}

HALVORA_COLOUR_WIDE inline __m256d LevelLanes(const Lanes& c, __m256d value) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d x = _mm256_div_pd(value, _mm256_set1_pd(c.dataMax));
    const __m256d dark = _mm256_cmp_pd(x, _mm256_set1_pd(c.black), _CMP_NGT_UQ);  // !(x > black)
    __m256d t = _mm256_div_pd(_mm256_sub_pd(x, _mm256_set1_pd(c.black)), _mm256_set1_pd(c.range));
    const __m256d low = _mm256_cmp_pd(t, zero, _CMP_LE_OQ), high = _mm256_cmp_pd(t, one, _CMP_GE_OQ);
    if (c.hasToe) {
        const __m256d u = _mm256_div_pd(t, _mm256_set1_pd(c.toeK));
        const __m256d toed = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(c.toeK), u),
                                           _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.58), u), u),
                                                         _mm256_set1_pd(0.42)));
        t = Pick(t, toed, _mm256_cmp_pd(t, _mm256_set1_pd(c.toeK), _CMP_LT_OQ));
    }
    // Stretch::Mtf(midtone, t).
    __m256d m = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(c.midA), t), _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(c.midB), t), _mm256_set1_pd(c.mid)));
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
    if (_mm_movemask_ps(finite) != 0xf) return false;
    const __m256d R = _mm256_cvtps_pd(Rf), G = _mm256_cvtps_pd(Gf), B = _mm256_cvtps_pd(Bf);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
    const __m256d lr = LevelLanes(c, R), lg = LevelLanes(c, G), lb = LevelLanes(c, B);
    const __m256d Y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.2126), R), _mm256_mul_pd(_mm256_set1_pd(0.7152), G)),
                                    _mm256_mul_pd(_mm256_set1_pd(0.0722), B));
    const __m256d L = LevelLanes(c, Y);
    // BlendTowardLuminance with the sky's constants.
    const __m256d s = _mm256_sub_pd(Y, _mm256_set1_pd(c.sky));
    const __m256d n = c.hasNoise ? _mm256_set1_pd(c.noise) : Max(_mm256_mul_pd(_mm256_set1_pd(c.dataMax), _mm256_set1_pd(1e-6)), _mm256_mul_pd(_mm256_set1_pd(0.1), s));
    const __m256d dr = _mm256_sub_pd(R, _mm256_set1_pd(c.sky)), dg = _mm256_sub_pd(G, _mm256_set1_pd(c.sky)), db = _mm256_sub_pd(B, _mm256_set1_pd(c.sky));
    // std::max({a, b, c}) keeps the first of equal largest values.
    const __m256d most = Max(Max(dr, dg), db);
    const __m256d snr = _mm256_div_pd(Max(s, _mm256_mul_pd(_mm256_set1_pd(0.75), most)), Max(n, _mm256_set1_pd(1e-12)));
    const __m256d untouched = _mm256_or_pd(_mm256_cmp_pd(snr, _mm256_set1_pd(0.25), _CMP_LE_OQ),
                                           _mm256_cmp_pd(L, _mm256_set1_pd(1e-6), _CMP_LE_OQ));
    const __m256d w = _mm256_mul_pd(Clamp01(_mm256_div_pd(_mm256_sub_pd(snr, _mm256_set1_pd(0.25)), _mm256_set1_pd(1.35))),
                                    Clamp01(_mm256_div_pd(_mm256_sub_pd(L, _mm256_set1_pd(c.lower)), _mm256_set1_pd(0.055))));
    const __m256d keep = _mm256_or_pd(untouched, _mm256_cmp_pd(w, zero, _CMP_LE_OQ));
    const __m256d kk = _mm256_div_pd(Max(_mm256_sub_pd(L, _mm256_set1_pd(c.skyLevel)), zero),
                                     Max(s, _mm256_mul_pd(_mm256_set1_pd(c.dataMax), _mm256_set1_pd(1e-9))));
    __m256d hr = Max(_mm256_add_pd(_mm256_mul_pd(dr, kk), _mm256_set1_pd(c.skyLevel)), zero);
    __m256d hg = Max(_mm256_add_pd(_mm256_mul_pd(dg, kk), _mm256_set1_pd(c.skyLevel)), zero);
    __m256d hb = Max(_mm256_add_pd(_mm256_mul_pd(db, kk), _mm256_set1_pd(c.skyLevel)), zero);
    const __m256d M = Max(Max(hr, hg), hb);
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
            if ((rolledLanes >> l & 1) && !(qs[l] <= 0.8)) q2s[l] = 0.8 + 0.2 * std::tanh((qs[l] - 0.8) / 0.2);
        }
        const __m256d q2 = _mm256_load_pd(q2s);
        hr = Pick(hr, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hr, L), q2), q), L), rolled);
        hg = Pick(hg, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hg, L), q2), q), L), rolled);
        hb = Pick(hb, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(hb, L), q2), q), L), rolled);
    }
    const __m256d brightest = Max(Max(R, G), B);
    const __m256d t = Clamp01(_mm256_div_pd(_mm256_sub_pd(_mm256_div_pd(brightest, _mm256_set1_pd(c.dataMax)), _mm256_set1_pd(0.4)),
                                            _mm256_set1_pd(0.45)));
    const __m256d weight = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.55), Smooth(w)),
                                         _mm256_sub_pd(one, _mm256_mul_pd(_mm256_set1_pd(0.85), Smooth(t))));
    const __m256d oR = Lift(lr, hr, weight, keep), oG = Lift(lg, hg, weight, keep), oB = Lift(lb, hb, weight, keep);
    const __m256d Yo = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.2126), oR), _mm256_mul_pd(_mm256_set1_pd(0.7152), oG)),
                                     _mm256_mul_pd(_mm256_set1_pd(0.0722), oB));
    const __m128i vb = Bytes(oB, Yo), vg = Bytes(oG, Yo), vr = Bytes(oR, Yo);
    const __m128i pixels = _mm_or_si128(_mm_or_si128(vb, _mm_slli_epi32(vg, 8)),
                                        _mm_or_si128(_mm_slli_epi32(vr, 16), _mm_set1_epi32(int32_t(0xff000000u))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), pixels);
    return true;
}

bool ColourLanesPresent() {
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
        const double sky = std::max(curve.Median, curve.Black) * curve.DataMax;
        const double skyLevel = Stretch::Level(curve, sky);
        c = Lanes{curve.DataMax, curve.Black, curve.White - curve.Black,
                  curve.Toe, std::min(curve.Toe / 0.52, 0.5), curve.Midtone,
                  curve.Midtone - 1, 2 * curve.Midtone - 1, sky,
                  skyLevel, curve.Noise * curve.DataMax,
                  std::max(skyLevel - 0.02, 0.025), curve.Toe > 1e-9, curve.Noise > 0};
    }
#endif
    tbb::parallel_for(int32_t(0), height, [&](int32_t y) {
        int32_t x = 0;
        const size_t row = size_t(y) * size_t(width);
        if (colour) {
#ifdef HALVORA_COLOUR_LANES
            if (lanes) {
                for (; x + 4 <= width; x += 4) {
                    const size_t i = row + size_t(x);
                    if (FourPixels(c, planes[0].data() + i, planes[1].data() + i, planes[2].data() + i, k, g, p,
                                   out.data() + i * 4))
                        continue;
                    for (size_t j = i; j < i + 4; ++j) {
                        ColourPixel(curve, (planes[0][j] - k[0]) * g[0] + p, (planes[1][j] - k[1]) * g[1] + p,
                                    (planes[2][j] - k[2]) * g[2] + p, out.data() + j * 4);
                        out[j * 4 + 3] = 255;
                    }
                }
            }
#endif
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
            o[0] = o[1] = o[2] = Stretch::Map(curve, planes[0][i]);
            o[3] = 255;
        }
    });
}

}  // namespace halvora::engine
