/*
 * Measures the colours of unsaturated stars in a three-plane picture, derives a red and a blue
 * gain from them, and returns scaled copies of the layers. Calibrate runs the steps in order: sky
 * level, star list, plate solution, catalogue query, fit, scaling. When any catalogue step fails
 * it records the reason and fits the star cloud itself instead. Green is the fixed channel
 * throughout: star ratios are taken against it, and neutral sky means the green sky level. One
 * pair of gains serves both the sky and the star layer, so they still fit together afterwards.
 */
#include "engine/edit/colour/StarColorCalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include "catalog/PlateSolving.h"
#include "core/NanOrder.h"
#include "core/NumberFormat.h"

namespace halvora::engine::edit {

namespace {

// Checked twice in MeasureStarList, once for peaks and once for stars that gave a usable flux,
// since photometry can reject some.
constexpr size_t kFewestStars = 20;
// Only the brightest are measured, which bounds the serial photometry and the star-by-star
// matching on rich fields.
constexpr size_t kMostStars = 1500;
constexpr int kMargin = 14;  // the widest footprint below is the background ring of radius 13

const char* const kUnreachable = StarColorCalibration::kUnreachable;
const char* const kTooFewMatched = StarColorCalibration::kTooFewMatched;
const char* const kNotSolved = StarColorCalibration::kNotSolved;
const char* const kNoDatabase = StarColorCalibration::kNoDatabase;

// Calibrate writes to new layers only, so leaving through this exception does not change the
// caller's pictures.
void ThrowIfCalibrationCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancelledError();
}

// The grid step that yields about `samples` pixels. A 6000 × 4000 picture with 200000 asked gives
// floor(10.95) = 10, hence 240000 pixels. Small pictures get step 1 and are read in full.
int64_t StepFor(int32_t width, int32_t height, double samples) {
    return std::max<int64_t>(1, int64_t(std::floor(std::sqrt(double(width) * double(height) / samples))));
}

// The element at index n/2 of the ascending values (NaN first).
double Median(std::vector<double> values) {
    // NaN tells an empty list apart from a true median of 0.
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    // Plain `<` is no valid ordering once a NaN is present, and nth_element requires one.
    std::nth_element(values.begin(), mid, values.end(), core::NanFirstLess{});
    return *mid;
}

// A luminance peak at whole-pixel position; the fractional centre is worked out later, only for
// peaks with usable flux.
struct Candidate {
    int32_t X, Y;
    float L;
};

std::string Format(double value, const char* pattern) {
    return core::NumberFormat::Format(value, pattern, core::FormatCulture::Invariant());
}

}  // namespace

// Returns the sky's luminance level and noise as median and scaled median absolute deviation, both
// of which stars barely move. NaN for both means too little data. A perfectly flat picture gives
// noise 0, so callers test for noise above zero, which covers both cases.
std::pair<double, double> StarColorCalibration::SkyOf(const LayerPlanes& planes, int32_t width, int32_t height) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (planes.empty() || width <= 0 || height <= 0) return {nan, nan};
    const int64_t s = StepFor(width, height, 200000);
    std::vector<float> values;
    for (int64_t y = 0; y < height; y += s)
        for (int64_t x = 0; x < width; x += s) {
            // An exact zero is treated as a pixel without data, such as an empty border, and would
            // pull the median down.
            const float l = EditLayer::Luminance(planes, size_t(y * width + x));
            if (std::isfinite(l) && l != 0) values.push_back(l);
        }
    if (values.size() < 100) return {nan, nan};
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    const float level = *mid;
    // The samples are overwritten by their deviations, so the level has to be saved first. The
    // size does not change, which keeps `mid` valid for the second selection.
    for (float& v : values) v = std::fabs(v - level);
    std::nth_element(values.begin(), mid, values.end());
    return {level, double(1.4826f * *mid)};
}

