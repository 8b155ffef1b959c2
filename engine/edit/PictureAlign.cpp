/*
 * Finds stars in a picture and uses two star lists to resample one picture onto another's pixels.
 * FindStars reduces the planes to one image and runs the detector on it; Align takes such lists
 * for both pictures, registers them and resamples each plane. Pixels without a sample come out of
 * the resampler as NaN, and their extent has to be read before they are filled with the sky level
 * from SkyAndNoise. The spans read from the first plane then give the covered rectangle for the
 * whole picture.
 */
#include "engine/edit/PictureAlign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "frames/FreshArray.h"
#include "measure/StarDetector.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/StackAlign.h"

namespace halvora::engine::edit {

namespace {

// Rows per parallel task. A task resamples its rows and then fills them, so no other task touches
// the same pixels.
constexpr int32_t kBlockRows = 32;

// The largest rectangle inside the rows' covered spans [first, end) (rows stored bottom up, the
// rectangle's Y from the top, as a crop takes it): every pixel in it got a sample.
// Tops are tried on a stride of rows (enough for a crop), bottoms on every row.
PixelRect LargestCoveredRectangle(const std::vector<int32_t>& first, const std::vector<int32_t>& end) {
    // For each starting row the span is narrowed row by row to what all rows so far share. Spans
    // [0,10), [2,10), [2,8) from row 0 give areas 10, 16 and 18, so the result is {2, 0, 6, 3}. If
    // no row has a sample, the result is all zeros.
    const int32_t height = int32_t(first.size());
    // Up to 1023 rows every start is tried; 2000 rows give a stride of 3.
    const int32_t stride = std::max(1, height / 512);
    PixelRect best{0, 0, 0, 0};
    int64_t bestArea = 0;
    for (int32_t top = 0; top < height; top += stride) {
        int32_t left = first[size_t(top)], right = end[size_t(top)];
        for (int32_t bottom = top; bottom < height && left < right; ++bottom) {
            left = std::max(left, first[size_t(bottom)]);
            right = std::min(right, end[size_t(bottom)]);
            // Narrowing can push right below left, hence the floor at 0. The product is taken in
            // 64 bits because a large picture's area can exceed int32.
            const int64_t area = int64_t(std::max(0, right - left)) * (bottom - top + 1);
            if (area > bestArea) {
                bestArea = area;
                best = {left, height - 1 - bottom, right - left, bottom - top + 1};  // Y counts from the top
            }
        }
    }
    return best;
}

size_t CheckedArea(const LayerPlanes& planes, int32_t width, int32_t height) {
    // The size is checked before the casts, since a negative value would turn into a huge size_t.
    if (width <= 0 || height <= 0) throw ArgumentError("The picture size is not valid.");
    const size_t area = size_t(width) * size_t(height);
    for (const SharedPlane& plane : planes)
        if (!plane || plane->size() != area)
            throw ArgumentError("Every plane must hold width × height samples.");
    return area;
}

}  // namespace

std::vector<Star> PictureAlign::FindStars(const LayerPlanes& planes, int32_t width, int32_t height) {
    if (planes.size() != 1 && planes.size() != 3) throw ArgumentError("A picture has one or three planes.");
    const size_t area = CheckedArea(planes, width, height);
    FitsImage image;
    image.Width = width;
    image.Height = height;
    if (planes.size() == 3) {
        image.Pixels = FreshArray<float>(area);
        const float *r = planes[0]->data(), *g = planes[1]->data(), *b = planes[2]->data();
        float* lum = image.Pixels.data();
        // EditLayer::Luminance's sum, in the same order, a row at a time.
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, height), [&](const tbb::blocked_range<int32_t>& rows) {
            for (size_t i = size_t(rows.begin()) * size_t(width), end = size_t(rows.end()) * size_t(width); i < end; ++i)
                lum[i] = 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i];
        });
    } else {
        image.Pixels = *planes[0];
    }
    // The largest value over blocks of rows; NaN compares false and is passed over.
    const float* pixels = image.Pixels.data();
    // Starts at 0, so a picture with no positive value has peak 0. The running best is always a
    // widened float, so casting it back loses nothing.
    const double peak = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, area, 1 << 16), 0.0,
        [&](const tbb::blocked_range<size_t>& range, double best) {
            float local = float(best);
            for (size_t i = range.begin(); i < range.end(); ++i) local = pixels[i] > local ? pixels[i] : local;
            return double(local);
        },
        [](double a, double b) { return std::max(a, b); });
    const TileBackground background = StarDetector::ComputeTileBackground(image, 256);
    return StarDetector::Detect(image, background, 5, 5000, StarDetector::SaturationLevel(image, peak), 5, 0.4);
}

std::pair<double, double> PictureAlign::SkyAndNoise(std::span<const float> plane) {
    // Samples are taken at even steps through the whole plane: 24,000,000 values give step 120 and
    // 200,000 samples.
    const size_t step = std::max<size_t>(1, plane.size() / 200000);
    std::vector<float> values;
    values.reserve(plane.size() / step + 1);
    // A NaN would break the ordering nth_element relies on. Zeros are left out so that empty
    // areas, such as those Align fills with 0, do not pull the median down.
    for (size_t i = 0; i < plane.size(); i += step)
        if (std::isfinite(plane[i]) && plane[i] != 0) values.push_back(plane[i]);
    if (values.size() < 16) return {0.0, 0.0};
    // Only the middle element is put in place, which is cheaper than a full sort. With an even
    // count it is the upper of the two middle values: 16 samples use the ninth smallest.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    const double sky = values[values.size() / 2];
    std::vector<double> deviations(values.size());
    for (size_t i = 0; i < values.size(); ++i) deviations[i] = std::fabs(double(values[i]) - sky);
    std::nth_element(deviations.begin(), deviations.begin() + std::ptrdiff_t(deviations.size() / 2), deviations.end());
    // The factor 1.4826 scales a median absolute deviation to the standard deviation of normally
    // distributed noise: a deviation of 2 gives 2.9652.
    return {sky, 1.4826 * deviations[deviations.size() / 2]};
}

