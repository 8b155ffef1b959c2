#pragma once
// A degree-2 sky surface over a plane: z = C0 + C1·u + C2·v + C3·u² + C4·u·v + C5·v², with u and v
// running from −1 at the first pixel to +1 at the last. The all-zero surface means no correction.
#include <cmath>
#include <cstdint>

namespace halvora::engine::stacking {

struct SkyPolynomial2D {
    float C0 = 0, C1 = 0, C2 = 0, C3 = 0, C4 = 0, C5 = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    float ScaleX = 0;
    float ScaleY = 0;

    static SkyPolynomial2D Zero(int32_t width, int32_t height) {
        SkyPolynomial2D p;
        p.Width = width;
        p.Height = height;
        p.ScaleX = width < 2 ? 0.0f : 2.0f / float(width - 1);
        p.ScaleY = height < 2 ? 0.0f : 2.0f / float(height - 1);
        return p;
    }
    bool IsNonZero() const {
        for (float c : {C0, C1, C2, C3, C4, C5})
            if (std::fabs(c) > 1e-5f) return true;
        return false;
    }
    float At(int32_t x, int32_t y) const {
        const float u = float(x) * ScaleX - 1.0f, v = float(y) * ScaleY - 1.0f;
        return C0 + C1 * u + C2 * v + C3 * u * u + C4 * u * v + C5 * v * v;
    }
    bool operator==(const SkyPolynomial2D&) const = default;
};

}  // namespace halvora::engine::stacking
