#pragma once
// A star as the plate solver sees it: a pixel position and a brightness.
#include <string>

namespace halvora::engine::solve {

struct SolveStar {
    double X = 0;  // pixel centres at whole numbers, counting from 0
    double Y = 0;
    double Flux = 0;  // any brightness measure in which larger is brighter

    bool operator==(const SolveStar&) const = default;
    std::string Describe() const;
};

}  // namespace halvora::engine::solve
