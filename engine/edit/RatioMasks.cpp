/*
 * Turns a layer's linear pixels into per-pixel brightness ratios for the sky and the stars, and
 * into a smoothed colour tint. Pixels are first stretched to display luminance, then smoothed
 * repeatedly at doubling distances, and the multiscale and tone ratios read that stack of scales.
 * SkyRatio runs both and multiplies them, while StarsRatio works from a minimum filter and stores
 * the tint in the plan. The tone ratio also needs a mask, which ToneMask makes beforehand from the
 * binned sky. Large arrays are rented from the scratch keeper and handed back, and the smoothing
 * throws CancelledError once a stop is requested.
 */
#include "engine/edit/RatioMasks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/edit/RowLoop.h"
#include "engine/edit/VectorClones.h"
#include "frames/ScratchBuffers.h"

namespace halvora::engine::edit::masks {
namespace {

// NaN becomes lo, so a 0/0 in the row loops still yields a number in range; std::min and std::max
// alone would make the result depend on argument order.
double Clamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }



// The sky fit's display levels: the sky K, one noise unit N1, just above the sky V, and six
// noise units V6.
struct SkyLevels {
    double K, N1, V, V6;
};

// Median and Noise are fractions of DataMax, so they are scaled by P before the curve is applied.
SkyLevels LevelsOf(const Stretch::Curve& fit) {
    const double P = fit.DataMax, m = fit.Median, n = fit.Noise;
    SkyLevels s{};
    s.K = Stretch::Level(fit, m * P);
    // The floor matters because N1 is a divisor in ToneRatioRow; a noise-free fit would otherwise
    // make it zero.
    s.N1 = std::max(Stretch::Level(fit, (m + n) * P) - s.K, 0.008);
    s.V = Stretch::Level(fit, (m + 1.2 * n) * P);
    // V6 stays above V because their difference is the divisor of the detail ramp in ToneRatioRow.
    s.V6 = std::max(Stretch::Level(fit, (m + 6 * n) * P), s.V + 0.001);
    return s;
}

// Masks are remade on every render: their arrays come from and go back to the scratch keeper,
// whose pages are already in place.
std::vector<float> Rent(size_t length) { return ScratchBuffers::Rent(length); }
// The array is moved from, so a caller must treat it as given up and not read it again.
void GiveBack(std::vector<float>& array) { ScratchBuffers::Return(std::move(array)); }

std::vector<float> CopyOf(const std::vector<float>& values, int32_t width, int32_t height,
                          const std::stop_token& stop) {
    std::vector<float> out = Rent(values.size());
    ForRows(
        height,
        [&](int32_t y) {
            const size_t first = static_cast<size_t>(y) * width;
            std::copy(values.begin() + first, values.begin() + first + width, out.begin() + first);
        },
        stop);
    return out;
}

// The smoothing's taps over a row's interior and down a column, and a row of the multiscale
// ratio: loops that vectorise, built for the baseline and for AVX2 (the same values either way).
HALVORA_VECTOR_CLONES void AtrousRowInterior(const float* in, float* o, int32_t from, int32_t to, int32_t step) {
    // The taps are not clamped here: from must be at least 2 × step, and to at most the row width
    // less 2 × step. The weights add up to 1 (2 × 0.0625 + 2 × 0.25 + 0.375), so a flat area keeps
    // its level.
    for (int32_t x = from; x < to; ++x) {
        o[x] = 0.0625f * (in[x - 2 * step] + in[x + 2 * step]) + 0.25f * (in[x - step] + in[x + step]) +
               0.375f * in[x];
    }
}

HALVORA_VECTOR_CLONES void AtrousColumn(const float* a, const float* b, const float* c, const float* d,
                                        const float* e, float* o, int32_t width) {
    // The rows a to e lie at −2, −1, 0, +1 and +2 steps from the output row, with the same weights
    // as along the row.
    for (int32_t x = 0; x < width; ++x) o[x] = 0.0625f * (a[x] + e[x]) + 0.25f * (b[x] + d[x]) + 0.375f * c[x];
}

// The minimum filter over columns 1 to end − 1 of a row, in the order std::min takes its list (the
// first of equal values is kept), so the values are the per-pixel form's.
HALVORA_VECTOR_CLONES void MinRowInterior(const float* above, const float* row, const float* below, float* o,
                                          int32_t end, bool square) {
    // A strict comparison keeps the earlier value on a tie, as std::min does.
    const auto least = [](float m, float v) { return v < m ? v : m; };
    if (square) {
        HALVORA_IVDEP
        for (int32_t x = 1; x < end; ++x) {
            // The order of the terms matches the edge lambda in MinFilter; change both together.
            float m = least(least(least(least(row[x], row[x - 1]), row[x + 1]), above[x]), below[x]);
            m = least(least(least(least(m, above[x - 1]), above[x + 1]), below[x - 1]), below[x + 1]);
            o[x] = m;
        }
    } else {
        HALVORA_IVDEP
        for (int32_t x = 1; x < end; ++x)
            o[x] = least(least(least(least(row[x], row[x - 1]), row[x + 1]), above[x]), below[x]);
    }
}

// The linear luminance of a row of three planes.
HALVORA_VECTOR_CLONES void LinearLumRow(const float* r, const float* g, const float* b, double* lum, size_t n) {
    HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) lum[i] = Lum(r[i], g[i], b[i]);
}