// Estimates where a channel stops being trustworthy, from its maximum and its 99.99% quantile.
// With maximum 1.0 and quantile 0.7 it gives 0.85 × 0.875, about 0.74. A quantile of 0.1 would
// give far too low a limit, so the 0.65 floor lifts the result to about 0.55. One hot pixel can
// thus raise the maximum without setting the limit alone.
double StarColorCalibration::SaturationCeiling(const Plane& plane, int32_t width, int32_t height, double maximum) {
    const int64_t s = StepFor(width, height, 250000);
    std::vector<float> values;
    for (int64_t y = 0; y < height; y += s)
        for (int64_t x = 0; x < width; x += s) {
            const float v = plane[size_t(y * width + x)];
            if (std::isfinite(v) && v > 0) values.push_back(v);
        }
    if (values.size() < 100) return 0.85 * maximum;
    const size_t n = values.size();
    const auto at = values.begin() + std::ptrdiff_t(std::min(size_t(std::floor(0.9999 * double(n))), n - 1));
    std::nth_element(values.begin(), at, values.end());
    return 0.85 * std::max(0.65 * maximum, std::min(maximum, 1.25 * double(*at)));
}

// Finds the sky level of one channel from the darker tiles of an 8 × 8 grid. Tiles are ranked by
// the brightest of the three channels, which does not depend on `channel`, so the calls for red,
// green and blue read the same patches of sky and their levels can be compared.
double StarColorCalibration::ChannelSky(const LayerPlanes& planes, int channel, int32_t width, int32_t height) {
    const Plane& r = *planes[0];
    const Plane& g = *planes[1];
    const Plane& b = *planes[2];
    const Plane& asked = *planes[size_t(channel)];
    // Pixels that are zero in all three planes hold no picture, while a zero in just one plane is
    // a valid value.
    auto counts = [&](size_t i) {
        return std::isfinite(r[i]) && std::isfinite(g[i]) && std::isfinite(b[i]) &&
               !(r[i] == 0 && g[i] == 0 && b[i] == 0);
    };
    // Leaves out a border of 5% on each side, at least 2 pixels, where stacking edges and
    // vignetting would pose as dark sky.
    const int64_t mx = std::max<int64_t>(width / 20, 2), my = std::max<int64_t>(height / 20, 2);
    const int64_t iw = std::max<int64_t>(width - 2 * mx, 1), ih = std::max<int64_t>(height - 2 * my, 1);
    std::vector<std::pair<float, float>> pairs;  // (25th percentile of brightness, of the plane)
    for (int64_t i = 0; i < 8; ++i)
        for (int64_t j = 0; j < 8; ++j) {
            const int64_t y0 = my + ih * i / 8, y1 = std::min<int64_t>(my + ih * (i + 1) / 8, height);
            const int64_t x0 = mx + iw * j / 8, x1 = std::min<int64_t>(mx + iw * (j + 1) / 8, width);
            // Aims at about 500 pixels per tile whatever the size of the picture.
            const int64_t step =
                std::max<int64_t>(1, int64_t(std::floor(std::sqrt(double((x1 - x0) * (y1 - y0)) / 500))));
            std::vector<float> bright, value;
            for (int64_t y = y0; y < y1; y += step)
                for (int64_t x = x0; x < x1; x += step) {
                    const size_t k = size_t(y * width + x);
                    if (!counts(k)) continue;
                    bright.push_back(std::max({r[k], g[k], b[k]}));
                    value.push_back(asked[k]);
                }
            // Too few valid pixels for a useful quartile, as in a tile that is mostly empty
            // border.
            if (bright.size() < 24) continue;
            const size_t q = size_t(std::floor(0.25 * double(bright.size())));
            // The two quartiles are selected separately, so they need not come from the same
            // pixel. The lower quartile leaves out most of the starlight in the tile.
            std::nth_element(bright.begin(), bright.begin() + std::ptrdiff_t(q), bright.end());
            std::nth_element(value.begin(), value.begin() + std::ptrdiff_t(q), value.end());
            pairs.emplace_back(bright[q], value[q]);
        }
    if (pairs.size() >= 8) {
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The very darkest tiles are passed over, as they may be dark nebulae or flaws, and the
        // next few are averaged. With all 64 tiles, 4 are skipped and 6 averaged; with the minimum
        // of 8, 1 is skipped and 2 averaged.
        const size_t skip = std::max<size_t>(pairs.size() / 16, 1);
        const size_t take = std::max<size_t>(pairs.size() / 10, 2);
        double sum = 0;
        size_t used = 0;
        for (size_t i = skip; i < pairs.size() && used < take; ++i, ++used) sum += pairs[i].second;
        return sum / double(used);
    }
    // With fewer than 8 usable tiles, the median of the channel over a coarse grid of the whole
    // picture is used, or 0 if nothing is valid.
    const int64_t s = StepFor(width, height, 200000);
    std::vector<double> values;
    for (int64_t y = 0; y < height; y += s)
        for (int64_t x = 0; x < width; x += s) {
            const size_t k = size_t(y * width + x);
            if (r[k] == 0 && g[k] == 0 && b[k] == 0) continue;
            if (std::isfinite(asked[k])) values.push_back(asked[k]);
        }
    return values.empty() ? 0 : Median(std::move(values));
}

