/*
 * Shrinks the planes of a stack by block averaging and colours the result for display. Render
 * calls Bin first and works only on the binned planes, so the curve is derived from the same
 * pixels that are shown. Bin checks the area, the plane lengths and the number of skies before it
 * reads a pixel, and throws ArgumentError if one does not fit. Rows are binned in parallel, each
 * task writing output rows of its own.
 */
#include "engine/stacking/StackPreview.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Limits.h"
#include "frames/ColourRender.h"

namespace halvora::engine::stacking {

namespace {

size_t CheckedArea(int32_t width, int32_t height) {
    // The area is multiplied with a check, because the unchecked row indexing in Bin relies on it.
    const auto n = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!n) throw ArgumentError("The picture size is not valid.");
    return size_t(*n);
}

void CheckPreviewPlanes(const std::vector<std::span<const float>>& planes, size_t area) {
    if (planes.empty()) throw ArgumentError("A stack needs at least one plane.");
    for (const auto& p : planes)
        if (p.size() < area) throw ArgumentError("A plane holds fewer values than its width and height say.");
}

template <typename Body>
void ForPreviewRows(int32_t rows, Body&& body) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, std::max(rows, 0)), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t y = r.begin(); y != r.end(); ++y) body(y);
    });
}

}  // namespace

StackPreview::BinnedPlanes StackPreview::Bin(const std::vector<std::span<const float>>& planes, int32_t width,
                                             int32_t height, std::span<const double> skies, int32_t largestWidth) {
    const size_t area = CheckedArea(width, height);
    CheckPreviewPlanes(planes, area);
    if (skies.size() < planes.size()) throw ArgumentError("Binning a stack needs one sky level per plane.");
    // The rounding up is done in 64 bits: any positive limit, up to the largest int, is valid.
    const int32_t k =
        largestWidth > 0 ? int32_t(std::max<int64_t>(1, (int64_t(width) + largestWidth - 1) / largestWidth)) : 1;
    BinnedPlanes out;
    // Only whole blocks count. A width of 6000 with a limit of 2400 gives k = (6000 + 2399) / 2400
    // = 3 and 2000 columns; a remainder of up to k - 1 columns on the right is dropped.
    out.Width = width / k;
    out.Height = height / k;
    const double scale = 1.0 / (double(k) * double(k));
    for (size_t j = 0; j < planes.size(); ++j) {
        const auto& src = planes[j];
        const double sky = skies[j];
        std::vector<float> dst(size_t(out.Width) * size_t(out.Height));
        ForPreviewRows(out.Height, [&](int32_t r) {
            for (int32_t c = 0; c < out.Width; ++c) {
                double sum = 0;
                for (int32_t i = 0; i < k; ++i) {
                    // Output row 0 averages the last k source rows, which turns the picture over.
                    // With height 10 and k = 3, r = 0 reads rows 9, 8 and 7, r = 2 reads 3, 2 and
                    // 1, and source row 0 is left over.
                    const size_t row = size_t(height - 1 - (r * k + i)) * size_t(width);
                    for (int32_t t = 0; t < k; ++t) {
                        const float v = src[row + size_t(c * k + t)];
                        // Counting a gap as sky keeps the divisor at k × k for each block; a NaN
                        // in the sum would blank the whole block.
                        sum += std::isnan(v) ? sky : double(v);
                    }
                }
                dst[size_t(r) * size_t(out.Width) + size_t(c)] = float(sum * scale);
            }
        });
        out.Planes.push_back(std::move(dst));
    }
    return out;
}

PreviewImage StackPreview::Render(const std::vector<std::span<const float>>& planes, int32_t width, int32_t height,
                                  std::span<const double> gains, std::span<const double> skies, int32_t largestWidth,
                                  int presetIndex) {
    BinnedPlanes binned = Bin(planes, width, height, skies, largestWidth);
    // The views point into `binned`, which has to stay alive and unchanged until ToBgra returns.
    std::vector<std::span<const float>> views(binned.Planes.begin(), binned.Planes.end());
    const Stretch::Curve curve = ColourRender::Curve(views, binned.Width, binned.Height, 3, gains, skies, presetIndex);
    PreviewImage preview;
    preview.Bgra = ColourRender::ToBgra(views, binned.Width, binned.Height, curve, gains, skies);
    preview.Width = binned.Width;
    preview.Height = binned.Height;
    return preview;
}

}  // namespace halvora::engine::stacking
