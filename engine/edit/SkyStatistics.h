#pragma once
// The measurements behind the sky and star fits: luminance samples, the dark sky floor and its
// noise, the joint colour sky, the noisiest channel's scale, and the stars layer's residual
// floor. All work on samples of a few hundred thousand values.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"

namespace halvora::engine::edit::stats {

// The layer's peak, then the luminance of every step-th pixel of every step-th row that is finite
// and above 0 (about 250,000 values).
std::shared_ptr<std::vector<float>> LuminanceSample(const EditLayer& layer, bool fullResolution);
// (floor, noise) of the darkest sky tiles; (NaN, NaN) with fewer than 8 usable tiles.
std::pair<double, double> DarkSkyFloorAndNoise(const EditLayer& layer, bool fullResolution);
// The sky level of each colour channel; all 0 when no tile qualifies.
std::array<double, 3> JointSky(const float* red, const float* green, const float* blue, int32_t width,
                               int32_t height);
// (median, sigma) after iterative clipping at −3 and +2.2 sigma.
std::pair<double, double> ClippedSky(std::vector<float> values);
std::pair<double, double> MedianAndMad(std::vector<float> values);
double NoisiestChannelScale(const EditLayer& layer, bool fullResolution);
// 1.4826 × the median absolute deviation; 0 for fewer than 16 values.
double RobustSigma(std::vector<float> values);
std::pair<double, double> DarkStarsResidualFloor(const EditLayer& layer);
double SolveStarsHyperbolicBeta(double level, double target);

// Shifts red and blue so their sky levels meet green's, in the full and binned planes.
void NeutralizeSkyPlanes(EditLayer& layer);
// Takes each plane's residual pedestal off a stars layer; whether anything changed.
bool RemoveStarsResidualPedestals(EditLayer& layer);

}  // namespace halvora::engine::edit::stats
