#pragma once
// What sky annotations to draw over a solved picture and how. Callers build a fresh value from
// their settings for every drawing; the marks are shared, never copied or changed once built.
#include "catalog/SkyAnnotations.h"

#include <QString>

#include <memory>
#include <string>

namespace orvella::framing {

using SkyPtr = std::shared_ptr<const halvora::engine::catalog::SkyAnnotations>;

struct SkyNotes
{
    SkyPtr Sky;
    double ArcsecPerPixel = 0; // of the picture as drawn, per canvas unit; the scale bar needs it above 0
    bool Objects = true;
    bool Stars = true;
    bool Constellations = false;
    bool Grid = false;
    bool Compass = true;
    bool ScaleBar = true;
    double Density = 0.7;  // used clamped to 0..1
    QString Font;          // empty: the sans-serif fallback
    double TextSize = 1;   // used clamped to 0.4..3
    QString MarkHex;       // marks and lines, RRGGBB
    QString TextHex;       // texts, grid, compass and scale bar
    bool ByKind = false;   // marks in their object family's colour
    bool SpacedNames = false;

    // Compares the marks by value, floats with NaN equal to NaN and texts ordinally.
    bool operator==(const SkyNotes& other) const;
    std::size_t Hash() const;
    // "SkyNotes { Sky = …, ArcsecPerPixel = …, … }".
    std::string Describe() const;
};

} // namespace orvella::framing
