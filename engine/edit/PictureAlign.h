#pragma once
// Lines one finished linear picture up on another by their stars: stars found on the luminance,
// the two lists matched to a shift and turn, and the moving planes resampled onto the reference's
// pixels with uncovered pixels filled with sky. Stateless.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/edit/EditLayer.h"
#include "measure/Star.h"

namespace halvora::engine::edit {

struct PictureAlignment {
    std::optional<LayerPlanes> Planes;  // none when the lists do not match
    std::string Message;                // for the user, in every case
    // The largest rectangle where the moved picture has data of its own: the sky fill of the rest
    // hides it from a trim of the planes. None when the planes were not moved.
    std::optional<PixelRect> Covered;
};

class PictureAlign {
public:
    // Stars of one or three planes (three: on their luminance). ArgumentError for another plane
    // count or a plane that does not hold width × height values.
    static std::vector<Star> FindStars(const LayerPlanes& planes, int32_t width, int32_t height);
    // The moving planes on the reference's pixels. Both pictures have the given size. When the
    // pictures already line up, the moving planes themselves come back.
    static PictureAlignment Align(const LayerPlanes& moving, std::span<const Star> movingStars,
                                  std::span<const Star> referenceStars, int32_t width, int32_t height);
    // Sky level (median of at most about 200,000 finite non-zero samples) and noise (1.4826 × MAD);
    // both 0 with fewer than 16 usable samples.
    static std::pair<double, double> SkyAndNoise(std::span<const float> plane);
};

}  // namespace halvora::engine::edit
