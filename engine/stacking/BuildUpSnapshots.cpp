/*
 * Turns a stack's running sums into what a build-up step shows and measures, and renders such
 * steps as BGRA pictures. Preview and Crop divide sums by weights, add the sky back and store
 * quarter values as half floats, plane after plane with the top row first; the renders multiply by
 * 4 again before applying a stretch curve. The sums are stored bottom row first, so functions that
 * place pixels for display turn the rows over. RejectionMarks collects outliers through atomics
 * while the stack is running, and the large loops are split among worker threads.
 */
#include "engine/stacking/BuildUpSnapshots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "frames/FitsImage.h"
#include "frames/ScratchBuffers.h"
#include "measure/StarDetector.h"
#include "frames/ColourRender.h"

namespace halvora::engine::stacking {

namespace {

// The sums have the sky removed, so a pixel without weight falls back to the sky itself instead of
// dividing by zero. A sum of 300 at weight 3 over a sky of 200 gives 300.
inline float ValueAt(std::span<const float> w, std::span<const float> s, size_t i, float sky) {
    const float weight = w[i];
    return weight > 0 ? s[i] / weight + sky : sky;
}

void CheckSums(const std::vector<std::span<const float>>& weights, const std::vector<std::span<const float>>& sums,
               int32_t width, int32_t height) {
    // Negative sizes count as 0 and the product is made in size_t, so a large stack does not
    // overflow int32_t.
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    if (weights.size() < sums.size()) throw ArgumentError("Every plane needs its weights.");
    for (size_t p = 0; p < sums.size(); ++p)
        if (weights[p].size() < n || sums[p].size() < n)
            throw ArgumentError("A plane does not hold width x height values.");
}

}  // namespace

RejectionMarks::RejectionMarks(int32_t width, int32_t height, int32_t bin, CropBox crop)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), bin_(std::max(bin, 1)), crop_(crop) {
    // Division cuts off the rest: a width of 11 at bin 2 has 5 cells, and the last column belongs
    // to none of them.
    mapWidth_ = width_ / bin_;
    mapHeight_ = height_ / bin_;
    // make_unique value-initialises the array, so the counts start at 0.
    map_ = std::make_unique<std::atomic<int32_t>[]>(size_t(mapWidth_) * size_t(mapHeight_));
    flags_ = std::make_unique<std::atomic<uint8_t>[]>(size_t(std::max(crop_.Width, 0)) *
                                                      size_t(std::max(crop_.Height, 0)));
}

// g numbers the stack's pixels from the bottom row. With width 10, height 4 and bin 2, g = 23 is x
// = 3 in row 2 from the bottom, which is row 1 from the top, and counts in cell 1 of the map.
void RejectionMarks::Mark(int64_t g) {
    if (width_ == 0 || g < 0 || g >= int64_t(width_) * height_) return;
    const int64_t x = g % width_;
    const int64_t t = height_ - 1 - g / width_;
    // Leaves out the edge pixels that fill no whole cell; without the test an extra column would
    // count in the next row's first cell. Relaxed order is enough because the counts guard no
    // other data.
    if (x / bin_ < mapWidth_ && t / bin_ < mapHeight_)
        map_[size_t((t / bin_) * mapWidth_ + x / bin_)].fetch_add(1, std::memory_order_relaxed);
    // Crop flags work at full resolution, so a pixel lost to the map's edge can still be flagged
    // here. Marking it again changes nothing.
    const int64_t cx = x - crop_.X, cy = t - crop_.Y;
    if (cx >= 0 && cx < crop_.Width && cy >= 0 && cy < crop_.Height)
        flags_[size_t(cy * crop_.Width + cx)].store(1, std::memory_order_relaxed);
}

// Cells are read one by one, so a copy taken while others are marking may hold some of their marks
// and miss others.
std::vector<int32_t> RejectionMarks::MapCopy() const {
    std::vector<int32_t> out(size_t(mapWidth_) * size_t(mapHeight_));
    for (size_t i = 0; i < out.size(); ++i) out[i] = map_[i].load(std::memory_order_relaxed);
    return out;
}

