// FrameStacker's per-frame reading, preparation and photometry.
#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Limits.h"
#include "core/NanOrder.h"
#include "frames/FitsReader.h"
#include "frames/raw/RawReader.h"
#include "frames/Debayer.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/Stage4BackgroundAndWeighting.h"
#include "engine/stacking/WideLanes.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sorts eight values ascending with a 19-comparator network: no branches to mispredict, which
// matters in a scan that sorts the neighbours of every pixel. No NaN may be among them.
template <typename T>
void SortEight(T* v) {
    static constexpr int kPairs[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                                          {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
    for (const auto& p : kPairs) {
        const T a = v[p[0]], b = v[p[1]];
        v[p[0]] = std::min(a, b);
        v[p[1]] = std::max(a, b);
    }
}

// SortEight for `count` columns at once: column c of the eight source rows is put in order into
// `rows`. The network's first layer touches every row once, so it reads the sources and writes
// the rows, with no copy before it.
inline __attribute__((always_inline)) void SortEightColumns(const float* const* from, float* const* rows,
                                                            size_t count) {
    static constexpr int kPairs[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                                          {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
    for (int i = 0; i < 4; ++i) {
        const float* __restrict x = from[kPairs[i][0]];
        const float* __restrict y = from[kPairs[i][1]];
        float* __restrict a = rows[kPairs[i][0]];
        float* __restrict b = rows[kPairs[i][1]];
        for (size_t c = 0; c < count; ++c) {
            const float lo = std::min(x[c], y[c]), hi = std::max(x[c], y[c]);
            a[c] = lo;
            b[c] = hi;
        }
    }
    for (int i = 4; i < 19; ++i) {
        float* __restrict a = rows[kPairs[i][0]];
        float* __restrict b = rows[kPairs[i][1]];
        for (size_t c = 0; c < count; ++c) {
            const float lo = std::min(a[c], b[c]), hi = std::max(a[c], b[c]);
            a[c] = lo;
            b[c] = hi;
        }
    }
}

#ifdef HALVORA_WIDE_LANES
HALVORA_WIDE void SortEightColumnsWide(const float* const* from, float* const* rows, size_t count) {
    SortEightColumns(from, rows, count);
}
#endif

// The full test of one pixel of value v, given its eight neighbours in order (`gaps`: NaN among
// them, sorted NaN first): the replacement is appended to `mine` when the rule takes the pixel.
inline void TestDefect(double v, double* n, bool gaps, size_t i, double k, double least, double t,
                       std::vector<FrameStacker::DefectFix>& mine) {
    const double med = (n[3] + n[4]) / 2;
    const double dev = v - med;
    if (!(std::fabs(dev) > t)) return;
    double a[8];
    for (int j = 0; j < 8; ++j) a[j] = std::fabs(n[j] - med);
    if (gaps) std::sort(a, a + 8, core::NanFirstLess{});
    else SortEight(a);
    const double sigma = std::max((a[3] + a[4]) * 0.7413, least);
    const bool hot = dev > k * sigma && n[6] - med < std::max(3.5 * sigma, 0.12 * dev);
    const bool cold = -dev > k * sigma && med - n[1] < std::max(3.5 * sigma, 0.12 * std::fabs(dev));
    if (hot || cold) mine.push_back({i, float(med)});
}

// Marks in `maybe` the columns of a run that the rule might replace, from a bound that needs no
// sorting: replacing needs |v - median| above both t and k times the floor of sigma, and the
// median lies between the least and the greatest neighbour, so a pixel within that distance of
// both cannot be replaced. The bound is `limit` less a margin for the float differences; a NaN
// among the neighbours or in the pixel always marks. Returns how many columns are marked.
size_t MaybeDefects(const float* const* sources, const float* centre, size_t count, float limit, uint8_t* maybe) {
    const float* __restrict s0 = sources[0];
    const float* __restrict s1 = sources[1];
    const float* __restrict s2 = sources[2];
    const float* __restrict s3 = sources[3];
    const float* __restrict s4 = sources[4];
    const float* __restrict s5 = sources[5];
    const float* __restrict s6 = sources[6];
    const float* __restrict s7 = sources[7];
    const float* __restrict at = centre;
    uint8_t* __restrict out = maybe;
    int32_t marked = 0;
    for (size_t c = 0; c < count; ++c) {
        const float lo = std::min(std::min(std::min(s0[c], s1[c]), std::min(s2[c], s3[c])),
                                  std::min(std::min(s4[c], s5[c]), std::min(s6[c], s7[c])));
        const float hi = std::max(std::max(std::max(s0[c], s1[c]), std::max(s2[c], s3[c])),
                                  std::max(std::max(s4[c], s5[c]), std::max(s6[c], s7[c])));
        const float around = s0[c] + s1[c] + s2[c] + s3[c] + s4[c] + s5[c] + s6[c] + s7[c];
        const float v = at[c];
        const int within = int(v - lo <= limit) & int(hi - v <= limit);
        const int mark = (within ^ 1) | int(around != around);
        out[c] = uint8_t(mark);
        marked += mark;
    }
    return size_t(marked);
}

// One row of the isolated-defect scan, appending the replacements it decides to `mine`. Each
// worker takes a run of columns at once: first the bound of MaybeDefects, which settles most
// pixels; the marked pixels take the full test on
// their own. A run with many marked pixels (sigma floored low), and the rest of its row, sorts the
// neighbours of all its columns instead: eight shifted copies of the rows around it, small enough
// to stay in the first-level cache, put in order column by column by the same comparator network
// (vectorised). Both ways give the same replacements. `least` is the floor of sigma.
void ScanDefectRow(const float* plane, int32_t w, int32_t y, int32_t s, double k, double least,
                   std::vector<FrameStacker::DefectFix>& mine) {
    const double t = std::max(4.0, k);
    // The float differences of MaybeDefects are within a relative 2^-24 of the true ones.
    const float limit = float(std::max(t, k * least) * (1 - 1e-6));
    constexpr size_t kRun = 512;
    constexpr size_t kFewMarked = kRun / 16;
    const float* up = plane + size_t(y - s) * size_t(w);
    const float* mid = plane + size_t(y) * size_t(w);
    const float* down = plane + size_t(y + s) * size_t(w);
    const size_t span = size_t(w - 2 * s);
    bool bound = true;
    for (size_t run = 0; run < span; run += kRun) {
        const size_t length = std::min(kRun, span - run);
        alignas(32) float rows[8][kRun];
        uint8_t look[kRun];
        const float* sources[8] = {up + run,          up + run + s, up + run + 2 * s,   mid + run,
                                   mid + run + 2 * s, down + run,   down + run + s, down + run + 2 * s};
        const float* centre = mid + run + s;
        // Where sigma's floor is low the bound marks most pixels: the row's other runs skip it.
        const size_t marked = bound ? MaybeDefects(sources, centre, length, limit, look) : kRun;
        if (marked == 0) continue;
        bound = marked <= kFewMarked;
        if (bound) {
            for (size_t c = 0; c < length; ++c) {
                if (!look[c]) continue;
                const int32_t x = int32_t(run + c) + s;
                const double v = mid[x];
                if (std::isnan(v)) continue;
                double n[8];
                for (int j = 0; j < 8; ++j) n[j] = sources[j][c];
                const bool gaps = std::isnan(n[0] + n[1] + n[2] + n[3] + n[4] + n[5] + n[6] + n[7]);
                if (gaps) std::sort(n, n + 8, core::NanFirstLess{});
                else SortEight(n);
                TestDefect(v, n, gaps, size_t(y) * size_t(w) + size_t(x), k, least, t, mine);
            }
            continue;
        }
        float* sorted[8];
        for (int j = 0; j < 8; ++j) sorted[j] = rows[j];
#ifdef HALVORA_WIDE_LANES
        if (WideLanes::Active()) SortEightColumnsWide(sources, sorted, length);
        else SortEightColumns(sources, sorted, length);
#else
        SortEightColumns(sources, sorted, length);
#endif
        // Replacing needs |dev| above 4 and above k sigma. Sigma is at least the floor, and at least
        // 0.7413 times the sum of two lower bounds: the fourth smallest deviation is at least the
        // nearer of the third neighbours on either side of the median, the fifth at least the
        // nearer of the second (the k smallest deviations are k neighbours in a row around the
        // median). So a vectorised sweep settles most pixels, even with ties at the median in
        // whole-number frames; the rest, and any pixel with a NaN around it, take the full test
        // below.
        for (size_t c = 0; c < length; ++c) {
            const double med = (double(sorted[3][c]) + double(sorted[4][c])) / 2;
            const double dev = std::fabs(double(centre[c]) - med);
            const double below = med - double(sorted[2][c]), above = double(sorted[5][c]) - med;
            const double nearest = above < below ? above : below;
            const double below2 = med - double(sorted[1][c]), above2 = double(sorted[6][c]) - med;
            const double nearer = above2 < below2 ? above2 : below2;
            const double spread = (nearest + nearer) * 0.7413;
            const double floorSigma = spread > least ? spread : least;
            const float around = sources[0][c] + sources[1][c] + sources[2][c] + sources[3][c] + sources[4][c] +
                                 sources[5][c] + sources[6][c] + sources[7][c];
            // Branch-free, so the sweep vectorises.
            look[c] = uint8_t((int(dev > t) & int(dev > k * floorSigma)) | int(around != around));
        }
        for (size_t c = 0; c < length; ++c) {
            if (!look[c]) continue;
            const int32_t x = int32_t(run + c) + s;
            const double v = mid[x];
            if (std::isnan(v)) continue;
            double n[8];
            // The network may lose a NaN; such a pixel takes the NaN-aware sort.
            const bool gaps = std::isnan(sources[0][c] + sources[1][c] + sources[2][c] + sources[3][c] +
                                         sources[4][c] + sources[5][c] + sources[6][c] + sources[7][c]);
            if (gaps) {
                for (int j = 0; j < 8; ++j) n[j] = sources[j][c];
                std::sort(n, n + 8, core::NanFirstLess{});
            } else {
                for (int j = 0; j < 8; ++j) n[j] = sorted[j][c];
            }
            TestDefect(v, n, gaps, size_t(y) * size_t(w) + size_t(x), k, least, t, mine);
        }
    }
}

void CheckPlane(size_t size, int32_t width, int32_t height) {
    const auto n = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!n || int64_t(size) < *n) throw ArgumentError("A plane does not hold width x height values.");
}

}  // namespace

std::vector<std::span<float>> FrameStacker::Loaded::Planes() {
    std::vector<std::span<float>> spans;
    for (size_t p = 0; p < PlaneCount(); ++p) spans.emplace_back(Plane(p));
    return spans;
}

FrameStacker::Opened FrameStacker::Open(const fs::path& path, bool pooled) {
    Opened opened;
    opened.Image = FitsReader::Read(path, pooled);
    const FitsImage& image = opened.Image;
    if (image.RawMosaic && image.RawWidth > 0) {
        opened.Width = image.RawWidth / 2;
        opened.Height = int32_t(image.RawMosaic->size() / size_t(image.RawWidth) / 2);
        opened.Mosaic = true;
    } else {
        opened.Width = image.Width;
        opened.Height = image.Height;
    }
    return opened;
}

std::future<FrameStacker::Opening> FrameStacker::StartOpen(fs::path path, const Prepared* state, RawCache* cache,
                                                           int32_t index) {
    std::optional<fs::path> cached;
    HeaderMap header;
    if (state && state->CachedRaw) {
        cached = state->CachedRaw;
        header = state->Header;
    }
    return std::async(std::launch::async, [path = std::move(path), cached, header = std::move(header), cache, index] {
        Opening opening;
        try {
            if (cached) {
                RawCache::CachedFrame frame = RawCache::Read(*cached, header);
                opening.Image = std::move(frame.Image);
                opening.Width = frame.Width;
                opening.Height = frame.Height;
                opening.Mosaic = true;
            } else {
                Opened opened = Open(path, true);
                opening.Image = std::move(opened.Image);
                opening.Width = opened.Width;
                opening.Height = opened.Height;
                opening.Mosaic = opened.Mosaic;
            }
            if (cache && raw::RawReader::IsRaw(path)) opening.Kept = cache->Write(index, opening.Image);
        } catch (...) {
            opening.Image.Release();
            Opening failed;
            failed.Error = std::current_exception();
            return failed;
        }
        return opening;
    });
}

FrameStacker::Loaded FrameStacker::Prepare(FitsImage& image, bool mosaic, const CalibrationMasters* masters,
                                           std::optional<BayerLayout>& layout, std::vector<std::string>* notes,
                                           bool fullResolution, std::optional<std::vector<DefectFix>>* defects) {
    // The scan's replacements depend only on the calibrated plane, so kept ones are simply re-applied.
    auto clean = [defects](std::vector<float>& plane, int32_t w, int32_t h, int32_t step) {
        if (defects && *defects) {
            for (const DefectFix& f : **defects)
                if (f.Index < plane.size()) plane[f.Index] = f.Value;
            return;
        }
        std::vector<DefectFix> made = CleanIsolatedDefectsCpu(plane, w, h, step, 6.0);
        if (defects) *defects = std::move(made);
    };
    Loaded loaded;
    if (mosaic) {
        if (!image.RawMosaic || image.RawWidth <= 0) throw ArgumentError("The frame carries no colour mosaic.");
        std::vector<float>& raw = *image.RawMosaic;
        const int32_t rw = image.RawWidth;
        const int32_t rh = int32_t(raw.size() / size_t(rw));
        if (masters) {
            // Lights and masters meet on one scale: a light stored as 0–1 floats is calibrated on the
            // masters' ADU scale.
            const double scale = CalibrationMasters::ToAduScale(image.Header, raw, rw, rh);
            masters->Apply(raw, rw, rh, scale);
        }
        clean(raw, rw, rh, 2);
        if (!layout) {
            auto found = BayerLayout::From(image.Header);
            if (!found) throw NotSupportedError("a raw color mosaic with no Bayer pattern in its header");
            auto checked = BayerLayout::Validate(*found, raw, rw, rh);
            layout = checked.Layout;
            if (!checked.Note.empty() && notes) notes->push_back(checked.Note);
        }
        Debayer::Planes planes =
            fullResolution ? Debayer::Bilinear(raw, rw, rh, *layout) : Debayer::SuperPixel(raw, rw, rh, *layout);
        loaded.Width = fullResolution ? (rw / 2) * 2 : rw / 2;
        loaded.Height = fullResolution ? (rh / 2) * 2 : rh / 2;
        loaded.Detect.Pixels = Debayer::Luminance(planes);
        loaded.Detect.Width = loaded.Width;
        loaded.Detect.Height = loaded.Height;
        loaded.Detect.Header = image.Header;
        loaded.ColourPlanes.assign(std::make_move_iterator(planes.begin()), std::make_move_iterator(planes.end()));
        return loaded;
    }
    CheckPlane(image.Pixels.size(), image.Width, image.Height);
    if (masters) {
        const double scale = CalibrationMasters::ToAduScale(image.Header, image.Pixels, image.Width, image.Height);
        masters->Apply(image.Pixels, image.Width, image.Height, scale);
    }
    clean(image.Pixels, image.Width, image.Height, 1);
    loaded.Width = image.Width;
    loaded.Height = image.Height;
    loaded.Detect = std::move(image);
    FitsImage emptied;
    image = std::move(emptied);
    return loaded;
}

std::vector<FrameStacker::DefectFix> FrameStacker::CleanIsolatedDefectsCpu(std::vector<float>& plane, int32_t w,
                                                                      int32_t h, int32_t s, double k) {
    if (s < 1 || 2 * int64_t(s) >= w || 2 * int64_t(s) >= h) return {};
    CheckPlane(plane.size(), w, h);
    const double least = 1.0;
    tbb::enumerable_thread_specific<std::vector<DefectFix>> fixes([] {
        std::vector<DefectFix> v;
        v.reserve(64);
        return v;
    });
    tbb::parallel_for(s, h - s, [&](int32_t y) {
        auto& mine = fixes.local();
        ScanDefectRow(plane.data(), w, y, s, k, least, mine);
    });
    // Decisions were made on the unmodified plane; apply them now.
    std::vector<DefectFix> made;
    for (const auto& list : fixes)
        for (const DefectFix& f : list) {
            plane[f.Index] = f.Value;
            made.push_back(f);
        }
    return made;
}

double FrameStacker::MeasureEffectiveFwhm(std::span<const Star> stars) {
    std::vector<double> sizes, elongations;
    for (const Star& s : stars) {
        if (s.Saturated || !std::isfinite(s.Fwhm) || !(s.Fwhm > 1 && s.Fwhm <= 25)) continue;
        sizes.push_back(s.Fwhm);
        const double e = std::isnan(s.Ellipticity) ? 0.0 : std::clamp(s.Ellipticity, 0.0, 0.9);
        elongations.push_back(e);
        if (sizes.size() == 200) break;
    }
    if (sizes.size() < 5) return 0;
    std::sort(sizes.begin(), sizes.end());
    std::sort(elongations.begin(), elongations.end());
    return sizes[sizes.size() / 2] / std::max(1 - 0.5 * elongations[elongations.size() / 2], 0.5);
}

double FrameStacker::SkyLevel(std::span<const float> plane, int32_t w, int32_t h) {
    CheckPlane(plane.size(), w, h);
    std::vector<float> samples;
    for (int64_t y = 0; y < h; y += 13)
        for (int64_t x = 0; x < w; x += 13) {
            const float v = plane[size_t(y * w + x)];
            if (!std::isnan(v)) samples.push_back(v);
        }
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

double FrameStacker::Aperture(std::span<const float> plane, int32_t w, int32_t h, double cx, double cy, double r) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(r >= 0) || r > 1e4) return kNaN;
    CheckPlane(plane.size(), w, h);
    const double xr = std::nearbyint(cx), yr = std::nearbyint(cy);
    const double g = std::ceil(r + 9);
    if (xr - g < 0 || yr - g < 0 || xr + g >= w || yr + g >= h) return kNaN;
    const int64_t xc = int64_t(xr), yc = int64_t(yr), gi = int64_t(g);
    double sum = 0;
    int64_t inner = 0;
    std::vector<double> annulus;
    for (int64_t y = yc - gi; y <= yc + gi; ++y)
        for (int64_t x = xc - gi; x <= xc + gi; ++x) {
            const float v = plane[size_t(y * w + x)];
            if (std::isnan(v)) return kNaN;
            const double d = std::hypot(double(x) - cx, double(y) - cy);
            if (d <= r) {
                sum += v;
                ++inner;
            } else if (d >= r + 3 && d <= r + 8) {
                annulus.push_back(v);
            }
        }
    if (annulus.size() < 20 || inner == 0) return kNaN;
    std::sort(annulus.begin(), annulus.end());
    return sum - annulus[annulus.size() / 2] * double(inner);
}

double FrameStacker::ApertureRatio(const ReferenceFluxes& referenceFluxes, std::span<const float> luminance,
                                   int32_t w, int32_t h, const RegistrationResult& registration, double r) {
    // The apertures are measured in parallel; the ratios keep the matches' order.
    const size_t count = std::min<size_t>(registration.Matches.size(), 120);
    std::vector<double> each(count, kNaN);
    tbb::parallel_for(size_t(0), count, [&](size_t i) {
        const StarMatch& m = registration.Matches[i];
        const auto found = referenceFluxes.find({m[2], m[3]});
        const double reference = found == referenceFluxes.end() ? kNaN : found->second;
        const double frame = Aperture(luminance, w, h, m[0], m[1], r);
        if (reference > 0 && frame > 0) each[i] = reference / frame;
    });
    std::vector<double> ratios;
    for (const double ratio : each)
        if (!std::isnan(ratio)) ratios.push_back(ratio);
    if (ratios.size() > 7) {
        std::sort(ratios.begin(), ratios.end());
        return ratios[ratios.size() / 2];
    }
    return registration.FluxRatio;
}

void FrameStacker::Normalise(std::span<const std::span<float>> planes, int32_t w, int32_t h, const Prepared& state,
                             std::span<const double> referenceSkies, bool normalize) {
    for (size_t p = 0; p < planes.size(); ++p) {
        const std::span<float> plane = planes[p];
        const double skyOf = normalize ? (p < state.PlaneSky.size() ? state.PlaneSky[p] : 0.0)
                                       : (p < referenceSkies.size() ? referenceSkies[p] : 0.0);
        const float offset = float(skyOf);
        const float factor = normalize ? float(state.Scale) : 1.0f;
        const size_t n = plane.size();
        if (normalize && p < state.SkyPolys.size() && state.SkyPolys[p] && state.SkyPolys[p]->IsNonZero()) {
            // Offset, scale and the fitted sky in one sweep, with the arithmetic of the two steps.
            CheckPlane(n, w, h);
            const SkyPolynomial2D& poly = *state.SkyPolys[p];
            tbb::parallel_for(int32_t(0), h, [&](int32_t y) {
                float* row = plane.data() + size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x) {
                    const float scaled = (row[x] - offset) * factor;
                    row[x] = scaled - poly.At(x, y);
                }
            });
            continue;
        }
        const size_t chunks = (n + 4095) / 4096;
        tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
            const size_t end = std::min(n, (c + 1) * 4096);
            for (size_t i = c * 4096; i < end; ++i) plane[i] = (plane[i] - offset) * factor;
        });
    }
}