// Every branch of the per-pixel form is a selection between values already computed; pixels too
// dark to count, or outside the compressed range, keep a ratio of 1.
HALVORA_VECTOR_CLONES void MultiscaleRatioRow(const float* Y, const float* B1, const float* B2, const float* B3,
                                              float* ratio, size_t n, double V, double K, double h) {
HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        // On entry ratio holds the fourth smoothed scale, which is read here before the same
        // element is overwritten with the result. The other inputs must not overlap it.
        const double y = Y[i], d = ratio[i];
        // The effect needs both a bright surrounding (d above V) and a pixel that is not itself
        // dark. With V = 0.2 the first ramp is 0.09 wide: d = 0.2 gives 0, and d = 0.29 gives 1.
        const double f = Clamp((d - V) / std::max(0.45 * V, 0.045), 0, 1) *
                         Clamp((y - 0.55 * K) / std::max(0.65 * K, 0.045), 0, 1);
        const double A = f * f * (3 - 2 * f);
        const double wv = std::max(d - V, 0.0);
        const double G = 1 + 0.9 * d;
        const double e0 = y - B1[i];
        // Dips below the finest smoothing keep 35% of their depth, so the boosted detail does not
        // dig dark specks.
        const double e = e0 < 0 ? e0 * 0.35 : e0;
        // The broad level above V is compressed, then the differences between neighbouring scales
        // are added back with a gain. With h = 1, A = 1 and wv = 0.4 the broad part falls to 0.4 /
        // 1.34, about 0.30. At A = 0 every gain is 1, and for d ≥ V and y ≥ B1 the sum collapses
        // to y.
        const double C0 = wv / (0.85 * h * A * wv + 1) + V + (0.4 * h * A * G + 1) * e +
                          (1.05 * h * A * G + 1) * (B1[i] - B2[i]) + (h * A * G + 1) * (B2[i] - B3[i]) +
                          (0.55 * h * A + 1) * (B3[i] - d);
        // Limits for a pixel that would get darker: it keeps at least 0.38 × K and, with h = A =
        // 1, at least 52% of y. They are applied when y > C0, so brightened pixels bypass them.
        const double raised = std::max(std::max(C0, 0.38 * K), (1 - 0.48 * h * A) * y);
        const double C = y > C0 ? raised : C0;
        // A y of zero gives an infinity or NaN that Clamp brings into range, and the next line
        // discards it in favour of 1.
        const float r = static_cast<float>(Clamp(Clamp(C, 0, 1) / y, 0.45, 3));
        ratio[i] = y <= 1e-5 || !(f > 0) ? 1.0f : r;
    }
}

// The tint of a row from its smoothed weighted colours: 1 where nothing counted.
HALVORA_VECTOR_CLONES void CoreTintRow(const float* tr, const float* tg, const float* tb, const float* tw,
                                       float* tint, size_t n) {
HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        // The colours were multiplied by their weight before smoothing, so dividing by the
        // smoothed weight gives a weighted mean.
        const double wp = tw[i];
        const double s = Smooth(wp / 0.05);
        const bool counts = wp > 1e-6;
        // The mean is limited to 0.2 to 3, then blended towards 1 by s, so thinly supported areas
        // get a weak tint. A mean of 1.5 with s = 0.5 gives 1.25.
        const float r = static_cast<float>(1 + s * (Clamp(tr[i] / wp, 0.2, 3) - 1));
        const float g = static_cast<float>(1 + s * (Clamp(tg[i] / wp, 0.2, 3) - 1));
        const float b = static_cast<float>(1 + s * (Clamp(tb[i] / wp, 0.2, 3) - 1));
        // The output is interleaved, three floats a pixel. The quotients above are computed even
        // for a zero weight, so this selection is what keeps them out of the result.
        tint[i * 3] = counts ? r : 1.0f;
        tint[i * 3 + 1] = counts ? g : 1.0f;
        tint[i * 3 + 2] = counts ? b : 1.0f;
    }
}

// Settings and sky levels that stay fixed over a whole ratio pass, filled once by ToneRatioFrom
// and shared read-only by its rows. R, N1, M1 − M0 and V6 − V must be above zero because
// ToneRatioRow divides by them or their multiples.
struct ToneConstants {
    double sh, hi, fd, ds, K, N1, V, V6, M0, M1, R;
};