// Finds peaks in the luminance, then measures each in all three planes by aperture photometry. The
// caller can pass in the sky's level and noise, which matters for a star-only layer. Returns
// nothing for a picture under 32 pixels a side, one without three planes or measurable noise, or
// one with too few stars.
std::optional<std::vector<StarColorSample>> StarColorCalibration::MeasureStarList(const EditLayer& layer,
                                                                                  std::stop_token stop,
                                                                                  double skyLevel, double skyNoise) {
    const int32_t width = layer.Width(), height = layer.Height();
    if (width < 32 || height < 32 || layer.Planes().size() != 3) return std::nullopt;
    const LayerPlanes& planes = layer.Planes();
    // The negation also catches NaN, both from the caller and from SkyOf.
    if (!(skyNoise > 0)) {
        std::tie(skyLevel, skyNoise) = SkyOf(planes, width, height);
        if (!(skyNoise > 0)) return std::nullopt;
    }
    const bool isStars = layer.IsStars();
    // A star-only layer has its background at zero, so only the noise of the given sky is used.
    const double sky = isStars ? 0.0 : skyLevel;
    double ceiling[3];
    for (size_t c = 0; c < 3; ++c) {
        const Plane& plane = *planes[c];
        // Reads every pixel, because the grid in SaturationCeiling would miss the peaks of most
        // stars. Starting from 0 gives a defined result even for a plane without finite values.
        const float maximum = tbb::parallel_reduce(
            tbb::blocked_range<size_t>(0, plane.size(), 1 << 16), 0.0f,
            [&](const tbb::blocked_range<size_t>& range, float m) {
                for (size_t i = range.begin(); i != range.end(); ++i)
                    if (std::isfinite(plane[i]) && plane[i] > m) m = plane[i];
                return m;
            },
            [](float a, float b) { return std::max(a, b); });
        ceiling[c] = SaturationCeiling(plane, width, height, maximum);
    }
    // Ten times the noise above the sky, so that ordinary noise peaks are not taken for stars.
    const double threshold = skyNoise * 10 + sky;
    const size_t w = size_t(width);
    const float* red = planes[0]->data();
    const float* green = planes[1]->data();
    const float* blue = planes[2]->data();
    // EditLayer::Luminance's single-precision sum, inlined: the peak search reads every pixel.
    auto lum = [&](int64_t x, int64_t y) {
        const size_t i = size_t(y) * w + size_t(x);
        return 0.2126f * red[i] + 0.7152f * green[i] + 0.0722f * blue[i];
    };

    // Peak search: local maxima of the luminance with no saturated pixel nearby, one list per row.
    std::vector<std::vector<Candidate>> rows(static_cast<size_t>(height));
    // Each row writes only its own list, so the threads need no lock, and joining the lists in row
    // order gives the same result however the work was split. The margin lets the loops below
    // index their neighbours without bounds checks.
    tbb::parallel_for(tbb::blocked_range<int32_t>(kMargin, height - kMargin), [&](const tbb::blocked_range<int32_t>& range) {
        std::vector<float> ring;
        for (int32_t y = range.begin(); y != range.end(); ++y) {
            for (int32_t x = kMargin; x < width - kMargin; ++x) {
                const float l = lum(x, y);
                if (!(l > threshold)) continue;
                bool peak = true;
                for (int dy = -2; dy <= 2 && peak; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const float n = lum(x + dx, y + dy);
                        // Of equal neighbours the first in reading order wins, so a flat top
                        // yields one star instead of none or several. With equal pixels at x = 20
                        // and 21, the one at 20 sees no earlier equal and stays, and the one at 21
                        // is rejected.
                        if (n > l || (n == l && (dy < 0 || (dy == 0 && dx < 0)))) {
                            peak = false;
                            break;
                        }
                    }
                if (!peak) continue;
                bool saturated = false;
                // One clipped channel is enough to falsify the colour, so a pixel at the ceiling
                // in any plane within 5 pixels rules the star out. That square encloses the flux
                // aperture used later.
                for (int dy = -5; dy <= 5 && !saturated; ++dy)
                    for (int dx = -5; dx <= 5 && !saturated; ++dx) {
                        const size_t k = size_t(y + dy) * w + size_t(x + dx);
                        for (size_t c = 0; c < 3; ++c)
                            if ((*planes[c])[k] >= ceiling[c]) saturated = true;
                    }
                if (saturated) continue;
                // A star stands out of the sky right around it: over a bright nebula the sky level
                // of the whole picture is no floor, and every grain of the nebula would pass.
                ring.clear();
                for (int dy = -13; dy <= 13; ++dy)
                    for (int dx = -13; dx <= 13; ++dx) {
                        const int d2 = dx * dx + dy * dy;
                        // A ring from radius 9 to 13, outside the star's own aperture.
                        if (d2 >= 81 && d2 <= 169) ring.push_back(lum(x + dx, y + dy));
                    }
                // The 35% point lies below the median, so neighbouring stars in the ring hardly
                // raise the background.
                const auto at = ring.begin() + std::ptrdiff_t(size_t(std::floor(0.35 * double(ring.size()))));
                std::nth_element(ring.begin(), at, ring.end(), core::NanFirstLess{});
                if (l - *at > skyNoise * 10) rows[size_t(y)].push_back({x, y, l});
            }
        }
    });
    std::vector<Candidate> candidates;
    for (const auto& row : rows) candidates.insert(candidates.end(), row.begin(), row.end());
    // Brightest first, so the cut below drops the faintest. The stable sort keeps equal peaks in
    // reading order and the list reproducible.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.L > b.L; });
    if (candidates.size() > kMostStars) candidates.resize(kMostStars);
    if (candidates.size() < kFewestStars) return std::nullopt;

    std::vector<StarColorSample> samples;
    std::vector<float> ring;
    for (const Candidate& c : candidates) {
        // Checked for every star; the peak search above runs to its end once started.
        ThrowIfCalibrationCancelled(stop);
        double flux[3];
        for (size_t p = 0; p < 3; ++p) {
            const Plane& plane = *planes[p];
            // The background is measured anew for each plane, since sky glow has a colour of its
            // own that would otherwise shift the ratios.
            ring.clear();
            for (int dy = -13; dy <= 13; ++dy)
                for (int dx = -13; dx <= 13; ++dx) {
                    const int d2 = dx * dx + dy * dy;
                    if (d2 >= 81 && d2 <= 169) ring.push_back(plane[size_t(c.Y + dy) * w + size_t(c.X + dx)]);
                }
            const auto at = ring.begin() + std::ptrdiff_t(size_t(std::floor(0.35 * double(ring.size()))));
            std::nth_element(ring.begin(), at, ring.end(), core::NanFirstLess{});
            const double background = *at;
            double sum = 0;
            // The aperture is a disc of 89 pixels, about 5.2 in radius, with the background
            // removed from each pixel.
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = -5; dx <= 5; ++dx)
                    if (dx * dx + dy * dy <= 27) sum += plane[size_t(c.Y + dy) * w + size_t(c.X + dx)] - background;
            flux[p] = sum;
        }
        // Ratios need positive fluxes. This also drops a star with a NaN in its aperture, which
        // makes the sum NaN.
        if (!(flux[0] > 0 && flux[1] > 0 && flux[2] > 0)) continue;
        // The centre is the mean position over 5 × 5 pixels weighted by luminance above the sky.
        // Pixels below the sky count as 0, since negative weights could push the centre outside
        // the star. Catalogue matching needs this fraction of a pixel.
        double sw = 0, sx = 0, sy = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const double weight = std::max(double(lum(c.X + dx, c.Y + dy)) - sky, 0.0);
                sw += weight;
                sx += weight * (c.X + dx);
                sy += weight * (c.Y + dy);
            }
        StarColorSample sample;
        sample.X = sw > 0 ? sx / sw : c.X;
        sample.Y = sw > 0 ? sy / sw : c.Y;
        sample.Rg = flux[0] / flux[1];
        sample.Bg = flux[2] / flux[1];
        sample.GreenFlux = flux[1];
        samples.push_back(sample);
    }
    if (samples.size() < kFewestStars) return std::nullopt;
    return samples;
}

