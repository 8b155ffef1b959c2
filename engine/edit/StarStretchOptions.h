#pragma once
// The settings of the workflow step that stretches a separated stars layer: a short subset of
// a stars look, with its one-line description.
#include <cstddef>
#include <string>

#include "engine/edit/LayerLook.h"

namespace halvora::engine::edit {

struct StarStretchOptions {
    double Brightness = 0.15;    // 0.02–0.9
    double Saturation = 1.2;     // 0–3
    double Tightness = 0;        // 0–1, the stars look's HighlightCompress
    double ColorKeep = 0.65;     // 0–1
    double CoreSoftness = 0.65;  // 0–1
    double Strength = 1;         // 0–1.5, the stars look's Opacity
    double HaloMagenta = 0;      // 0–1

    // The stars default look with the seven values put in, each clamped to its range.
    LayerLook ToLayerLook() const;
    // "brightness 0.15, saturation 1.20, core softness 65%, tightness 0%" in the current
    // culture, unclamped values; ", magenta halos 30%" only when HaloMagenta is above 0.
    std::string Describe() const;

    bool operator==(const StarStretchOptions& other) const;  // NaN equals NaN
    size_t Hash() const;
    // "StarStretchOptions { Brightness = 0.15, … }" in the current culture.
    std::string ToString() const;
};

}  // namespace halvora::engine::edit