PictureAlignment PictureAlign::Align(const LayerPlanes& moving, std::span<const Star> movingStars,
                                     std::span<const Star> referenceStars, int32_t width, int32_t height) {
    const size_t area = CheckedArea(moving, width, height);
    const auto registration = stacking::StackAlign::Register(referenceStars, movingStars, 12);
    if (!registration) return {std::nullopt, "Too few stars match to line the pictures up.", std::nullopt};
    const stacking::SimilarityTransform& transform = registration->Transform;
    // Returning early keeps the samples exactly as they are, without a pass of interpolation.
    if (stacking::StackAlign::IsIdentity(transform)) return {moving, "The pictures are on the same pixels.", std::nullopt};

    const stacking::SimilarityTransform sourceMap = stacking::Resampler::SourceOf(transform, 0, 0);
    // The planes are filled side by side: each one's sky level and noise are a serial step.
    LayerPlanes aligned(moving.size());
    // Each row's span of pixels that got a sample in the first plane; the rest is filled.
    std::vector<int32_t> coveredFirst(static_cast<size_t>(height)), coveredEnd(static_cast<size_t>(height));
    tbb::parallel_for(size_t(0), moving.size(), [&](size_t c) {
        const SharedPlane& source = moving[c];
        const auto [sky, noise] = SkyAndNoise(*source);
        // Tells a sky near zero from one on a pedestal. Sky 0.1 with noise 0.002 is above 0.003,
        // so the fill is 0.1 and the margin 0.006; sky 0.001 with noise 0.001 is dark and filled
        // with 0. The pair 0, 0 for too few samples also counts as dark.
        const bool darkSky = sky <= 1.5 * noise;
        const float fill = darkSky ? 0.0f : float(sky);
        // Three times a noise of 0 would be a margin of 0, so infinity takes its place.
        const float margin = noise == 0 ? std::numeric_limits<float>::infinity() : float(3 * noise);
        auto out = std::make_shared<Plane>(FreshArray<float>(area));
        // Rounded up so that the last rows get a block: 100 rows make 4 blocks, the last with 4
        // rows.
        const int32_t blocks = (height + kBlockRows - 1) / kBlockRows;
        tbb::parallel_for(0, blocks, [&](int32_t block) {
            const int32_t y0 = block * kBlockRows, rows = std::min(kBlockRows, height - y0);
            for (int32_t r = 0; r < rows; ++r)
                stacking::Resampler::Row(*source, width, height, sourceMap, y0 + r, 0, width, *out, margin,
                                         int64_t(y0 + r) * width);
            float* const first = out->data() + size_t(y0) * size_t(width);
            float* const end = first + size_t(rows) * size_t(width);
            // Must run before the fill below, which wipes out the NaN marks. Only the first
            // plane's task writes the spans, each block its own rows, so no lock is needed.
            if (c == 0) {
                // Only the row's ends are read: the gaps of a moved picture lie at its edges.
                for (int32_t r = 0; r < rows; ++r) {
                    const float* const row = first + size_t(r) * size_t(width);
                    // A row of nothing but NaN ends with a and b both at width, an empty span that
                    // stops the rectangle search at that row.
                    int32_t a = 0, b = width;
                    while (a < b && std::isnan(row[a])) ++a;
                    while (b > a && std::isnan(row[b - 1])) --b;
                    coveredFirst[size_t(y0 + r)] = a;
                    coveredEnd[size_t(y0 + r)] = b;
                }
            }
            // In a dark plane negative samples are raised to 0 as well; in a plane with a pedestal
            // they stay as resampled.
            for (float* v = first; v < end; ++v) {
                if (std::isnan(*v)) *v = fill;
                else if (darkSky && *v < 0) *v = 0;
            }
        });
        aligned[c] = std::move(out);
    });

    // atan2 uses only the ratio of the two parts, so a uniform scale does not change the angle: Ai
    // 0.0175 and Ar 0.9998 give about 1°.
    double turn = std::atan2(transform.Ai, transform.Ar) * 180.0 / std::numbers::pi;
    // Such a turn would show as zero at two decimals anyway; clearing it also removes the sign of
    // a tiny negative one.
    if (std::fabs(turn) < 0.005) turn = 0;
    const double shift = std::hypot(transform.Br, transform.Bi);
    std::string message = "Lined up on " + std::to_string(registration->Inliers) + " stars (moved " +
                          core::NumberFormat::Format(shift, "0.#") + " px, turned " +
                          core::NumberFormat::Format(turn, "0.##") + "°).";
    // The spans are complete here because parallel_for returns only after all its tasks have
    // ended.
    return {std::move(aligned), std::move(message), LargestCoveredRectangle(coveredFirst, coveredEnd)};
}

}  // namespace halvora::engine::edit