// Builds a new layer in which red and blue are stretched around their own sky level by the gains
// and green is copied. Stretching around the sky keeps the background from taking on a tint when
// the gains change. The input must have three planes of equal size.
LayerPtr StarColorCalibration::Scaled(const EditLayer& layer, int32_t previewWidth, bool neutralize, double redGain,
                                      double blueGain) {
    const LayerPlanes& in = layer.Planes();
    const int32_t width = layer.Width(), height = layer.Height();
    const bool isStars = layer.IsStars();
    // Zero for a star-only layer, which makes the formula below a plain multiplication.
    double skies[3] = {0, 0, 0};
    if (!isStars)
        for (int c = 0; c < 3; ++c) skies[c] = ChannelSky(in, c, width, height);
    // A star-only layer has no background to bring to neutral, whatever the caller asks.
    const bool toGreen = neutralize && !isStars;
    const size_t n = in[0]->size();
    // Three picture-sized allocations (the green one a copy) at once rather than one after another.
    LayerPlanes out(3);
    tbb::parallel_invoke([&] { out[0] = std::make_shared<Plane>(n); }, [&] { out[1] = std::make_shared<Plane>(*in[1]); },
                         [&] { out[2] = std::make_shared<Plane>(n); });
    const Plane& r = *in[0];
    const Plane& g = *in[1];
    const Plane& b = *in[2];
    for (size_t c : {size_t(0), size_t(2)}) {
        const Plane& source = *in[c];
        Plane& target = *out[c];
        const double gain = c == 0 ? redGain : blueGain;
        const double from = skies[c];
        // Neutralising puts the sky of red and blue at the green level. With a red sky of 0.02, a
        // green sky of 0.03 and gain 1.2, a red pixel of 0.12 becomes 0.03 + 0.10 × 1.2 = 0.15;
        // without neutralising it becomes 0.14.
        const double to = toGreen ? skies[1] : skies[c];
        constexpr size_t kChunk = 65536;
        // The chunk count is rounded up so the remainder is covered: 100000 pixels make two
        // chunks, the second ending at n. Pixels empty in all planes stay exactly 0, so later
        // steps still recognise them as having no data.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, (n + kChunk - 1) / kChunk), [&](const tbb::blocked_range<size_t>& chunks) {
            for (size_t k = chunks.begin(); k != chunks.end(); ++k)
                for (size_t i = k * kChunk, end = std::min(n, i + kChunk); i < end; ++i)
                    target[i] = (r[i] == 0 && g[i] == 0 && b[i] == 0) ? 0.0f
                                                                      : float(to + (double(source[i]) - from) * gain);
        });
    }
    auto result = std::make_shared<EditLayer>(std::move(out), width, height, previewWidth, isStars);
    result->PreserveSkyFrom(layer);
    if (toGreen) {
        // The loop above has already moved the red and blue skies, so the callback has nothing
        // left to do.
        result->NeutralizeOnce([](EditLayer&) {});
        if (std::optional<SkyStretchBaseline> baseline = result->SkyBaseline()) {
            // After neutralising, the sky's luminance is the green sky level.
            const double d = skies[1] - (0.2126 * skies[0] + 0.7152 * skies[1] + 0.0722 * skies[2]);
            // With skies of 0.02, 0.03 and 0.025 the old luminance is about 0.0275, so the
            // baseline rises by about 0.0025 to 0.03. A sky level that is not finite leaves the
            // baseline as it was.
            if (std::isfinite(d)) {
                baseline->SkyMed += d;
                result->SetSkyBaseline(baseline);
            }
        }
    }
    return result;
}