namespace {

// The sky level of every t x t tile (see ComputeTileMediansCpu); each tile's task first calls
// `prepare` (x0, y0, tile width, tile height), which may change that tile's pixels before they
// are read: nothing outside the tile is read for it.
template <typename Prepare>
FrameStacker::TileMedians TileMediansOf(std::span<const float> plane, int32_t w, int32_t h, int32_t t,
                                        const Prepare& prepare) {
    FrameStacker::TileMedians result;
    result.Rows = int32_t((int64_t(h) + t - 1) / t);
    result.Cols = int32_t((int64_t(w) + t - 1) / t);
    result.Medians.assign(size_t(result.Rows) * size_t(result.Cols), std::numeric_limits<float>::quiet_NaN());
    tbb::parallel_for(size_t(0), result.Medians.size(), [&](size_t tile) {
        const int64_t tx = int64_t(tile) % result.Cols, ty = int64_t(tile) / result.Cols;
        const int64_t x0 = t * tx, y0 = t * ty;
        const int64_t tw = std::min<int64_t>(t, w - x0), th = std::min<int64_t>(t, h - y0);
        prepare(x0, y0, tw, th);
        float samples[256];
        int n = 0;
        for (int j = 0; j < 16; ++j)
            for (int k = 0; k < 16; ++k) {
                const int64_t y = std::clamp<int64_t>(y0 + (j * th) / 16, 0, h - 1);
                const int64_t x = std::clamp<int64_t>(x0 + (k * tw) / 16, 0, w - 1);
                const float v = plane[size_t(y * w + x)];
                if (std::isfinite(v)) samples[n++] = v;
            }
        if (n < 128) return;
        std::sort(samples, samples + n);
        const float median = (samples[(n - 1) / 2] + samples[n / 2]) / 2;
        for (int i = 0; i < n; ++i) samples[i] = std::fabs(samples[i] - median);
        std::sort(samples, samples + n);
        const float noise = 1.4826f * (samples[(n - 1) / 2] + samples[n / 2]) / 2;
        result.Medians[tile] = Stage4BackgroundAndWeighting::ClippedTileLevel(plane, w, h, result.Cols, t,
                                                                              int32_t(tile), median, noise);
    });
    return result;
}

}  // namespace

