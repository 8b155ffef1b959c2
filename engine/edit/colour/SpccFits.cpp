// Red and blue gains from the stars: against catalogue colours through the plate solution, or,
// without a catalogue, by moving the centre of the star cloud along the stellar locus to neutral.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/edit/colour/SpccCalibration.h"
#include "engine/edit/PrintedForm.h"

namespace halvora::engine::edit {

namespace {

// The same floor guards each stage of FitCatalogGains: measured samples, catalogue rows, stars
// that land inside the picture, and final matches.
constexpr size_t kFewest = 8;

// Limits a gain to a factor of four either way, so a poor fit cannot blow a channel up or nearly
// erase it.
double ClampGain(double gain) { return std::clamp(gain, 0.25, 4.0); }

// A catalogue star after the plate solution, in the pixels of the measured picture rather than of
// the solved frame, so it compares directly with a sample's X and Y.
struct Projected {
    double X, Y, BpRp;
};

}  // namespace

std::string SpccStarMatch::ToString() const {
    return PrintedForm("SpccStarMatch")
        .Number("X", X)
        .Number("Y", Y)
        .Number("BpRp", BpRp)
        .Number("MeasuredRg", MeasuredRg)
        .Number("ExpectedRg", ExpectedRg)
        .Number("MeasuredBg", MeasuredBg)
        .Number("ExpectedBg", ExpectedBg)
        .Finish();
}

// Needs ascending input, because it drops k = floor(n × fraction) values from each end by index.
// With n = 10 and fraction 0.2, k is 2 and elements 2 to 7 are averaged. When fewer than three
// values would survive the cut it returns the middle element instead, and an empty list gives 0.
double SpccCalibration::TrimmedMean(const std::vector<double>& sorted, double fraction) {
    const size_t n = sorted.size();
    if (n == 0) return 0;
    const double kk = std::floor(double(n) * fraction);
    const size_t k = kk < 1 ? 0 : size_t(kk);
    if (n < 2 * k + 3) return sorted[n / 2];
    double sum = 0;
    for (size_t i = k; i < n - k; ++i) sum += sorted[i];
    return sum / double(n - 2 * k);
}

// Starts from the unweighted median and refines it with six rounds of Tukey's biweight, so
// outliers lose influence smoothly and then entirely. `scatter` is the median absolute deviation
// scaled to a standard deviation; it ignores the weights and is taken around the starting median,
// not the final ratio. `weights` must run parallel to `values`.
double SpccCalibration::RobustWeightedRatio(const std::vector<double>& values, const std::vector<double>& weights,
                                            double& scatter) {
    const size_t n = values.size();
    scatter = 0;
    if (n == 0) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double m = sorted[n / 2];
    std::vector<double> deviations(n);
    for (size_t i = 0; i < n; ++i) deviations[i] = std::fabs(values[i] - m);
    std::sort(deviations.begin(), deviations.end());
    scatter = 1.4826 * deviations[n / 2];
    // The cut-off stays fixed for all rounds. Its 2% floor keeps it above zero when over half the
    // values are identical and the scatter is 0. With m = 1.2 and scatter 0.04, c is 0.1: a value
    // of 1.25 has u = 0.5 and keeps 0.5625 of its weight, while 1.31 is ignored.
    const double c = std::max(2.5 * scatter, 0.02 * std::fabs(m));
    for (int round = 0; round < 6; ++round) {
        double sw = 0, swv = 0;
        for (size_t i = 0; i < n; ++i) {
            const double u = (values[i] - m) / c;
            // Written as a negation so that a NaN is skipped as well.
            if (!(std::fabs(u) < 1)) continue;
            const double w = weights[i] * (1 - u * u) * (1 - u * u);
            sw += w;
            swv += w * values[i];
        }
        // If no value carries weight in a round, the previous estimate stands.
        if (sw > 0) m = swv / sw;
    }
    return m;
}

// Projects the catalogue into the picture, pairs each measured star with its nearest catalogue
// star, and takes the robust mean of expected over measured ratios as the gain. Each early return
// hands back the untouched `failed`, which the caller tells apart by Success.
CatalogGainFit SpccCalibration::FitCatalogGains(const std::vector<StarColorSample>& samples,
                                                const solve::PlateSolution& solution,
                                                const std::vector<GaiaCatalogStar>& stars, int32_t width,
                                                int32_t height, const SpccOptions& options) {
    CatalogGainFit failed;
    if (samples.size() < kFewest || stars.size() < kFewest || !solution.HasWcs()) return failed;
    const solve::Wcs wcs = solution.ToWcs();
    // Solved-frame pixels per picture pixel. A solution made at width 6000 for a picture of width
    // 3000 gives bx = 2, so a projected X of 4000 lands at 2000.
    const double bx = double(solution.SensorWidth) / std::max(width, 1);
    const double by = double(solution.SensorHeight) / std::max(height, 1);
    constexpr double kRad = std::numbers::pi / 180;
    std::vector<Projected> projected;
    projected.reserve(stars.size());
    for (const GaiaCatalogStar& star : stars) {
        const solve::Wcs::PixelResult p = wcs.SkyToPixel(star.RaDeg * kRad, star.DecDeg * kRad);
        if (!p.Ok) continue;
        const double x = p.X / bx, y = p.Y / by;
        if (x >= 10 && x < width - 10 && y >= 10 && y < height - 10) projected.push_back({x, y, star.BpRp});
    }
    if (projected.size() < kFewest) return failed;

    const double scale = solution.PixelScaleArcsec * bx;
    // The match radius is 3.8 arcseconds in picture pixels, held between 2.5 and 6; an unknown
    // scale gives 4.5. At 1 arcsecond per pixel it is 3.8, at 2 it rises from 1.9 to 2.5, at 0.5
    // it falls from 7.6 to 6.
    const double r = std::min(scale > 0 ? std::max(3.8 / scale, 2.5) : 4.5, 6.0);
    const double r2 = r * r;
    // Squared, like the distances below: three match radii, but at least 9 pixels.
    const double crowded = std::max(9 * r2, 81.0);

    std::vector<SpccStarMatch> matches;
    std::vector<double> weights;
    for (const StarColorSample& s : samples) {
        // Both start at infinity, so a star with no second neighbour passes the crowding test.
        double best = std::numeric_limits<double>::infinity(), second = best;
        const Projected* nearest = nullptr;
        for (const Projected& p : projected) {
            const double d = (p.X - s.X) * (p.X - s.X) + (p.Y - s.Y) * (p.Y - s.Y);
            if (d < best) {
                second = best;
                best = d;
                nearest = &p;
            } else if (d < second) {
                second = d;
            }
        }
        // A second catalogue star this close makes the pairing ambiguous and may add its light to
        // the measured flux, so the sample is dropped rather than guessed.
        if (!nearest || !(best <= r2) || second < crowded) continue;
        const double bpRp = nearest->BpRp;
        if (!(bpRp >= -0.35 && bpRp <= 2.35)) continue;
        const auto [rg, bg] = ExpectedRatios(options, bpRp);
        if (!(rg > 0 && bg > 0 && s.Rg > 0 && s.Bg > 0)) continue;
        matches.push_back({s.X, s.Y, bpRp, s.Rg, rg, s.Bg, bg});
        // Very red stars count for less: full weight up to 1.55, then falling to about 0.45 at the
        // 2.35 limit. The square root of the flux lets a star four times as bright count only
        // double.
        const double k = bpRp > 1.55 ? 1 / (1 + 1.5 * (bpRp - 1.55)) : 1.0;
        weights.push_back(std::sqrt(std::max(s.GreenFlux, 1.0)) * k);
    }
    if (matches.size() < kFewest) return failed;

    std::vector<double> red, blue;
    for (const SpccStarMatch& m : matches) {
        // The gain this one star asks for: measured 0.8 against expected 1.0 wants 1.25. The order
        // of `red` and `blue` must stay that of `weights`.
        red.push_back(m.ExpectedRg / m.MeasuredRg);
        blue.push_back(m.ExpectedBg / m.MeasuredBg);
    }
    double redSpread = 0, blueSpread = 0;
    const double redGain = RobustWeightedRatio(red, weights, redSpread);
    const double blueGain = RobustWeightedRatio(blue, weights, blueSpread);
    CatalogGainFit fit;
    fit.Success = true;
    // The mean of both relative spreads as a percentage, taken before the gains are clamped.
    // Spreads of 4% and 5% give 4.5.
    fit.ScatterPercent = 50 * (redSpread / std::max(redGain, 1e-6) + blueSpread / std::max(blueGain, 1e-6));
    fit.RedGain = ClampGain(redGain);
    fit.BlueGain = ClampGain(blueGain);
    fit.Matches = std::move(matches);
    return fit;
}

// Works on logarithms, where a gain is a plain shift. The samples are rotated into one axis along
// the model's stellar locus and one across it, a robust centre is found on each, and the gains
// move that centre to R/G = B/G = 1, the colour of the white reference in ExpectedRatios.
std::pair<double, double> SpccCalibration::FitStellarLocusGains(const std::vector<StarColorSample>& samples,
                                                                const SpccOptions& options) {
    size_t redUsable = 0, blueUsable = 0;
    for (const StarColorSample& s : samples) {
        if (s.Rg > 0 && std::isfinite(s.Rg)) ++redUsable;
        if (s.Bg > 0 && std::isfinite(s.Bg)) ++blueUsable;
    }
    if (redUsable < 6 || blueUsable < 6) return {1, 1};

    // Two model colours fix the direction of the locus for the chosen sensor and filters; if they
    // nearly coincide, the preset direction below is used.
    const auto [r1, b1] = ExpectedRatios(options, 0.45);
    const auto [r2, b2] = ExpectedRatios(options, 1.15);
    const double dx = std::log(r2) - std::log(r1), dy = std::log(b2) - std::log(b1);
    const double length = std::sqrt(dx * dx + dy * dy);
    double v = 0.62, t = -0.78;
    if (length > 1e-6) {
        v = dx / length;
        t = dy / length;
    }
    std::vector<double> along, across;
    for (const StarColorSample& s : samples) {
        if (!(s.Rg > 0 && std::isfinite(s.Rg) && s.Bg > 0 && std::isfinite(s.Bg))) continue;
        const double a = std::log(s.Rg), b = std::log(s.Bg);
        along.push_back(a * v + b * t);
        across.push_back(-a * t + b * v);
    }
    // Red and blue were counted separately above, so it is still possible that no single sample
    // had both ratios usable.
    if (along.empty()) return {1, 1};
    std::sort(along.begin(), along.end());
    std::sort(across.begin(), across.end());
    const double acrossC = TrimmedMean(across, 0.2);
    const size_t n = along.size();
    // Quartiles of the sorted positions along the locus. With 0.1 between q1 and q2, the upper gap
    // must exceed 0.125 to count as a long tail.
    const double q1 = along[n / 4], q2 = along[n / 2], q3 = along[3 * n / 4];
    // A long tail of red stars would drag a mean: take a lower quantile then.
    const double alongC =
        q3 - q2 > 1.25 * std::max(q2 - q1, 0.02) ? along[size_t(std::floor(0.42 * double(n)))] : TrimmedMean(along, 0.2);
    // Rotates the centre back to log R/G and log B/G; the minus sign turns it into the reciprocal.
    // A centre at R/G = 0.8 gives a red gain of 1.25.
    return {ClampGain(std::exp(-(alongC * v - acrossC * t))), ClampGain(std::exp(-(alongC * t + acrossC * v)))};
}

}  // namespace halvora::engine::edit