std::vector<uint8_t> RejectionMarks::CropFlagsCopy() const {
    std::vector<uint8_t> out(size_t(std::max(crop_.Width, 0)) * size_t(std::max(crop_.Height, 0)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = flags_[i].load(std::memory_order_relaxed);
    return out;
}

int32_t BuildUpSnapshots::StepFor(int32_t width, int32_t size) {
    if (size <= 0 || width <= 0) return 1;
    // Rounded up so the result does not exceed the wanted size: 6000 pixels for 1600 give a step
    // of 4 and a width of 1500. The sum is made in 64 bits to avoid overflow.
    return std::max<int32_t>(1, int32_t((int64_t(width) + size - 1) / size));
}

std::vector<Stretch::Curve> BuildUpSnapshots::ReferenceCurves(const std::vector<std::span<const float>>& planes,
                                                              int32_t width, int32_t height, int32_t sampleStep,
                                                              std::span<const double> gains,
                                                              std::span<const double> skies) {
    std::vector<Stretch::Curve> curves;
    // Curve i in the result belongs to preset i, so the order must be kept.
    for (int32_t preset = 0; preset < 3; ++preset)
        curves.push_back(ColourRender::Curve(planes, width, height, sampleStep, gains, skies, preset));
    return curves;
}

// Each preview pixel is the mean of a c x c block. Blocks start at the top left, so columns left
// over on the right and rows left over at the bottom are not shown: a width of 10 at c = 4 gives 2
// pixels.
BuildUpSnapshots::PreviewPlanes BuildUpSnapshots::Preview(const std::vector<std::span<const float>>& weights,
                                                          const std::vector<std::span<const float>>& sums,
                                                          int32_t w, int32_t h, std::span<const double> skies,
                                                          int32_t c) {
    CheckSums(weights, sums, w, h);
    c = std::max(c, 1);
    PreviewPlanes out;
    out.Width = std::max(w, 0) / c;
    out.Height = std::max(h, 0) / c;
    const size_t pw = size_t(out.Width), ph = size_t(out.Height);
    out.Values.resize(pw * ph * sums.size());
    const float inv = 1.0f / float(c * c);
    for (size_t p = 0; p < sums.size(); ++p) {
        // A plane without a sky entry is taken to have a sky of 0.
        const float sky = float(p < skies.size() ? skies[p] : 0.0);
        tbb::parallel_for(size_t(0), ph, [&](size_t r) {
            for (size_t q = 0; q < pw; ++q) {
                float total = 0;
                for (int32_t j = 0; j < c; ++j) {
                    // Counts down from the stored top row: with h = 10 and c = 4, block row 1
                    // reads stored rows 5 to 2, and rows 1 and 0 are left over.
                    const size_t row = size_t(h - 1) - (r * size_t(c) + size_t(j));
                    for (int32_t k = 0; k < c; ++k)
                        total += ValueAt(weights[p], sums[p], row * size_t(w) + q * size_t(c) + size_t(k), sky);
                }
                // Workers write separate preview rows, so no lock is needed.
                out.Values[p * pw * ph + r * pw + q] = Half(total * inv * 0.25f);
            }
        });
    }
    return out;
}

std::vector<Half> BuildUpSnapshots::Crop(const std::vector<std::span<const float>>& weights,
                                         const std::vector<std::span<const float>>& sums, int32_t w, int32_t h,
                                         std::span<const double> skies, int32_t x, int32_t y, int32_t cw, int32_t ch) {
    CheckSums(weights, sums, w, h);
    // The sums are made in 64 bits so that a large x or y cannot overflow and slip past the test.
    if (cw <= 0 || ch <= 0 || x < 0 || y < 0 || int64_t(x) + cw > w || int64_t(y) + ch > h)
        throw ArgumentError("The crop does not lie inside the stack.");
    std::vector<Half> out(size_t(cw) * size_t(ch) * sums.size());
    for (size_t p = 0; p < sums.size(); ++p) {
        const float sky = float(p < skies.size() ? skies[p] : 0.0);
        for (int32_t j = 0; j < ch; ++j) {
            // y and j count from the top, stored rows from the bottom.
            const size_t row = size_t(h - 1 - (y + j));
            for (int32_t k = 0; k < cw; ++k)
                out[p * size_t(cw) * size_t(ch) + size_t(j) * size_t(cw) + size_t(k)] =
                    Half(ValueAt(weights[p], sums[p], row * size_t(w) + size_t(x + k), sky) * 0.25f);
        }
    }
    return out;
}

// Follows the same placing rule as BuildUpDisplay::FocusRect, so a marker drawn there matches the
// crop cut here. A width of 6000 without a focus starts at 3000 - 180 = 2820; a stack narrower
// than 360 is taken whole from 0.
CropBox BuildUpSnapshots::CropRect(int32_t w, int32_t h, int32_t fx, int32_t fy) {
    const int32_t cw = std::min(w, 360), ch = std::min(h, 240);
    const int32_t x = std::clamp((fx >= 0 ? fx : w / 2) - cw / 2, 0, std::max(w - cw, 0));
    const int32_t y = std::clamp((fy >= 0 ? fy : h / 2) - ch / 2, 0, std::max(h - ch, 0));
    return {x, y, cw, ch};
}

// Measures up to nine windows of 64 x 64 pixels and returns the median of their noise, so a few
// windows full of bright structure do not decide the result.
double BuildUpSnapshots::Noise(std::span<const float> weights, std::span<const float> sums, int32_t w, int32_t h,
                               double sky) {
    const size_t n = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
    if (weights.size() < n || sums.size() < n) throw ArgumentError("A plane does not hold width x height values.");
    std::vector<double> sigmas;
    std::vector<float> window(64 * 64), deviations(64 * 64);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The centres lie at 1/6, 1/2 and 5/6 of each side: 1000, 3000 and 5000 for a width of
            // 6000.
            const int64_t cx = int64_t(double(w) * (j + 0.5) / 3), cy = int64_t(double(h) * (i + 0.5) / 3);
            // A window must fit completely, since the sorting below uses all 4096 entries. A width
            // of 100 has room only for the middle column of windows.
            if (cx - 32 < 0 || cy - 32 < 0 || cx + 31 >= w || cy + 31 >= h) continue;
            size_t k = 0;
            for (int64_t y = cy - 32; y <= cy + 31; ++y)
                for (int64_t x = cx - 32; x <= cx + 31; ++x)
                    window[k++] = ValueAt(weights, sums, size_t(y) * size_t(w) + size_t(x), float(sky));
            std::sort(window.begin(), window.end());
            const float med = window[window.size() / 2];
            for (size_t t = 0; t < window.size(); ++t) deviations[t] = std::fabs(window[t] - med);
            std::sort(deviations.begin(), deviations.end());
            // The median distance from the median, times 1.4826, equals the standard deviation for
            // normally distributed noise, and stars in the window hardly move it.
            sigmas.push_back(1.4826 * double(deviations[deviations.size() / 2]));
        }
    // NaN says that no window fitted, which a 0 would hide as a perfect measurement.
    if (sigmas.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(sigmas.begin(), sigmas.end());
    return sigmas[sigmas.size() / 2];
}

// Returns -1 when the preview cannot be measured, as opposed to 0 for a picture without stars.
int32_t BuildUpSnapshots::CountStars(std::span<const Half> preview, int32_t pw, int32_t ph, int32_t planes) {
    if (pw <= 0 || ph <= 0 || planes <= 0) return -1;
    const size_t n = size_t(pw) * size_t(ph);
    if (preview.size() < n * size_t(planes)) return -1;
    FitsImage image;
    image.Width = pw;
    image.Height = ph;
    image.Pixels.assign(n, 0.0f);
    // Undoes the stored quarter and averages the planes in one go: three planes storing 50 each
    // add up to 200.
    const float factor = 4.0f / float(planes);
    for (int32_t p = 0; p < planes; ++p)
        for (size_t i = 0; i < n; ++i) image.Pixels[i] += factor * float(preview[size_t(p) * n + i]);
    const TileBackground background = StarDetector::ComputeTileBackground(image, 128);
    return int32_t(StarDetector::Detect(image, background, 3, 5000, std::numeric_limits<double>::infinity(), 5.0, 0.4)
                       .size());
}

std::vector<std::vector<float>> BuildUpStretch::Unpack(std::span<const Half> values, size_t perPlane, int32_t planes) {
    std::vector<std::vector<float>> out;
    for (int32_t p = 0; p < planes; ++p) {
        std::vector<float> plane(perPlane, 0.0f);
        // Stops at the end of short data; the rest of the plane keeps its 0.
        for (size_t i = 0; i < perPlane && size_t(p) * perPlane + i < values.size(); ++i)
            plane[i] = float(values[size_t(p) * perPlane + i]) * 4.0f;
        out.push_back(std::move(plane));
    }
    return out;
}

namespace {

// A stored value as the render reads it (a quarter of the value, so times 4); 0 past the end of a
// short snapshot.
inline float ValueOf(std::span<const Half> values, size_t index) {
    return index < values.size() ? float(values[index]) * 4.0f : 0.0f;
}

// The planes of a snapshot as floats, in one array kept for the next step.
std::vector<float> UnpackInto(std::span<const Half> values, size_t perPlane, size_t planes) {
    // The loop writes each value before it is read, so earlier contents of a rented array do not
    // matter.
    std::vector<float> out = ScratchBuffers::Rent(perPlane * planes);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, perPlane * planes, size_t(1) << 15),
                      [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t i = r.begin(); i < r.end(); ++i) out[i] = ValueOf(values, i);
                      });
    return out;
}