FrameStacker::TileMedians FrameStacker::ComputeTileMediansCpu(std::span<const float> plane, int32_t w, int32_t h,
                                                              int32_t t) {
    if (t <= 0 || w <= 0 || h <= 0) return {};
    CheckPlane(plane.size(), w, h);
    return TileMediansOf(plane, w, h, t, [](int64_t, int64_t, int64_t, int64_t) {});
}

FrameStacker::TileMedians FrameStacker::NormaliseWithTileMedians(std::span<float> plane, int32_t w, int32_t h,
                                                                 int32_t t, const Prepared& state, size_t p) {
    if (t <= 0 || w <= 0 || h <= 0) {
        const std::span<float> one[] = {plane};
        Prepared alone;
        alone.PlaneSky = {p < state.PlaneSky.size() ? state.PlaneSky[p] : 0.0};
        alone.Scale = state.Scale;
        Normalise(one, w, h, alone, {}, true);
        return {};
    }
    CheckPlane(plane.size(), w, h);
    // Normalise's offset and factor, applied tile by tile just before the tile is measured.
    const float offset = float(p < state.PlaneSky.size() ? state.PlaneSky[p] : 0.0);
    const float factor = float(state.Scale);
    return TileMediansOf(plane, w, h, t, [&](int64_t x0, int64_t y0, int64_t tw, int64_t th) {
        for (int64_t y = y0; y < y0 + th; ++y) {
            float* row = plane.data() + size_t(y) * size_t(w) + size_t(x0);
            for (int64_t x = 0; x < tw; ++x) row[x] = (row[x] - offset) * factor;
        }
    });
}

