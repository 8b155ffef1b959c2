#pragma once
// The built-in sky gradient fit: a coarse grid of up to 32 × 32 cells, each reduced to a robust
// sky level; sky masks choose the plain-sky cells; a robust polynomial plus an optional
// thin-plate-spline correction is fitted to them and subtracted or divided out at a kept sky level.
// Also the advice whether a picture is so full of nebulosity that a fit would eat it. The editor,
// the workflows and the mosaic stitcher all use it; everything here is stateless.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace halvora::engine::stacking {

using PlaneSet = std::vector<std::vector<float>>;

enum class GradientMethod : int32_t { BuiltIn = 0, Ai = 1, SampleFree = 2 };

struct GradientOptions {
    GradientMethod Method = GradientMethod::BuiltIn;
    bool Divide = false;
    double Smoothing = 0.3;
    int32_t Degree = 2;
    double Smoothness = 1.0;
    bool Local = false;
    bool AutoSkipNebula = false;

    bool UsesGraXpert() const { return Method != GradientMethod::BuiltIn; }
    // GraXpert's command-line arguments for these settings; numbers "0.###" invariant.
    std::vector<std::string> Arguments() const;
    // The one-line summary for the history and step results, in the user's culture.
    std::string Describe() const;
    // value with "0.###" in the invariant culture.
    static std::string F(double value);
    bool operator==(const GradientOptions& other) const;
};

struct GradientAdvice {
    bool ShouldSkip = false;
    double CleanSkyFraction = 1;        // share of valid cells that are plain sky, 0..1
    double StructureContrastSigma = 0;  // p85 − p15 of the cell residuals in sky-noise units
    int32_t EmptyQuadrants = 0;         // quadrants with almost no plain sky
    std::string Reason;                 // the sentence for the user; empty unless skipping
    bool operator==(const GradientAdvice& other) const;
};

struct GradientResult {
    PlaneSet Planes;  // the input with the model subtracted (or divided out)
    PlaneSet Model;   // the fitted sky surface, one plane per input plane
};

// An outside gradient tool (GraXpert): planes, width, height, options, status, cancellation.
// It throws on failure and CancelledError on cancellation.
using OutsideGradientTool =
    std::function<GradientResult(const PlaneSet&, int32_t, int32_t, const GradientOptions&,
                                 const std::function<void(const std::string&)>&, std::stop_token)>;

class GradientFit {
public:
    using Mask = std::vector<uint8_t>;  // rows × cols, row-major

    // The cell samples of one plane.
    struct Samples {
        int Rows = 0, Cols = 0;
        std::vector<double> Sample;  // robust sky level per cell, 0 where invalid
        Mask Valid;
        std::vector<double> ColumnCentres, RowCentres;
    };

    struct Polynomial {
        std::vector<double> Coefficients;  // in Terms(Degree) order
        int Degree = 0;
        Mask Inliers;
    };

    // The fitted background of one plane, sky level included.
    struct Surface {
        int Degree = 1;
        std::vector<double> Coefficients;
        std::vector<double> Local;  // rows × cols spline correction at the cell centres, or empty
        int Rows = 0, Cols = 0;
        std::vector<double> ColumnCentres, RowCentres;

        std::vector<float> Render(int32_t width, int32_t height) const;
        // Adds the bilinearly interpolated local grid to one rendered row (pixel row y).
        void AddLocal(float* row, int32_t width, int32_t y) const;
        struct Interval {
            double Fraction = 0;
            int Lower = 0, Upper = 0;
        };
        static Interval Bracket(const std::vector<double>& centres, double position);
    };

    // Judges whether a nebula-filled picture should be left unflattened.
    static GradientAdvice Assess(const PlaneSet& planes, int32_t width, int32_t height, std::stop_token stop = {});

    // The verdict from the assessment's measures (fractions 0..1, contrast and depth in sky-noise
    // units); a quadrant is empty when it has at least 4 valid cells and almost none clean.
    static GradientAdvice Judge(double cleanFraction, double edgeFraction, double contrast, double depth,
                                int emptyQuadrants);
    static bool EmptyQuadrant(int validCells, int cleanCells);

    // Fits and removes the sky surface; the input planes are not changed. Degree clamped to 1..4.
    // nebulaGuard lowers the degree to 1 when too little of the picture is plain sky. NaN and zero
    // pixels are missing data and stay as they are.
    static GradientResult Remove(const PlaneSet& planes, int32_t width, int32_t height, int32_t degree, bool local,
                                 bool divide, std::stop_token stop = {}, bool nebulaGuard = false);

    static Surface FitSurface(const std::vector<float>& plane, int32_t width, int32_t height, int32_t degree,
                              bool local, std::stop_token stop, const std::optional<Mask>& joint, bool nebulaGuard);
    // The same on cell samples already taken.
    static Surface FitSurface(const Samples& samples, int32_t width, int32_t height, int32_t degree, bool local,
                              std::stop_token stop, const std::optional<Mask>& joint, bool nebulaGuard);
    static double DarkSurfaceLevel(const std::vector<float>& plane, const std::vector<float>& model);
    static std::vector<double> JointDarkSurfaceLevels(const PlaneSet& planes, const PlaneSet& models);
    static std::vector<float> Apply(const std::vector<float>& plane, const std::vector<float>& model, bool divide,
                                    bool keepTarget, double target, double level);
    static bool SameData(const std::vector<float>& a, const std::vector<float>& b);

    // Cell grid: the longer side gets 32 cells, the shorter 32 × short / long (half to even, ≥ 4).
    static std::pair<int, int> GridShape(int32_t width, int32_t height);  // (rows, cols)
    static std::vector<int> Edges(int32_t pixels, int cells);
    static Samples TileSamples(const std::vector<float>& plane, int32_t width, int32_t height, int cols, int rows,
                               std::stop_token stop);
    static double RobustLevel(std::vector<float> values);
    static double Median(const float* sorted, size_t begin, size_t end);
    static double Median(std::vector<double> values);
    static double RobustSigma(const std::vector<double>& values);
    static int Count(const Mask& mask);
    static std::vector<double> Cells(const std::vector<double>& samples, const Mask& mask);
    static Mask EnvelopeMask(const std::vector<double>& samples, const Mask& valid, int rows, int cols);
    static std::optional<Mask> JointSkyMask(const PlaneSet& planes, int32_t width, int32_t height,
                                            std::stop_token stop);
    // The joint mask from the cell samples of the three planes.
    static std::optional<Mask> JointSkyMask(const std::vector<Samples>& planes);
    static double Normal(int32_t size, double position) { return 2.0 * position / std::max(size - 1, 1) - 1.0; }
    static std::vector<std::pair<int, int>> Terms(int degree);
    static Polynomial FitPolynomial(const Samples& samples, const Mask& mask, int32_t width, int32_t height,
                                    int degree);
    static double Evaluate(const std::vector<double>& coefficients, int degree, double x, double y);
    // Gauss–Jordan on [A + λI | b]; A is n × n row-major.
    static std::vector<double> Solve(std::vector<double> a, const std::vector<double>& b);
    static std::vector<double> LocalCorrection(const Samples& samples, const Mask& inliers,
                                               const std::vector<double>& coefficients, int degree, int32_t width,
                                               int32_t height);
};

}  // namespace halvora::engine::stacking