// Returns nothing when the layers lack three planes or too few stars can be measured. Trouble with
// the solution or the catalogue is no failure: the locus fit takes over and FallbackReason says
// why. Cancelling throws instead of returning.
std::optional<StarColorCalibrationResult> StarColorCalibration::Calibrate(
    const LayerPtr& sky, const LayerPtr& stars, int32_t previewWidth, const solve::PlateSolution* given,
    const SpccOptions* chosen, const Progress& progress, std::stop_token stop) {
    if (!sky || sky->Planes().size() != 3 || (stars && stars->Planes().size() != 3)) return std::nullopt;
    const SpccOptions options = chosen ? *chosen : SpccOptions{};
    // A separate star layer is preferred for measuring, as nebulosity there disturbs the
    // photometry less.
    const EditLayer& measuring = stars ? *stars : *sky;
    auto say = [&](const std::string& text) {
        if (progress) progress(text);
    };

    say("Measuring unsaturated stars across the frame…");
    // Taken from the sky layer even when the stars are measured elsewhere, because a star-only
    // layer has no background to take the noise from.
    const auto [skyLevel, skyNoise] = SkyOf(sky->Planes(), sky->Width(), sky->Height());
    const std::optional<std::vector<StarColorSample>> samples = MeasureStarList(measuring, stop, skyLevel, skyNoise);
    if (!samples || samples->size() < kFewestStars) return std::nullopt;

    StarColorCalibrationResult result;
    {
        std::vector<double> rg, bg;
        for (const StarColorSample& s : *samples) {
            rg.push_back(s.Rg);
            bg.push_back(s.Bg);
        }
        // The ratios before any gain, kept for the report.
        result.RedRatio = Median(std::move(rg));
        result.BlueRatio = Median(std::move(bg));
    }
    const int32_t width = measuring.Width(), height = measuring.Height();

    // A given solution counts only when it has a WCS and was made on a frame of this shape.
    std::shared_ptr<const solve::PlateSolution> solution;
    if (given && given->HasWcs()) {
        const double w = width, h = height, W = given->SensorWidth, H = given->SensorHeight;
        // Compares the scale factors of width and height with a tolerance of 2%, so a binned copy
        // of the same frame passes. A 3000 × 2000 picture fits a 6000 × 4000 solution, 0.5 against
        // 0.5, but not a 6000 × 6000 one, 0.5 against 0.33.
        if (std::fabs(w / W - h / H) < 0.02 * w / std::max(W, 1.0))
            solution = std::make_shared<solve::PlateSolution>(*given);
    }

    // Set for the locus fit first; the catalogue branch overwrites both values only once its fit
    // is accepted.
    result.UsedMode = ColorCalibrationMode::StellarLocus;
    result.StarCount = int32_t(samples->size());
    bool catalogueUsed = false;
    if (options.Mode != ColorCalibrationMode::StellarLocus) {
        // The star database is needed only to solve the picture; a usable given solution goes
        // straight on to the catalogue query.
        const bool databaseLoaded = solve::PlateSolving::IsAvailable();
        if (!solution && databaseLoaded) {
            say("Plate-solving the star field for Gaia DR3 matching…");
            std::vector<std::vector<float>> planes;
            for (const SharedPlane& p : measuring.Planes()) planes.push_back(*p);
            if (std::optional<solve::PlateSolution> solved = solve::PlateSolving::SolvePicture(planes, width, height))
                solution = std::make_shared<solve::PlateSolution>(*solved);
        }
        ThrowIfCalibrationCancelled(stop);
        if (!solution || !solution->HasWcs()) {
            result.FallbackReason = databaseLoaded ? kNotSolved : kNoDatabase;
        } else {
            const double radius = SpccCalibration::ConeRadius(*solution);
            say("Querying Gaia DR3 spectrophotometric catalog (" + core::NumberFormat::Format(solution->RaDeg, "0.00") +
                "°, " + core::NumberFormat::Format(solution->DecDeg, "+0.00;-0.00") + "°)…");
            const std::vector<GaiaCatalogStar> catalogue =
                SpccCalibration::FetchGaiaCone(solution->RaDeg, solution->DecDeg, radius, stop);
            // FitCatalogGains needs at least 8 catalogue stars, so a shorter answer is reported
            // the same way as no answer.
            if (catalogue.size() < 8) {
                result.FallbackReason = kUnreachable;
            } else {
                CatalogGainFit fit =
                    SpccCalibration::FitCatalogGains(*samples, *solution, catalogue, width, height, options);
                // Stricter than the fit's own minimum of 8: a fit on 8 to 11 matches succeeds but
                // is not used.
                if (fit.Success && fit.Matches && fit.Matches->size() >= 12) {
                    result.RedGain = fit.RedGain;
                    result.BlueGain = fit.BlueGain;
                    result.ScatterPercent = fit.ScatterPercent;
                    result.StarCount = int32_t(fit.Matches->size());
                    // Moves the matches out, so their number has to be read before this line.
                    result.Matches = std::make_shared<const std::vector<SpccStarMatch>>(std::move(*fit.Matches));
                    result.UsedMode = options.Mode;
                    catalogueUsed = true;
                } else {
                    result.FallbackReason = kTooFewMatched;
                }
            }
        }
    }
    // The one place where every failed catalogue path and the chosen locus mode meet.
    if (!catalogueUsed) std::tie(result.RedGain, result.BlueGain) = SpccCalibration::FitStellarLocusGains(*samples, options);

    ThrowIfCalibrationCancelled(stop);
    say("Applying calibrated colour gains to linear planes…");
    // Only the sky layer is neutralised, while both layers get the same gains.
    result.Sky = Scaled(*sky, previewWidth, options.NeutralizeBackground, result.RedGain, result.BlueGain);
    if (stars) result.Stars = Scaled(*stars, previewWidth, false, result.RedGain, result.BlueGain);
    // Kept even when the catalogue fit was rejected, so the caller can reuse the solution; it is
    // null when there was none.
    result.SolvedPlate = solution;
    return result;
}

