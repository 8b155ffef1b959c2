#pragma once
// Night vision: the whole interface in red only, so the user's eyes stay dark-adapted. Fixed once
// at start-up; every colour that code draws with goes through Map, every rendered BGRA picture
// through MapBgra. The theme's colours are mapped where they are defined (Theme, Colours).
#include <cstdint>
#include <vector>

#include <QColor>

namespace halvora::app {

class NightVision {
public:
    // Off when the process starts; program start-up sets it once, before any colour is built.
    static bool Enabled();
    static void SetEnabled(bool on);

    // Colours as 0xAARRGGBB.
    static uint32_t Map(uint32_t argb);
    static QColor Map(const QColor& colour);
    // The red level of a luminance on 0..1: round-half-even(209.1 × L^0.8).
    static int RedLevel(double luminance);

    // Day mode: the very buffer given (no copy). Night: a new buffer, every whole pixel mapped
    // (pure reds too), trailing bytes 0.
    static const std::vector<uint8_t>& MapBgra(const std::vector<uint8_t>& bgra, std::vector<uint8_t>& storage);

    static QColor White();  // Map(#FFFFFF)
    static QColor Gray();   // Map(#808080)
    // The one accent of the night theme: Map(#7C5CBF).
    static QColor NightAccent();
};

// Status colours that code draws with, already mapped. Mapping is cheap, so they are worked out
// on each read rather than cached.
class Palette {
public:
    static QColor Good();
    static QColor Warn();
    static QColor Bad();
    static QColor Info();
    // `colour` with its alpha replaced, through Map.
    static QColor Soft(const QColor& colour, int alpha);
};

}  // namespace halvora::app
