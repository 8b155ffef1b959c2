#pragma once
// Session-wide sky glow and frame-to-frame star offsets.
#include <span>
#include <vector>

#include "measure/Star.h"

namespace halvora::engine {

struct FrameResult;

struct GlowOffset {
    bool Found = false;
    double Dy = 0;  // mean A − B in rows
    double Dx = 0;  // mean A − B in columns
    bool operator==(const GlowOffset&) const = default;
};

class Glow {
public:
    // Compares each frame's background map with the session's median map and writes CloudGlow.
    // False (nothing written) when no frame has a map or the maps differ in size.
    static bool Compute(std::span<FrameResult* const> frames);
    // Translation between two star lists by voting over all pairs of their brightest stars.
    // Safe on many threads at once (each thread keeps its own vote table).
    static GlowOffset Offset(std::span<const Star> starsA, std::span<const Star> starsB);
    // The 300 brightest unsaturated stars, brightest first.
    static std::vector<Star> Brightest(std::span<const Star> stars);
};

}  // namespace halvora::engine