// The local-tone ratio of a row, above and below holding the tone mask interpolated along the
// rows either side. Every branch of the per-pixel form is a selection between values already
// computed, so the row runs in vector lanes. A lane cannot select on a value outside the loop, nor
// (with GCC 12) on several conditions at once, so the look's switches become gates and the joint
// conditions one test of a minimum. Every value here is finite and Mj lies in [0, 1], so each test
// holds exactly when the per-pixel form's does: Mj >= gate holds for every pixel at a gate of −∞
// and for none at +∞; a minimum is above zero when every term is.
HALVORA_VECTOR_CLONES void ToneRatioRow(const float* Y, const float* B1, const float* B2, const float* B3,
                                        const float* B4, const double* above, const double* below, double fy,
                                        float* ratio, size_t n, const ToneConstants& c) {
    const double sh = c.sh, hi = c.hi, fd = c.fd, ds = c.ds, K = c.K, N1 = c.N1, V = c.V, V6 = c.V6, M0 = c.M0,
                 M1 = c.M1, R = c.R;
    constexpr double kOpen = -std::numeric_limits<double>::infinity(), kShut = -kOpen;
    // lift ends up inside a minimum that must exceed zero, so +∞ leaves the decision to the other
    // terms and −1 closes it. held is subtracted from I, so there +∞ is the closed state.
    const double lift = sh > 0 ? kShut : -1.0, held = sh > 0 ? K + 0.4 * N1 : kShut;
    const double deepen = sh < 0 ? kOpen : kShut;
    const double toneDown = hi < 0 ? kOpen : kShut, tone = hi != 0 ? kOpen : kShut;
    const double detail = fd > 0 ? kOpen : kShut, dark = ds > 0 ? kShut : -1.0;
HALVORA_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const double y = Y[i], u = B1[i];
        const float b2 = B2[i], b3 = B3[i], b4 = B4[i];
        // The vertical half of the bilinear lookup; the horizontal half was done when above and
        // below were filled.
        const double I = above[i] * (1 - fy) + below[i] * fy;
        // Where the fine smoothing lies under the mask, J follows it three quarters of the way, so
        // small dark areas are judged by their own level: I = 0.4 and u = 0.2 give 0.25.
        const double J = u < I ? 0.25 * I + 0.75 * u : I;
        // Positions above the sky as a share of the room up to 1. With K = 0.2 and R = 0.8, J =
        // 0.4 gives 0.25.
        const double Mj = Clamp((J - K) / R, 0, 1), Ni = Clamp((I - K) / R, 0, 1);
        const double s0 = Smooth((J - M0) / (M1 - M0));
        const double q = Mj / 0.33;
        // (1 − q)² (2q + 1) falls smoothly from 1 at q = 0 through 0.5 at q = 0.5 to 0 at q = 1.
        // The lift therefore fades out exactly at Mj = 0.33, where the test below stops selecting
        // it, and leaves no visible step.
        const double lifted = 1 + 2.65 * sh * Smooth(q / 0.14) * (1 - q) * (1 - q) * (2 * q + 1) *
                                      (1 - 0.9 * (1 - s0)) * (1 - Smooth((y - I) / 0.22));
        const double P1 = std::min(std::min(Mj - 1e-6, 0.33 - Mj), lift) > 0 ? lifted : 1.0;
        const double kept = P1 * (1 - 0.38 * sh * Smooth((I - K - 0.4 * N1) / (2.4 * N1)) *
                                          Smooth(Clamp((I - u) / std::max(I - K, 0.02), 0, 1) / 0.42));
        const double P = std::min(I - u, I - held) > 0 ? kept : P1;
        const double S = Mj >= deepen ? 1 + 0.7 * sh * (1 - Smooth(J / 0.36)) * (1 - Smooth(4 * (y - I))) : 1.0;
        const double s1 = Smooth((Ni - 0.35) / 0.65);
        // A negative hi shrinks Ni and a positive one moves it towards 1, so the result cannot
        // overshoot for settings up to 1. With Ni = 0.8 and s1 = 1, hi = −1 gives 0.4 and hi = 1
        // gives 0.9.
        const double T = Mj >= toneDown ? (1 + 0.5 * hi * s1) * Ni : Ni + 0.5 * hi * s1 * (1 - Ni);
        // The new mask level over the old one, applied as a gain to the pixel. With K = 0.2, R =
        // 0.8, Ni = 0.8 and T = 0.9 it is 0.92 / 0.84, about 1.10.
        const double U = Mj >= tone ? (K + R * T) / (R * Ni + K) : 1.0;
        // Above K, P scales the excess alone, so a lift pivots on the sky level instead of raising
        // it: K = 0.2, y = 0.3 and P = 2 give 0.4 before U and S. From K down, P is capped at 1,
        // so a lift leaves the background where it was.
        const double W0 = U * S * (y > K ? (y - K) * P + K : y * std::min(P, 1.0));
        const double s2 = Smooth((b2 - V) / (V6 - V));
        // Adds three bands of detail, mostly the middle one, with s2 tying the strength to where
        // b2 lies between V and V6. The two floors keep strong negative detail from driving a
        // pixel to black.
        const double detailed = std::max(
            std::max(W0 + 2.2 * fd * s2 * (0.3 * (y - u) + (u - b2) + 0.6 * (b2 - b3)) * U * std::sqrt(std::max(P, 0.5)),
                     0.38 * K),
            0.42 * y * U * S);
        const double W1 = Mj >= detail ? detailed : W0;
        const double s3 = Smooth((b4 - (K + 0.5 * N1)) / (2 * N1));
        // Measures how far the finer scales lie below the broader ones; it is zero where the spot
        // is no darker than its surroundings.
        const double H = 0.6 * std::max(double(b3) - u, 0.0) + 0.4 * std::max(double(b4 - b2), 0.0);
        const double top = std::max(b3, b4);
        // The floor is the smaller of W1 and 0.35 × K, so it limits darkening without brightening
        // a pixel already below it: with K = 0.2, a W1 of 0.05 stays at 0.05. A top of zero makes
        // the quotient meaningless; the test on top below then selects W1.
        const double darkened = std::max(W1 * (1 - 0.65 * ds * s3 * Smooth(H / (0.5 * N1)) * std::min(H / top / 0.3, 1.0)),
                                         std::min(W1, 0.35 * K));
        const double W = std::min(std::min(std::min(s3, H), top - 1e-4), dark) > 0 ? darkened : W1;
        // W is held to the display range first and the gain to 0.3 to 6 afterwards, so a very dark
        // pixel cannot be multiplied without bound.
        const float r = static_cast<float>(Clamp(Clamp(W, 0, 1) / y, 0.3, 6));
        ratio[i] = y <= 1e-5 ? 1.0f : r;
    }
}

}  // namespace

