#pragma once

#include <QImage>

#include <vector>

namespace orvella::framing {

// The Mitchell–Netravali cubic with B = C = 1/3: support 2, weight 8/9 at 0 and 1/18 at ±1.
double MitchellWeight(double x);

// Resamples interleaved float samples (`channels` per pixel) from sw × sh to dw × dh, across then
// down. When shrinking, the kernel widens by the shrink factor so every source pixel contributes;
// indices beyond the edge repeat the edge pixel. Weights of each output sample add up to 1.
std::vector<float> ResampleMitchell(const std::vector<float>& source, int sw, int sh, int channels, int dw, int dh);

// Resamples a picture to dw × dh on premultiplied ARGB32 (logos, tiles, shrunk previews).
QImage ResampleMitchell(const QImage& image, int dw, int dh);

} // namespace orvella::framing
