#pragma once
// The display curve fitted to linear frames: the sky goes to a chosen display level and the black
// point a chosen number of noise units below it, through a midtones transfer function with a soft
// toe or a hyperbolic arcsine curve. Previews, stack rendering, colour rendering, the editor and
// the histogram all share this one curve.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace halvora::engine {

class Stretch {
public:
    // All values normalised to DataMax except DataMax itself. Never changed after Build.
    struct Curve {
        double DataMax = 0;
        double Black = 0;
        double Midtone = 0;
        double White = 1;
        double Median = 0;
        double Noise = 0;
        double Beta = 0;  // 0: the midtones curve is used
        double Toe = 0;
        bool operator==(const Curve&) const = default;
    };

    static constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

    // What Build reads of the pixels: it does not depend on the target, clip or white point, so a
    // display slider can refit the curve from the figures kept for the frame without walking its
    // pixels again. Median, Noise and the percentiles are normalised to DataMax.
    struct Statistics {
        double DataMax = 0;
        double Median = 0;
        double Noise = 0;
        double Low = 0;  // 0.3 % of the positive samples
        double P5 = 0;
        double P20 = 0;
        bool operator==(const Statistics&) const = default;
    };

    // sky and noise are in data units, NaN when not given. Build is Fit of Measure.
    static Curve Build(std::span<const float> pixels, int32_t width, int32_t height, int32_t step, bool hyperbolic,
                       double target, double shadowClip, double white, double sky = NoValue, double noise = NoValue,
                       double binning = 1);
    static Statistics Measure(std::span<const float> pixels, int32_t width, int32_t height, int32_t step);
    static Curve Fit(const Statistics& statistics, bool hyperbolic, double target, double shadowClip, double white,
                     double sky = NoValue, double noise = NoValue, double binning = 1);
    static double Level(const Curve& curve, double value);
    static uint8_t Map(const Curve& curve, double value);
    struct Rgb {
        double R, G, B;
    };
    static Rgb LevelRgb(const Curve& curve, double r, double g, double b, double blend, double coreTint, double coreR,
                        double coreG, double coreB);

    static double Mtf(double m, double x);
    // The inverse hyperbolic sine of the curve, called millions of times per render: from 0.25 up
    // it is log(|x| + sqrt(x² + 1)), within a few units in the last place of std::asinh at less
    // than half its cost; below, and for huge values, std::asinh itself.
    static double Asinh(double x) {
        const double a = x < 0 ? -x : x;
        if (!(a >= 0.25) || a > 1e150) return std::asinh(x);
        const double y = std::log(a + std::sqrt(a * a + 1));
        return x < 0 ? -y : y;
    }
    static double Hyperbolic(double beta, double toe, double x);
    static double SolveHyperbolicBeta(double x, double toe, double target);
    static std::vector<double> Sample(std::span<const float> pixels, int32_t width, int32_t height, int32_t step);
    static double Percentile(const std::vector<double>& sorted, double p);
    static double FirstPositivePercentile(const std::vector<double>& sorted, double p);
};

}  // namespace halvora::engine