// Returns a packed width × height array in display levels, whatever the layout of the view. Colour
// pixels are reduced to linear luminance before the curve is applied; stretching the planes first
// would give different values. Step plays no part here, as each pixel of the region is read.
std::vector<float> StretchedLuminance(const LayerView& view, const Plan& plan, const MaskRegion& region) {
    std::vector<float> y = Rent(static_cast<size_t>(region.Width) * region.Height);
    const size_t n = static_cast<size_t>(region.Width);
    ForRows(region.Height, [&](int32_t row) {
        float* out = y.data() + static_cast<size_t>(row) * n;
        const size_t first = view.IndexOf(region.X0, region.Y0 + row);
        if (!view.IsColour()) {
            plan.Levels.LevelRow(view.Planes[0] + first, out, n);
            return;
        }
        // Each worker thread keeps its own row buffer between rows, resized on use because regions
        // differ in width.
        thread_local std::vector<double> lum;
        lum.resize(n);
        LinearLumRow(view.Planes[0] + first, view.Planes[1] + first, view.Planes[2] + first, lum.data(), n);
        plan.Levels.LevelRow(lum.data(), out, n);
    }, region.Stop);
    return y;
}

// The source is left unchanged unless it is also the target. In place, scratch ends up holding the
// old values, so a chain of calls can pass the same scratch along and give it back once at the
// end. Scratch must be a different array from source. After a stop, a separate target may be
// partly written, while an in-place target still holds its input.
void AtrousSmoothInto(const std::vector<float>& source, std::vector<float>& target, std::vector<float>& scratch,
                      int32_t width, int32_t height, int32_t step, const std::stop_token& stop) {
    // Each band smooths its rows in order and keeps only the row-smoothed rows its columns still
    // read, in a ring of 4 × step + 1 rows, so the row pass never goes to memory and back. A band
    // first makes the 2 × step rows above and below it that its neighbours make too. Written in
    // place, the source rows the neighbouring bands read must stay: the result goes to the scratch
    // array, which then trades places with the target.
    const bool inPlace = &target == &source;
    std::vector<float>& out = inPlace ? scratch : target;
    if (out.size() != source.size()) out = Rent(source.size());
    if (width <= 0 || height <= 0) {
        if (inPlace) std::swap(target, scratch);
        return;
    }
    const auto clampX = [&](int32_t x) { return std::clamp(x, 0, width - 1); };
    const int64_t reach = 2 * static_cast<int64_t>(step);
    // A column reads rows y − reach to y + reach, which are 2 × reach + 1 consecutive rows, so no
    // two of them share a slot modulo slots. Step 16 needs 65 rows; a shorter image gets one slot
    // a row.
    const int32_t slots = static_cast<int32_t>(std::min<int64_t>(2 * reach + 1, height));
    // When the row is too narrow for an interior, inner0 and inner1 coincide and the two clamped
    // loops cover it all: width 50 and reach 32 give 32 and 32.
    const int32_t inner0 = static_cast<int32_t>(std::min<int64_t>(reach, width));
    const int32_t inner1 = static_cast<int32_t>(std::max<int64_t>(inner0, width - reach));
    const auto smoothRow = [&](int32_t y, float* o) {
        const float* in = source.data() + static_cast<size_t>(y) * width;
        const auto tap = [&](int32_t x) {
            return 0.0625f * (in[clampX(x - 2 * step)] + in[clampX(x + 2 * step)]) +
                   0.25f * (in[clampX(x - step)] + in[clampX(x + step)]) + 0.375f * in[x];
        };
        // Edges clamp their taps; the interior reads straight through.
        for (int32_t x = 0; x < inner0; ++x) o[x] = tap(x);
        AtrousRowInterior(in, o, inner0, inner1, step);
        for (int32_t x = inner1; x < width; ++x) o[x] = tap(x);
    };
    // Bands long enough that the rows made twice stay a modest share.
    const int32_t bandRows = static_cast<int32_t>(std::max<int64_t>(kLoopBandRows * 2, 4 * reach));
    // Rounded up, so a short last band takes the remainder: 300 rows in bands of 128 make three
    // bands, the last with 44 rows.
    const int32_t bands = (height + bandRows - 1) / bandRows;
    // Bands can run in parallel because each writes its own rows of out and merely reads source.
    // The grain of 1 makes each band a separate task, which is also how often a stop is noticed.
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(0, bands, 1),
        [&](const tbb::blocked_range<int32_t>& r) {
            thread_local std::vector<float> ring;
            ring.resize(static_cast<size_t>(slots) * width);
            const auto slot = [&](int64_t y) {
                // Rows beyond the top or bottom resolve to the first or last row, which is still
                // in the ring whenever a tap reaches past that edge.
                const int64_t clamped = std::clamp<int64_t>(y, 0, height - 1);
                return ring.data() + static_cast<size_t>(clamped % slots) * width;
            };
            for (int32_t band = r.begin(); band < r.end(); ++band) {
                if (stop.stop_requested()) return;
                const int32_t y0 = band * bandRows, y1 = std::min(height, y0 + bandRows);
                // Restarts for each band, so rows left in the ring by another band or image are
                // refilled before they are read.
                int64_t next = std::max<int64_t>(0, y0 - reach);
                for (int32_t y = y0; y < y1; ++y) {
                    // The first row of a band fills the whole window; later rows add at most one
                    // smoothed row, which replaces the one that has just gone out of reach.
                    for (const int64_t need = std::min<int64_t>(height - 1, y + reach); next <= need; ++next)
                        smoothRow(static_cast<int32_t>(next), slot(next));
                    AtrousColumn(slot(y - 2 * step), slot(y - step), slot(y), slot(y + step), slot(y + 2 * step),
                                 out.data() + static_cast<size_t>(y) * width, width);
                }
                RowBandsDone.fetch_add(1, std::memory_order_relaxed);
            }
        },
        tbb::simple_partitioner());
    // Stopped bands return early and leave gaps in out, so this must come before the swap.
    if (stop.stop_requested()) throw CancelledError();
    if (inPlace) std::swap(target, scratch);
}

