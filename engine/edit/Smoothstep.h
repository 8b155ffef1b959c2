#pragma once
// The smoothstep x²(3 − 2x) on 0…1: 0 below, 1 above. Shared by the editor's own sharpening and
// noise reduction, whose blends must agree.
namespace halvora::engine::edit {

inline double Smoothstep(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return x * x * (3 - 2 * x);
}

}  // namespace halvora::engine::edit