// The spans only point into the array, so it must not be returned or resized while they are in
// use.
std::vector<std::span<const float>> PlaneSpans(const std::vector<float>& all, size_t perPlane, size_t planes) {
    std::vector<std::span<const float>> spans;
    for (size_t p = 0; p < planes; ++p) spans.emplace_back(all.data() + p * perPlane, perPlane);
    return spans;
}

// Every step-th pixel of every step-th row of the planes, as planes of their own: the curve fitted
// on them at step 1 reads the very sample it reads on the whole planes at that step.
std::vector<float> EveryStep(std::span<const Half> values, int32_t width, int32_t height, size_t planes,
                             int32_t step, int32_t& sampleWidth, int32_t& sampleHeight) {
    // Rounded up because column 0 counts: a width of 10 at step 3 reads columns 0, 3, 6 and 9.
    sampleWidth = int32_t((int64_t(width) + step - 1) / step);
    sampleHeight = int32_t((int64_t(height) + step - 1) / step);
    const size_t sw = size_t(sampleWidth), sh = size_t(sampleHeight), n = size_t(width) * size_t(height);
    std::vector<float> out = ScratchBuffers::Rent(sw * sh * planes);
    // The rows of all planes form one range, so a single plane is shared among the workers as
    // well.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sh * planes, 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t row = r.begin(); row < r.end(); ++row) {
            // With 4 sample rows and a step of 3, row 7 is sample row 3 of plane 1 and reads
            // source row 9.
            const size_t p = row / sh, y = (row % sh) * size_t(step);
            for (size_t q = 0; q < sw; ++q)
                out[row * sw + q] = ValueOf(values, p * n + y * size_t(width) + q * size_t(step));
        }
    });
    return out;
}