// Passing the same vector as source and target is what selects the in-place path.
void AtrousSmoothInPlace(std::vector<float>& values, std::vector<float>& scratch, int32_t width, int32_t height,
                         int32_t step, const std::stop_token& stop) {
    AtrousSmoothInto(values, values, scratch, width, height, step, stop);
}

std::vector<float> AtrousSmooth(const std::vector<float>& values, int32_t width, int32_t height, int32_t step,
                                const std::stop_token& stop) {
    std::vector<float> out, scratch;
    AtrousSmoothInto(values, out, scratch, width, height, step, stop);
    GiveBack(scratch);
    return out;
}

// A pixel takes the least of itself and its four direct neighbours, or of the full 3 × 3 block
// when square is set. Rows need at least one column, since the first edge is written
// unconditionally.
std::vector<float> MinFilter(const std::vector<float>& values, int32_t width, int32_t height, bool square,
                             const std::stop_token& stop) {
    std::vector<float> out = Rent(values.size());
    ForRows(height, [&](int32_t y) {
        const int32_t up = std::max(y - 1, 0), down = std::min(y + 1, height - 1);
        const auto at = [&](int32_t xx, int32_t yy) { return values[static_cast<size_t>(yy) * width + xx]; };
        const auto edge = [&](int32_t x) {
            const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, width - 1);
            float m = std::min({at(x, y), at(l, y), at(r, y), at(x, up), at(x, down)});
            if (square) m = std::min({m, at(l, up), at(r, up), at(l, down), at(r, down)});
            out[static_cast<size_t>(y) * width + x] = m;
        };
        // The edges clamp their neighbours; the interior reads straight through.
        edge(0);
        if (width > 2)
            MinRowInterior(values.data() + static_cast<size_t>(up) * width, values.data() + static_cast<size_t>(y) * width,
                           values.data() + static_cast<size_t>(down) * width, out.data() + static_cast<size_t>(y) * width,
                           width - 1, square);
        if (width > 1) edge(width - 1);
    }, stop);
    return out;
}

// Hands back what is still held; a scale taken out by MultiscaleFrom has already left B and
// belongs to the ratio.
LuminanceScales::~LuminanceScales() {
    GiveBack(Y);
    for (std::vector<float>& b : B) GiveBack(b);
}

LuminanceScales LuminanceScalesOf(const LayerView& view, const Plan& plan, const MaskRegion& region, int count) {
    LuminanceScales scales;
    scales.Y = StretchedLuminance(view, plan, region);
    scales.Width = region.Width;
    scales.Height = region.Height;
    // A step of zero would stay zero however far Deepen shifts it, and each scale would then
    // repeat the one before.
    scales.Step = std::max(1, region.Step);
    Deepen(scales, count, region.Stop);
    return scales;
}

// Extends the stack up to count and keeps the scales already there, so a caller can ask for more
// later without repeating work. Each scale smooths the previous one at twice its distance: Step 1
// uses 1, 2, 4 and 8, and Step 2 uses 2, 4, 8 and 16.
void Deepen(LuminanceScales& scales, int count, const std::stop_token& stop) {
    if (static_cast<int>(scales.B.size()) >= count) return;
    std::vector<float> scratch;
    while (static_cast<int>(scales.B.size()) < count) {
        const size_t k = scales.B.size();
        std::vector<float> next;
        AtrousSmoothInto(k == 0 ? scales.Y : scales.B[k - 1], next, scratch, scales.Width, scales.Height,
                         scales.Step << k, stop);
        // Pushed after the smoothing has finished, so a stop that throws leaves complete scales in
        // the stack.
        scales.B.push_back(std::move(next));
    }
    GiveBack(scratch);
}

std::vector<float> ToneMaskFrom(const LuminanceScales& binnedScales) {
    if (binnedScales.B.size() < 4 || binnedScales.Step != 1)
        throw std::logic_error("The tone mask needs four scales of the binned sky.");
    std::vector<float> mask, scratch;
    // Step 16 continues the series 1, 2, 4, 8 by one more smoothing, which is why the check above
    // insists on four scales and a base step of 1.
    AtrousSmoothInto(binnedScales.B[3], mask, scratch, binnedScales.Width, binnedScales.Height, 16);
    GiveBack(scratch);
    return mask;
}

