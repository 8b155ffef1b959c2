#pragma once

#include <QImage>

#include <vector>

namespace orvella::framing {

// Widths (odd, at least 1) of `passes` box filters whose repeated use approaches a Gaussian of
// the given sigma. Their variances, (w² − 1) / 12 each, add up as close to sigma² as odd widths
// allow. A sigma of 0 or less gives no boxes.
std::vector<int> BoxWidthsForSigma(double sigma, int passes = 3);

// Blurs one plane in place with three box passes across and three down. Pixels outside the plane
// count as 0, so a mask fades out at the edges instead of smearing its border outward.
void BlurPlane(std::vector<float>& plane, int width, int height, double sigma);

// Blurs every channel of a picture, returned as premultiplied ARGB32 (blurring premultiplied
// values keeps transparent pixels from darkening coloured edges).
QImage BlurImage(const QImage& image, double sigma);

} // namespace orvella::framing
