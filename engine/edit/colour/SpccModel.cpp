// The spectral model: a black-body photon spectrum at the colour temperature of a Gaia BP−RP
// colour, with blue suppression for cool stars and the Balmer dip of A stars, seen through a
// sensor's quantum efficiency and three filter passbands.
#include <algorithm>
#include <cmath>

#include "engine/edit/colour/SpccCalibration.h"

namespace halvora::engine::edit {

namespace {

// Looks a name up by the enum's number, so each list passed in must keep the order of its enum. A
// number outside the list is printed as it is.
template <size_t N>
std::string Pick(int i, const char* const (&names)[N]) {
    if (i >= 0 && size_t(i) < N) return names[size_t(i)];
    return std::to_string(i);
}

struct Knot {
    double Nm, Qe;
};

// Knots must be ascending in wavelength and at least two, since Interpolate divides by the gap
// between neighbours. Past the last knot the curve follows SlopePerNm, which is negative in these
// tables, down to Floor.
struct QeCurve {
    std::vector<Knot> Knots;
    double SlopePerNm;
    double Floor;
};

// Linear between knots. On the first curve below, 700 nm lies 100 nm past the last knot and gives
// 0.80 − 0.30 = 0.50.
double Interpolate(const QeCurve& curve, double nm) {
    const std::vector<Knot>& k = curve.Knots;
    if (nm > k.back().Nm) return std::max(curve.Floor, k.back().Qe + curve.SlopePerNm * (nm - k.back().Nm));
    // A wavelength at a knot takes the segment on its left; below the first knot the first
    // segment extends.
    size_t i = 1;
    while (i + 1 < k.size() && nm > k[i].Nm) ++i;
    const Knot& a = k[i - 1];
    const Knot& b = k[i];
    return a.Qe + (b.Qe - a.Qe) * (nm - a.Nm) / (b.Nm - a.Nm);
}

// The curves are function statics, so the returned pointers stay valid. Null stands for a flat
// response, which is what the ideal counter and any unlisted value get.
const QeCurve* CurveOf(SpccSensorProfile sensor) {
    static const QeCurve imx571{{{380, 0.52}, {400, 0.64}, {480, 0.88}, {535, 0.92}, {600, 0.80}}, -0.003, 0.20};
    static const QeCurve imx294{{{380, 0.48}, {450, 0.78}, {530, 0.88}, {600, 0.80}}, -0.17 / 60, 0.22};
    static const QeCurve imx585{{{380, 0.50}, {450, 0.80}, {550, 0.91}, {650, 0.85}}, -0.2 / 70, 0.45};
    static const QeCurve imx183{{{380, 0.45}, {460, 0.78}, {530, 0.84}, {600, 0.70}}, -0.003, 0.18};
    static const QeCurve kaf8300{{{380, 0.30}, {450, 0.48}, {550, 0.56}, {640, 0.48}}, -0.003, 0.15};
    switch (sensor) {
        case SpccSensorProfile::SonyImx571Bsi: return &imx571;
        case SpccSensorProfile::SonyImx294Bsi: return &imx294;
        case SpccSensorProfile::SonyImx585Starvis2: return &imx585;
        case SpccSensorProfile::SonyImx183Bsi: return &imx183;
        case SpccSensorProfile::KodakKaf8300Ccd: return &kaf8300;
        default: return nullptr;
    }
}

// Smoothstep: 0 and 1 map to themselves with zero slope, so a passband edge has no corners. The
// argument must already lie in 0 to 1.
double Smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

std::string SpccCalibration::ModeName(ColorCalibrationMode mode) {
    static const char* const names[] = {"SPCC (Gaia DR3 Spectrophotometric)", "PCC (Gaia DR3 Photometric)",
                                        "Stellar Locus (No Catalog)"};
    return Pick(static_cast<int>(mode), names);
}

std::string SpccCalibration::SensorName(SpccSensorProfile sensor) {
    static const char* const names[] = {"Sony IMX571 / IMX455 / IMX533 (BSI)", "Sony IMX294 / IMX410 (BSI)",
                                        "Sony IMX585 / IMX678 (STARVIS 2)",    "Sony IMX183 / IMX178 / IMX290",
                                        "KAF-8300 / CCD",                      "Ideal Photon Counter (Flat QE)"};
    return Pick(static_cast<int>(sensor), names);
}

std::string SpccCalibration::FilterName(SpccFilterProfile filters) {
    static const char* const names[] = {"Broadband LRGB (ZWO / Antlia / Astronomik / Chroma)",
                                        "Astrodon / Chroma E-Series LRGB", "Baader / Optolong LRGB",
                                        "OSC / DSLR Bayer RGB + UV/IR Cut"};
    return Pick(static_cast<int>(filters), names);
}

std::string SpccCalibration::WhiteReferenceName(SpccWhiteReference white) {
    static const char* const names[] = {"G2V Star (Sun · 5778 K)", "Average Spiral Galaxy (Sbc · 5840 K)",
                                        "CIE D65 Daylight (6504 K)", "A0V Vega (9600 K)"};
    return Pick(static_cast<int>(white), names);
}

// These are BP−RP colours, which ExpectedRatios turns into temperatures the same way as a star's
// colour. A colour of 0 gives exactly 5040 / 0.525 = 9600 K. An unlisted value falls back to the
// Sun-like star.
double SpccCalibration::WhiteReferenceBpRp(SpccWhiteReference white) {
    switch (white) {
        case SpccWhiteReference::AverageSpiralGalaxy: return 0.795;
        case SpccWhiteReference::D65Daylight: return 0.64;
        case SpccWhiteReference::A0vVega: return 0;
        default: return 0.818;
    }
}

// Goes through theta = 5040 / T as a quadratic in the colour. For 0.818 theta is about 0.871,
// giving roughly 5788 K. Clamping the colour first keeps the quadratic in a range where bluer
// always means hotter, from about 2700 K to 15450 K.
double SpccCalibration::BpRpToColorTemperature(double bpRp) {
    const double c = std::clamp(bpRp, -0.45, 3.5);
    const double theta = 0.525 + 0.435 * c - 0.015 * c * c;
    return std::clamp(5040 / std::max(theta, 0.12), 2100.0, 40000.0);
}

// `low` and `high` are the half-transmission points and `edge` is half the width of each ramp,
// which must be above zero. With low 590 and edge 6 the band is 0 at 584, 0.5 at 590 and 1 at 596.
double SpccCalibration::BoxBand(double nm, double low, double high, double edge) {
    const double rise = std::clamp((nm - (low - edge)) / (2 * edge), 0.0, 1.0);
    const double fall = std::clamp((high + edge - nm) / (2 * edge), 0.0, 1.0);
    return Smooth(rise) * Smooth(fall);
}

double SpccCalibration::Gaussian(double nm, double centre, double width, double peak) {
    const double z = (nm - centre) / width;
    return peak * std::exp(-0.5 * z * z);
}

double SpccCalibration::SensorQe(SpccSensorProfile sensor, double nm) {
    const QeCurve* curve = CurveOf(sensor);
    return curve ? Interpolate(*curve, nm) : 1.0;
}

// Returned in the order red, green, blue, which ExpectedRatios relies on when it divides by
// element 1.
std::array<double, 3> SpccCalibration::FilterTransmission(SpccFilterProfile filters, double nm) {
    switch (filters) {
        case SpccFilterProfile::AstrodonTruBalance:
            return {BoxBand(nm, 588, 685, 4.5), BoxBand(nm, 495, 573, 4.5), BoxBand(nm, 400, 502, 4.5)};
        case SpccFilterProfile::BaaderOptolongLrgb:
            return {BoxBand(nm, 592, 688, 7), BoxBand(nm, 492, 576, 7), BoxBand(nm, 398, 502, 7)};
        case SpccFilterProfile::SonyBayerOsc: {
            const double cut = BoxBand(nm, 405, 685, 8);  // the UV/IR-cut filter before the mosaic
            // The smaller terms let each channel respond outside its main peak, such as red near
            // 450 nm. The cut multiplies the whole sum, so these tails end with it too.
            return {cut * (Gaussian(nm, 605, 38, 0.88) + Gaussian(nm, 660, 28, 0.25) + Gaussian(nm, 450, 22, 0.04)),
                    cut * (Gaussian(nm, 530, 42, 0.92) + Gaussian(nm, 610, 35, 0.10)),
                    cut * (Gaussian(nm, 458, 36, 0.86) + Gaussian(nm, 515, 25, 0.08))};
        }
        default: return {BoxBand(nm, 590, 685, 6), BoxBand(nm, 495, 575, 6), BoxBand(nm, 400, 500, 6)};
    }
}

// Sums the light reaching each channel in 2 nm steps from 380 to 720 nm. Constant factors are left
// out because ExpectedRatios uses only quotients of these sums.
std::array<double, 3> SpccCalibration::IntegratePassbands(SpccSensorProfile sensor, SpccFilterProfile filters,
                                                          double t) {
    std::array<double, 3> sum{0, 0, 0};
    for (int nm = 380; nm <= 720; nm += 2) {
        const double lambda = nm;
        const double w = lambda / 1000;
        // Planck's law with the wavelength in micrometres, so 14387.77 is the second radiation
        // constant in µm·K. The fourth power instead of the fifth counts photons rather than
        // energy.
        double s = 1 / (w * w * w * w * (std::exp(14387.77 / (w * t)) - 1));
        // Cool stars lose blue light below 465 nm, more so the cooler they are. At 4000 K f is 1,
        // and at 380 nm the factor is exp(−0.42), about 0.66. At 7500 K f reaches 0, so the curve
        // joins without a jump.
        if (lambda < 465 && t < 7500) {
            const double f = std::clamp((7500 - t) / 3500, 0.0, 1.35);
            s *= std::exp(-0.42 * f * (465 - lambda) / 85);
        }
        // The dip is deepest at 9600 K, where 380 nm keeps 82%. It has faded out by 13100 K, and
        // the check on f stops it from turning into a boost between there and 14000 K.
        if (lambda < 415 && t > 6800 && t < 14000) {
            const double f = 1 - std::fabs(t - 9600) / 3500;
            if (f > 0) s *= 1 - 0.18 * f * (415 - lambda) / 35;
        }
        s *= SensorQe(sensor, lambda);
        const std::array<double, 3> band = FilterTransmission(filters, lambda);
        for (size_t c = 0; c < 3; ++c) sum[c] += s * band[c];
    }
    return sum;
}

// Divides the star's channel ratios by those of the white reference seen through the same sensor
// and filters. A star of the reference colour therefore gives exactly 1 and 1, which is what makes
// a gain of 1 mean neutral. Pcc mode swaps the sensor for a flat one but keeps the filters.
std::pair<double, double> SpccCalibration::ExpectedRatios(const SpccOptions& options, double bpRp) {
    const SpccSensorProfile sensor =
        options.Mode == ColorCalibrationMode::Pcc ? SpccSensorProfile::IdealPhotonCounter : options.Sensor;
    const double ts = BpRpToColorTemperature(bpRp);
    const double tw = BpRpToColorTemperature(WhiteReferenceBpRp(options.WhiteReference));
    const std::array<double, 3> s = IntegratePassbands(sensor, options.Filters, ts);
    const std::array<double, 3> w = IntegratePassbands(sensor, options.Filters, tw);
    // The tiny floors keep a channel without light from causing a division by zero.
    const double rg = (s[0] / std::max(s[1], 1e-30)) / (w[0] / std::max(w[1], 1e-30));
    const double bg = (s[2] / std::max(s[1], 1e-30)) / (w[2] / std::max(w[1], 1e-30));
    return {rg, bg};
}

// Half the field's diagonal plus a tenth, so the cone around the centre covers the corners. A
// field of 4 by 3 degrees has a diagonal of 5 and gives 2.75.
double SpccCalibration::ConeRadius(const solve::PlateSolution& solution) {
    return 0.55 * std::sqrt(solution.FovWidthDeg * solution.FovWidthDeg + solution.FovHeightDeg * solution.FovHeightDeg);
}

}  // namespace halvora::engine::edit