std::vector<float> ToneMask(const LayerView& binnedSky, const Plan& plan) {
    const MaskRegion whole{0, 0, binnedSky.Width, binnedSky.Height, 1};
    return ToneMaskFrom(LuminanceScalesOf(binnedSky, plan, whole, 4));
}

namespace {

// The scales the local-tone ratio reads: dark structures read the fourth, fine detail the third.
int ToneDepth(const Plan& plan) { return plan.DarkStructures > 0 ? 4 : plan.FineDetail > 0 ? 3 : 1; }

// The binned size is a divisor and an index range in ToneRatioFrom, so an empty one counts as
// having no mask.
bool HasToneRatio(const Plan& plan, BinnedSize binned) {
    return plan.ToneMask && binned.Width > 0 && binned.Height > 0;
}

// The multiscale ratio from four scales, written over the fourth, which the scales give up.
std::vector<float> MultiscaleFrom(LuminanceScales& scales, const Plan& plan, const MaskRegion& region) {
    const double h = plan.HighlightCompress;
    const int32_t w = region.Width, ht = region.Height;
    // Needs four scales on entry and leaves three. Deepen makes the fourth again if someone asks
    // for it.
    std::vector<float> ratio = std::move(scales.B[3]);
    scales.B.resize(3);
    const std::vector<float>&Y = scales.Y, &B1 = scales.B[0], &B2 = scales.B[1], &B3 = scales.B[2];
    const SkyLevels s = LevelsOf(plan.StretchFit);
    const double V = s.V, K = s.K;
    ForRows(ht, [&](int32_t row) {
        const size_t first = static_cast<size_t>(row) * w;
        MultiscaleRatioRow(Y.data() + first, B1.data() + first, B2.data() + first, B3.data() + first,
                           ratio.data() + first, static_cast<size_t>(w), V, K, h);
    }, region.Stop);
    return ratio;
}

// Samples the binned mask at each pixel of the region and hands whole rows to ToneRatioRow. At
// least one scale must exist, and the mask must hold binned.Width × binned.Height values.
// Positions are taken in the full view, so regions of the same view sample a consistent mask.
std::vector<float> ToneRatioFrom(const LuminanceScales& scales, const LayerView& view, const Plan& plan,
                                 const MaskRegion& region, BinnedSize binned) {
    const double sh = plan.Shadows, hi = plan.Highlights, fd = plan.FineDetail, ds = plan.DarkStructures;
    const int32_t w = region.Width, ht = region.Height;
    const std::vector<float>& Y = scales.Y;
    const std::vector<float>& B1 = scales.B[0];
    static const std::vector<float> none;
    const std::vector<float>& B2 = scales.B.size() > 1 ? scales.B[1] : none;
    const std::vector<float>& B3 = scales.B.size() > 2 ? scales.B[2] : none;
    const std::vector<float>& B4 = scales.B.size() > 3 ? scales.B[3] : none;
    const SkyLevels s = LevelsOf(plan.StretchFit);
    const double K = s.K, N1 = s.N1, V = s.V, V6 = s.V6;
    // With K = 0.2 and N1 = 0.02, M0 is 0.207, M1 is 0.244 and R is 0.8.
    const double M0 = K + 0.35 * N1, M1 = std::max(K + 2.2 * N1, M0 + 0.001), R = std::max(1 - K, 0.001);
    const std::vector<float>& mask = *plan.ToneMask;
    const double scaleX = static_cast<double>(view.Width) / binned.Width;
    const double scaleY = static_cast<double>(view.Height) / binned.Height;
    // The tone mask's sampling positions are the same for every row.
    std::vector<int32_t> x0(static_cast<size_t>(w)), x1(static_cast<size_t>(w));
    std::vector<double> fx(static_cast<size_t>(w));
    for (int32_t col = 0; col < w; ++col) {
        // Maps pixel centres to pixel centres. At a scale of 4, column 10 lies at 10.5 / 4 − 0.5 =
        // 2.125, so it takes mask columns 2 and 3 with a share of 0.125 for the latter; column 0
        // would lie at −0.375 and is clamped to 0.
        const double mx = Clamp((region.X0 + col + 0.5) / scaleX - 0.5, 0, binned.Width - 1);
        x0[col] = static_cast<int32_t>(mx), x1[col] = std::min(x0[col] + 1, binned.Width - 1);
        fx[col] = mx - x0[col];
    }
    // Rows a tone step does not read are never looked at; any row of the size stands in.
    const float* b2 = B2.empty() ? B1.data() : B2.data();
    const float* b3 = B3.empty() ? B1.data() : B3.data();
    const float* b4 = B4.empty() ? B1.data() : B4.data();
    const ToneConstants c{sh, hi, fd, ds, K, N1, V, V6, M0, M1, R};
    std::vector<float> ratio = Rent(Y.size());
    ForRows(ht, [&](int32_t row) {
        const double my = Clamp((region.Y0 + row + 0.5) / scaleY - 0.5, 0, binned.Height - 1);
        const int32_t iy0 = static_cast<int32_t>(my), iy1 = std::min(iy0 + 1, binned.Height - 1);
        const double fy = my - iy0;
        thread_local std::vector<double> above, below;
        above.resize(static_cast<size_t>(w)), below.resize(static_cast<size_t>(w));
        const float* m0 = mask.data() + static_cast<size_t>(iy0) * binned.Width;
        const float* m1 = mask.data() + static_cast<size_t>(iy1) * binned.Width;
        for (int32_t col = 0; col < w; ++col) {
            const double f = fx[col];
            above[col] = m0[x0[col]] * (1 - f) + m0[x1[col]] * f;
            below[col] = m1[x0[col]] * (1 - f) + m1[x1[col]] * f;
        }
        const size_t first = static_cast<size_t>(row) * w;
        ToneRatioRow(Y.data() + first, B1.data() + first, b2 + first, b3 + first, b4 + first, above.data(),
                     below.data(), fy, ratio.data() + first, static_cast<size_t>(w), c);
    }, region.Stop);
    return ratio;
}

}  // namespace