// BGRA bytes of a snapshot through the curve. Drawn from one plane, a pixel's bytes depend only on
// its 16 stored bits, so a large picture looks them up in a table of all 65536 made through the
// same map (NaN and infinity included); three planes go through the colour render.
std::vector<uint8_t> Picture(std::span<const Half> values, int32_t width, int32_t height, int32_t channels,
                             const Stretch::Curve& curve, std::span<const double> gains,
                             std::span<const double> skies) {
    if (width <= 0 || height <= 0 || channels <= 0) return {};
    const size_t n = size_t(width) * size_t(height);
    std::vector<uint8_t> out = ScratchBuffers::RentBytes(n * 4);
    // Below 262144 pixels, filling a table of 65536 entries would not pay off against mapping the
    // pixels directly.
    if (channels == 3 || n < (size_t(1) << 18)) {
        const size_t planes = size_t(channels);
        std::vector<float> unpacked = UnpackInto(values, n, planes);
        ColourRender::ToBgra(PlaneSpans(unpacked, n, planes), width, height, curve, gains, skies, out);
        ScratchBuffers::Return(std::move(unpacked));
        return out;
    }
    std::vector<uint32_t> table(size_t(1) << 16);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, table.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t bits = r.begin(); bits < r.end(); ++bits) {
            // The factor 4 is applied here as in ValueOf, so both paths feed the curve the same
            // values.
            const uint8_t level = Stretch::Map(curve, core::HalfBitsToFloat(uint16_t(bits)) * 4.0f);
            const uint8_t pixel[4] = {level, level, level, 255};
            // Copying the bytes keeps the B, G, R, A order in memory whatever the machine's byte
            // order.
            std::memcpy(&table[bits], pixel, 4);
        }
    });
    const size_t stored = std::min(values.size(), n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, size_t(1) << 15), [&](const tbb::blocked_range<size_t>& r) {
        uint8_t* o = out.data();
        for (size_t i = r.begin(); i < r.end(); ++i) {
            // Past the end of a short snapshot the bits 0 stand for the value 0, the same as
            // ValueOf gives. The index stays below n, so only the first plane is read.
            const uint32_t pixel = table[i < stored ? values[i].Bits : 0];
            std::memcpy(o + i * 4, &pixel, 4);
        }
    });
    return out;
}