std::vector<float> FrameStacker::MapRefTileMediansToFrame(std::span<const float> ref, int32_t rows, int32_t cols,
                                                          int32_t t, int32_t w, int32_t h,
                                                          const SimilarityTransform& transform) {
    std::vector<float> out(size_t(std::max(rows, 0)) * size_t(std::max(cols, 0)),
                           std::numeric_limits<float>::quiet_NaN());
    if (rows <= 0 || cols <= 0 || t <= 0 || ref.size() < out.size()) return out;
    auto m = [&](int64_t r, int64_t c) { return ref[size_t(r * cols + c)]; };
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < cols; ++j) {
            const double cx = double(std::min<int64_t>(t * j + t / 2, w - 1));
            const double cy = double(std::min<int64_t>(t * i + t / 2, h - 1));
            const auto [rx, ry] = transform.Apply(cx, cy);
            if (!(rx >= 0 && rx < w && ry >= 0 && ry < h)) continue;
            const double fx = (rx - t / 2) / t, fy = (ry - t / 2) / t;
            const int64_t c0 = std::clamp<int64_t>(int64_t(std::floor(fx)), 0, cols - 1);
            const int64_t r0 = std::clamp<int64_t>(int64_t(std::floor(fy)), 0, rows - 1);
            const int64_t c1 = std::min<int64_t>(c0 + 1, cols - 1), r1 = std::min<int64_t>(r0 + 1, rows - 1);
            const float tx = float(std::clamp(fx - double(c0), 0.0, 1.0));
            const float ty = float(std::clamp(fy - double(r0), 0.0, 1.0));
            out[size_t(i * cols + j)] = (1 - ty) * ((1 - tx) * m(r0, c0) + tx * m(r0, c1)) +
                                        ty * ((1 - tx) * m(r1, c0) + tx * m(r1, c1));
        }
    return out;
}

void FrameStacker::SubtractSkyPolyCpu(std::span<float> plane, int32_t w, int32_t h, const SkyPolynomial2D& poly) {
    if (!poly.IsNonZero()) return;
    CheckPlane(plane.size(), w, h);
    tbb::parallel_for(int32_t(0), h, [&](int32_t y) {
        float* row = plane.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) row[x] -= poly.At(x, y);
    });
}

}  // namespace halvora::engine::stacking