// Runs whatever the compression setting is; the threshold on HighlightCompress is applied in
// SkyRatio.
std::optional<std::vector<float>> ComputeMultiscaleRatio(const LayerView& view, const Plan& plan,
                                                         const MaskRegion& region) {
    LuminanceScales scales = LuminanceScalesOf(view, plan, region, 4);
    return MultiscaleFrom(scales, plan, region);
}

std::optional<std::vector<float>> ComputeToneRatio(const LayerView& view, const Plan& plan, const MaskRegion& region,
                                                   BinnedSize binned) {
    if (!HasToneRatio(plan, binned)) return std::nullopt;
    return ToneRatioFrom(LuminanceScalesOf(view, plan, region, ToneDepth(plan)), view, plan, region, binned);
}

// Returns nothing when neither ratio applies. Scales passed in given are reused and deepened in
// place, and lose their fourth scale when the multiscale ratio runs.
std::optional<std::vector<float>> SkyRatio(const LayerView& view, const Plan& plan, const MaskRegion& region,
                                           BinnedSize binned, LuminanceScales* given) {
    const bool multiscale = plan.HighlightCompress > 0.001, tone = HasToneRatio(plan, binned);
    if (!multiscale && !tone) return std::nullopt;
    // Compares size and step but not origin or curve, so the caller must pass scales made from the
    // same view, region position and plan levels. Scales that do not fit are ignored and left
    // untouched.
    const bool fits = given && given->Width == region.Width && given->Height == region.Height &&
                      given->Step == std::max(1, region.Step) && given->Y.size() == static_cast<size_t>(region.Width) * region.Height;
    LuminanceScales own;
    if (!fits) own = LuminanceScalesOf(view, plan, region, 0);
    LuminanceScales& scales = fits ? *given : own;
    Deepen(scales, multiscale ? 4 : ToneDepth(plan), region.Stop);
    // The tone ratio first: the multiscale ratio is written over the fourth scale.
    std::optional<std::vector<float>> b;
    if (tone) b = ToneRatioFrom(scales, view, plan, region, binned);
    std::optional<std::vector<float>> a;
    if (multiscale) a = MultiscaleFrom(scales, plan, region);
    if (a && b) {
        ForRows(
            region.Height,
            [&](int32_t row) {
                // The product is limited again because two ratios in range can leave it together:
                // 2.5 × 3 = 7.5 becomes 6. The result reuses b's array, and a goes back to the
                // keeper.
                for (size_t i = static_cast<size_t>(row) * region.Width, end = i + region.Width; i < end; ++i)
                    (*b)[i] = static_cast<float>(Clamp((*b)[i] * (*a)[i], 0.3, 6));
            },
            region.Stop);
        GiveBack(*a);
        return b;
    }
    return b ? std::move(b) : std::move(a);
}

// Has two results: the returned ratio, and the tint stored in the plan.
std::optional<std::vector<float>> StarsRatio(const LayerView& view, Plan& plan, const MaskRegion& region,
                                             int32_t skyBinning) {
    const int32_t d = region.Step;
    // Settled before the early return below, so the tint is updated even when star reduction is
    // off, and a tint from an earlier call does not linger when it no longer applies.
    if (plan.CoreSoftness > 0 && view.IsColour())
        plan.CoreTint = std::make_shared<const std::vector<float>>(CoreTintOf(view, plan, region));
    else
        plan.CoreTint.reset();
    if (!(plan.StarReduce > 0)) return std::nullopt;
    const int32_t w = region.Width, ht = region.Height;
    std::vector<float> Y = StretchedLuminance(view, plan, region);
    // The filter radius in region pixels, possibly fractional. Step 3 with a binning of 4 gives
    // 1.5: one full pass and a half-strength second one.
    const double f = 2.0 * std::max(1, d) / std::max(1, skyBinning);
    const int passes = static_cast<int>(std::floor(f));
    std::vector<float> M = CopyOf(Y, w, ht, region.Stop);
    for (int i = 0; i < passes; ++i) {
        // Cross and square passes alternate, so the neighbourhood grows into a rounder shape than
        // either would give alone.
        std::vector<float> next = MinFilter(M, w, ht, i % 2 == 1, region.Stop);
        GiveBack(M);
        M = std::move(next);
    }
    const double r = f - passes;
    if (r > 0.001) {
        // The remaining fraction blends in the pass that would have come next, so the result
        // changes gradually with the radius instead of jumping at whole numbers.
        std::vector<float> next = MinFilter(M, w, ht, passes % 2 == 1, region.Stop);
        ForRows(
            ht,
            [&](int32_t row) {
                for (size_t i = static_cast<size_t>(row) * w, end = i + w; i < end; ++i)
                    M[i] = static_cast<float>(M[i] + (next[i] - M[i]) * r);
            },
            region.Stop);
        GiveBack(next);
    }
    std::vector<float> ratio = Rent(Y.size());
    ForRows(ht, [&](int32_t row) {
        for (int32_t col = 0; col < w; ++col) {
            const size_t i = static_cast<size_t>(row) * w + col;
            const double y = Y[i];
            if (y <= 1e-5) {
                ratio[i] = 1;
                continue;
            }
            double e = plan.StarReduce;
            // The reduction fades as y goes from 0.25 to 0.70, so bright centres are spared and
            // the fainter surround is reduced.
            if (plan.StarReduceHalo) e *= 1 - Smooth((y - 0.25) / 0.45);
            // Moves y towards the local minimum by the share e and expresses that as a ratio: y =
            // 0.8, M = 0.2 and e = 0.5 give 0.5 / 0.8 = 0.625. M does not exceed y, so a positive
            // e darkens or leaves the pixel alone.
            ratio[i] = static_cast<float>(Clamp(((M[i] - y) * e + y) / y, 0, 1));
        }
    }, region.Stop);
    GiveBack(Y);
    GiveBack(M);
    return ratio;
}

