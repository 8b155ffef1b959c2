#pragma once
// Detection-mask operations: the 2 × 2 opening that removes single pixels and thin lines,
// 4-connected region labelling, and the weighted moments of a box.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvora::engine {

class Morphology {
public:
    // Replaces the mask (width × height flags, row-major) by its opening with a 2 × 2 square.
    // A mask of the wrong size is left alone.
    static void OpenInPlace(std::vector<uint8_t>& mask, int width, int height);
};

struct Region {
    // Row-major pixel indices in fill order; absent when Area exceeds the labelling's limit.
    std::optional<std::vector<int32_t>> Pixels;
    int X0 = 0;  // bounding box, X1 and Y1 exclusive
    int Y0 = 0;
    int X1 = 0;
    int Y1 = 0;
    int Area = 0;
};

class ConnectedComponents {
public:
    // Regions in the order of their first pixel; clears the mask. Uses an explicit stack, so a
    // region of any size labels without recursion.
    static std::vector<Region> Regions(std::vector<uint8_t>& mask, int width, int height, int limit);
};

class Moments {
public:
    struct Result {
        double Cx = 0;
        double Cy = 0;
        double A = 1;  // major principal standard deviation, at least 1
        double B = 1;  // minor, at least 0.1
    };
    // Weights indexed w[row × width + column]. No positive total: the box centre with widths 1, 1.
    static Result Measure(std::span<const double> w, int width, int height);
};

}  // namespace halvora::engine