// A step without gains is drawn with neutral ones, one per plane.
std::vector<double> GainsOf(const BuildUpStep& step) {
    return step.Gains.empty() ? BuildUpStretch::Ones(step.Channels) : step.Gains;
}

std::vector<double> SkiesOf(const BuildUpStep& step) {
    return step.Skies.empty() ? std::vector<double>(size_t(std::max(step.Channels, 0)), 0.0) : step.Skies;
}

}  // namespace

// Fits the curve anew on every third pixel of every third row, then draws the full preview through
// it.
std::vector<uint8_t> BuildUpStretch::RenderPreview(const BuildUpStep& step, int32_t preset) {
    const int32_t w = step.Width, h = step.Height;
    if (w <= 0 || h <= 0 || step.Channels <= 0) return {};
    const std::vector<double> gains = GainsOf(step), skies = SkiesOf(step);
    // The curve reads one plane unless there are three.
    const size_t curvePlanes = step.Channels == 3 ? 3 : 1;
    int32_t sw = 0, sh = 0;
    std::vector<float> sample = EveryStep(step.Preview, w, h, curvePlanes, 3, sw, sh);
    const size_t perPlane = size_t(sw) * size_t(sh);
    const Stretch::Curve curve =
        ColourRender::Curve(PlaneSpans(sample, perPlane, curvePlanes), sw, sh, 1, gains, skies, preset);
    // Returned only after the curve is fitted, because the spans passed to it point into this
    // array.
    ScratchBuffers::Return(std::move(sample));
    return Picture(step.Preview, w, h, step.Channels, curve, gains, skies);
}

// Uses the curves stored with the step instead of fitting one to the crop, so the crop's own
// content does not change its brightness scale.
std::vector<uint8_t> BuildUpStretch::RenderCrop(const BuildUpStep& step, int32_t index) {
    if (step.CropCurves.empty()) return {};
    // An index outside the list takes the nearest curve: with three curves, 7 gives the last and
    // -1 the first. The check for an empty list above is needed, as the upper bound would
    // otherwise be -1.
    const Stretch::Curve& curve =
        step.CropCurves[size_t(std::clamp<int64_t>(index, 0, int64_t(step.CropCurves.size()) - 1))];
    return Picture(step.Crop, step.CropWidth, step.CropHeight, step.Channels, curve, GainsOf(step), SkiesOf(step));
}

}  // namespace halvora::engine::stacking
