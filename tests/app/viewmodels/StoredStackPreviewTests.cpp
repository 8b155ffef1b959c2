// A stack lined up on its anchor for a size-limited preview is binned before it is resampled:
// the picture must match the one made by resampling every pixel and binning afterwards, and
// differ clearly from the stack left where it was (so the shift is applied, in the right sense).
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/stacking/StackAlign.h"
#include "engine/stacking/StackPreview.h"
#include "app/stacking/StoredStackPictures.h"

namespace halvora::app {
namespace {

using engine::FitsImage;
using engine::stacking::SimilarityTransform;

FitsImage Field(int width, int height) {
    FitsImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.assign(size_t(width) * size_t(height), 0.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> xs(10, width - 10), ys(10, height - 10), peaks(500, 4000);
    std::vector<std::array<double, 3>> stars;
    for (int s = 0; s < 60; ++s) stars.push_back({xs(random), ys(random), peaks(random)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 1000 + 0.8 * x + 0.3 * y;
            for (const auto& [sx, sy, peak] : stars) {
                const double r2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
                if (r2 < 100) v += peak * std::exp(-r2 / (2 * 2.2 * 2.2));
            }
            image.Pixels[size_t(y) * size_t(width) + size_t(x)] = float(v);
        }
    // The first columns are not covered (exact zeros), as a moved stack's are.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 4; ++x) image.Pixels[size_t(y) * size_t(width) + size_t(x)] = 0.0f;
    return image;
}

// The mean absolute difference of the colour bytes away from the borders (which the two ways
// leave blank to different depths).
double MeanDifference(const engine::PreviewImage& a, const engine::PreviewImage& b) {
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    double sum = 0;
    int n = 0;
    for (int y = 4; y < a.Height - 4; ++y)
        for (int x = 6; x < a.Width - 4; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const size_t i = (size_t(y) * size_t(a.Width) + size_t(x)) * 4 + size_t(ch);
                sum += std::abs(int(a.Bgra[i]) - int(b.Bgra[i]));
                ++n;
            }
    return sum / n;
}

TEST(StoredStackPreviewTest, BinningBeforeLiningUpMatchesTheFullResample) {
    const int width = 300, height = 201, limit = 100;  // k = 3, one row left over
    SimilarityTransform shift;
    shift.Br = 9.6;
    shift.Bi = -5.3;
    StackAlignment alignment{"moved", true, shift};

    FitsImage fast = Field(width, height);
    const engine::PreviewImage binnedFirst = StoredStackPreview(fast, &alignment, limit);

    // The reference: every pixel resampled, then binned by the preview.
    FitsImage slow = Field(width, height);
    std::vector<std::vector<float>> planes{slow.Pixels};
    const std::vector<double> skies{MedianOf(planes[0])};
    planes = engine::stacking::StackAlign::Resample(planes, width, height, shift);
    std::vector<std::span<const float>> spans(planes.begin(), planes.end());
    const std::vector<double> gains{1.0};
    const engine::PreviewImage resampledFirst =
        engine::stacking::StackPreview::Render(spans, width, height, gains, skies, limit, 0);

    FitsImage still = Field(width, height);
    const engine::PreviewImage unmoved = StoredStackPreview(still, nullptr, limit);

    ASSERT_EQ(binnedFirst.Width, 100);
    ASSERT_EQ(binnedFirst.Height, 67);
    const double close = MeanDifference(binnedFirst, resampledFirst);
    const double apart = MeanDifference(unmoved, resampledFirst);
    // The stretch is measured on slightly different binned planes; the geometry must agree.
    EXPECT_LT(close, 5.0) << "apart " << apart;
    EXPECT_GT(apart, 3 * close) << "close " << close << ", apart " << apart;
}

TEST(StoredStackPreviewTest, FullResolutionAndUnmovedStacksAreNotBinnedFirst) {
    // Without a size limit the full plane is resampled as before.
    SimilarityTransform shift;
    shift.Br = 2;
    StackAlignment alignment{"moved", true, shift};
    FitsImage image = Field(60, 40);
    const engine::PreviewImage full = StoredStackPreview(image, &alignment, 0);
    EXPECT_EQ(full.Width, 60);
    EXPECT_EQ(full.Height, 40);
    FitsImage small = Field(60, 40);
    const engine::PreviewImage fits = StoredStackPreview(small, &alignment, 60);
    EXPECT_EQ(fits.Width, 60);
}

}  // namespace
}  // namespace halvora::app
