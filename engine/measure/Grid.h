#pragma once
// A frame's background map and the operations on such maps (cell-by-cell median, robust surface
// fit), plus the small linear solver they use.
#include <memory>
#include <span>
#include <vector>

namespace halvora::engine {

struct Grid {
    std::vector<float> Values;  // row-major, Rows × Cols
    int Rows = 0;
    int Cols = 0;

    // Takes the array over (moved in, not copied).
    static std::shared_ptr<Grid> FromArray(std::vector<float> values, int rows, int cols);
};

class GridOps {
public:
    // Linear interpolation between the sorted values; 0 for none.
    static double Percentile(std::span<const double> values, double p);
    // Cell-by-cell median of grids of one size; throws ArgumentError for none or unequal sizes.
    static std::shared_ptr<Grid> Median(std::span<const std::shared_ptr<Grid>> grids);
    // What is left of v after a quadratic surface, a scaled copy of r and its slopes are fitted
    // robustly, smoothed by a 3 × 3 median. NaN where there is no residual (also for everything
    // when the arrays do not hold rows × cols values).
    static std::vector<double> FitResidual(std::span<const double> v, std::span<const double> r, int rows,
                                           int cols);
    // Gauss–Jordan with partial pivoting; zeros for a singular (or ill-sized) system.
    // a is n × n row-major.
    static std::vector<double> Solve(std::span<const double> a, std::span<const double> b);
};

}  // namespace halvora::engine