// Averages the colour of well-exposed pixels over a wide area, so pixels that carry little weight
// themselves take their tint from their neighbours. Needs three planes; returns three floats a
// pixel.
std::vector<float> CoreTintOf(const LayerView& view, const Plan& plan, const MaskRegion& region) {
    const int32_t w = region.Width, ht = region.Height;
    const size_t n = static_cast<size_t>(w) * ht;
    // Scratch arrays, every value written by the first pass (0 where a pixel does not count).
    std::vector<float> tr = Rent(n), tg = Rent(n), tb = Rent(n), tw = Rent(n);
    const Stretch::Curve& fit = plan.StretchFit;
    const double P = fit.DataMax;
    ForRows(ht, [&](int32_t row) {
        // The row's stretch in one vector pass, the weights per pixel.
        thread_local std::vector<double> rgb[3], level[3];
        const size_t first = view.IndexOf(region.X0, region.Y0 + row);
        for (int k = 0; k < 3; ++k) {
            rgb[k].resize(static_cast<size_t>(w)), level[k].resize(static_cast<size_t>(w));
            const float* p = view.Planes[static_cast<size_t>(k)] + first;
            std::copy(p, p + w, rgb[k].begin());
        }
        plan.Levels.LevelRgbRow(rgb[0].data(), rgb[1].data(), rgb[2].data(), static_cast<size_t>(w), plan.ColorKeep,
                                0, nullptr, level[0].data(), level[1].data(), level[2].data());
        for (int32_t col = 0; col < w; ++col) {
            const size_t i = static_cast<size_t>(row) * w + col;
            // Rented arrays can hold old values, and the skips below rely on these zeros.
            tr[i] = tg[i] = tb[i] = tw[i] = 0.0f;
            const double R = rgb[0][col], G = rgb[1][col], B = rgb[2][col];
            if (R == 0 && G == 0 && B == 0) continue;
            const Stretch::Rgb c{level[0][col], level[1][col], level[2][col]};
            const double Y = Lum(c.R, c.G, c.B);
            if (Y <= 1e-4) continue;
            // The weight rises with stretched luminance between 0.05 and 0.12, and falls again as
            // the brightest linear channel goes from 0.22 to 0.40 of DataMax, so near-saturated
            // pixels with unreliable colour drop out.
            const double weight =
                Smooth((Y - 0.05) / 0.07) * (1 - Smooth((std::max({R, G, B}) / std::max(P, 1e-12) - 0.22) / 0.18));
            if (!(weight > 0)) continue;
            // Dividing by Y leaves colour relative to brightness, so a bright pixel does not
            // outweigh a faint one beyond its weight.
            tr[i] = static_cast<float>(weight * c.R / Y);
            tg[i] = static_cast<float>(weight * c.G / Y);
            tb[i] = static_cast<float>(weight * c.B / Y);
            tw[i] = static_cast<float>(weight);
        }
    }, region.Stop);
    const int32_t c = std::max(1, region.Step);
    std::vector<float> scratch;
    // All four arrays must go through the same smoothing, or colour over weight would no longer be
    // a mean. One scratch array serves the whole chain.
    for (std::vector<float>* a : {&tr, &tg, &tb, &tw}) {
        // The five passes together reach 2 × (1 + 2 + 4 + 8 + 16) = 62 pixels each way, times c.
        for (int32_t step : {1, 2, 4, 8, 16}) AtrousSmoothInPlace(*a, scratch, w, ht, c * step, region.Stop);
    }
    GiveBack(scratch);
    std::vector<float> tint = Rent(n * 3);
    ForRows(ht, [&](int32_t row) {
        const size_t first = static_cast<size_t>(row) * w;
        CoreTintRow(tr.data() + first, tg.data() + first, tb.data() + first, tw.data() + first,
                    tint.data() + first * 3, static_cast<size_t>(w));
    }, region.Stop);
    for (auto* a : {&tr, &tg, &tb, &tw}) GiveBack(*a);
    return tint;
}

}  // namespace halvora::engine::edit::masks