// Without options the report takes defaults plus the mode actually used, so the sensor and white
// reference it prints are then the default ones.
std::string StarColorCalibrationResult::FormatReport(const SpccOptions* given) const {
    SpccOptions options;
    if (given) options = *given;
    else options.Mode = UsedMode;
    std::vector<std::string> lines;
    std::string method = "Method: " + SpccCalibration::ModeName(UsedMode);
    if (FallbackReason && !FallbackReason->empty()) method += " (" + *FallbackReason + ")";
    lines.push_back(method);
    const bool catalogue = UsedMode == ColorCalibrationMode::Spcc || UsedMode == ColorCalibrationMode::Pcc;
    // The matched-star line needs the match list; without it the plain count of measured stars is
    // printed.
    if (catalogue && Matches && !Matches->empty()) {
        std::vector<double> colours;
        for (const SpccStarMatch& m : *Matches) colours.push_back(m.BpRp);
        lines.push_back("Stars: " + std::to_string(StarCount) + " Gaia DR3 stars matched · scatter " +
                        Format(ScatterPercent, "0.0") + "% · median BP−RP " + Format(Median(std::move(colours)), "0.00") +
                        " mag");
    } else {
        lines.push_back("Stars: " + std::to_string(StarCount) + " unsaturated field stars measured");
    }
    lines.push_back("Measured before: median R/G = " + Format(RedRatio, "0.000") + ", B/G = " + Format(BlueRatio, "0.000"));
    // Gains are shown as a factor and as a change in percent: 1.083 prints as ×1.083 and +8.3%.
    // Green is constant text because Scaled never changes it.
    lines.push_back("Applied gains: Red ×" + Format(RedGain, "0.000") + " (" +
                    Format((RedGain - 1) * 100, "+0.0;-0.0;0.0") + "%), Green ×1.000, Blue ×" +
                    Format(BlueGain, "0.000") + " (" + Format((BlueGain - 1) * 100, "+0.0;-0.0;0.0") + "%)");
    // The sensor is named only in Spcc mode, since ExpectedRatios replaces it in Pcc mode.
    if (UsedMode != ColorCalibrationMode::Spcc)
        lines.push_back("White ref: " + SpccCalibration::WhiteReferenceName(options.WhiteReference));
    else
        lines.push_back("Profile: " + SpccCalibration::SensorName(options.Sensor) + " · " +
                        SpccCalibration::WhiteReferenceName(options.WhiteReference));
    // Both gains must be within 4.5% of 1; one larger shift is enough to leave the note out.
    if (std::fabs(RedGain - 1) < 0.045 && std::fabs(BlueGain - 1) < 0.045)
        lines.push_back(
            "Status: Picture was already close to calibrated white balance (< 4.5% gain shift), so the visual change "
            "is subtle.");
    std::string text;
    // The line break goes before each line but the first, so the text has none at its end.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace halvora::engine::edit
