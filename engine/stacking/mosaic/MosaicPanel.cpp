/*
 * Carries points between panel, canvas and sky, and moves manual trims between panels and their
 * saved form. A panel point passes through the similarity refinement and then the distortion warp,
 * and the inverse undoes the two in reverse order. The layout projects sky positions onto the
 * canvas plane and back. Sky statistics of a warped panel are measured once and then kept.
 */
#include "engine/stacking/mosaic/MosaicPanel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "solve/Wcs.h"

namespace halvora::engine::stacking {

// ---- PanelDistortionWarp ----

PanelDistortionWarp::PanelDistortionWarp(std::vector<double> coefficientsX, std::vector<double> coefficientsY,
                                         double centerX, double centerY, double radius)
    : coefficientsX_(std::move(coefficientsX)),
      coefficientsY_(std::move(coefficientsY)),
      centerX_(centerX),
      centerY_(centerY),
      radius_(radius) {}

// One immutable object is shared by all callers; a new panel starts with it, so its Warp is not
// null.
const std::shared_ptr<const PanelDistortionWarp>& PanelDistortionWarp::Identity() {
    static const std::shared_ptr<const PanelDistortionWarp> identity = std::make_shared<PanelDistortionWarp>();
    return identity;
}

void PanelDistortionWarp::FillBasis(double* basis, int count, double x, double y, double centerX, double centerY,
                                    double radius) {
    // A count of 0 still writes one value, so the buffer needs room for at least one.
    count = std::clamp(count, 1, 8);
    // Beyond the clamp the field stops growing along that axis. With centre 0 and radius 64, x =
    // 200 gives 3.125, held at 1.6.
    const double u = std::clamp((x - centerX) / radius, -1.6, 1.6);
    const double v = std::clamp((y - centerY) / radius, -1.6, 1.6);
    const double rho2 = u * u + v * v;
    const double all[8] = {1, u, v, u * u, u * v, v * v, u * rho2, v * rho2};
    for (int k = 0; k < count; ++k) basis[k] = all[k];
}

std::pair<double, double> PanelDistortionWarp::EvaluateDelta(double x, double y) const {
    // This check also guards the loop below, which reads eight coefficients from each list.
    if (IsIdentity()) return {0, 0};
    double basis[8];
    FillBasis(basis, 8, x, y, centerX_, centerY_, radius_);
    double dx = 0, dy = 0;
    for (int k = 0; k < 8; ++k) {
        dx += coefficientsX_[k] * basis[k];
        dy += coefficientsY_[k] * basis[k];
    }
    return {dx, dy};
}

std::pair<double, double> PanelDistortionWarp::ApplyForward(double x, double y) const {
    const auto [dx, dy] = EvaluateDelta(x, y);
    return {x + dx, y + dy};
}

std::pair<double, double> PanelDistortionWarp::ApplyInverse(double x, double y) const {
    if (IsIdentity()) return {x, y};
    // Seeks the p with p + delta(p) = (x, y). Each step subtracts the shift at the latest guess
    // from the original point. For dx = 0.1x and x = 11 the guesses are 9.9, 10.01 and 9.999,
    // against an exact 10.
    const auto d1 = EvaluateDelta(x, y);
    const auto d2 = EvaluateDelta(x - d1.first, y - d1.second);
    const auto d3 = EvaluateDelta(x - d2.first, y - d2.second);
    return {x - d3.first, y - d3.second};
}

// ---- MosaicPanel ----

MosaicPanel::MosaicPanel() : PlaneLoader([](std::stop_token) { return PlaneSet{}; }), Warp(PanelDistortionWarp::Identity()) {}

double MosaicPanel::ExposurePerFrame() const {
    // Returns 0 when the frame count or the exposure is not positive, which also avoids a division
    // by zero.
    return FrameCount > 0 && ExposureSeconds > 0 ? ExposureSeconds / FrameCount : 0;
}

bool MosaicPanel::HasManualTrim() const {
    // Saturation is neutral at 1, so its distance from 1 is tested beside the sliders that rest at
    // 0.
    for (double v : {Brightness, Contrast, Background, TiltY, TiltX, RedCyan, BlueYellow, Saturation - 1})
        if (std::fabs(v) > 1e-4) return true;
    return false;
}

std::pair<double, double> MosaicPanel::ApplyCanvasRefinement(double x, double y) const {
    const auto [u, v] = CanvasRefinement.Apply(x, y);
    return Warp ? Warp->ApplyForward(u, v) : std::pair{u, v};
}

std::pair<double, double> MosaicPanel::InverseCanvasRefinement(double x, double y) const {
    // The warp was applied last, so it comes off first. Its inverse is iterative, so a round trip
    // is close but not exact.
    const auto [u, v] = Warp ? Warp->ApplyInverse(x, y) : std::pair{x, y};
    return CanvasRefinement.Inverse().Apply(u, v);
}

void MosaicPanel::ResetTrim() {
    Brightness = Contrast = Background = TiltY = TiltX = RedCyan = BlueYellow = 0;
    Saturation = 1;
}

namespace {

bool IsBlankField(const std::string& text) {
    // Empty text counts as blank. The unsigned char matters: isspace is undefined for negative
    // values.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

MosaicPanelTrim MosaicPanel::ToPanelTrim(int index) const {
    MosaicPanelTrim t;
    // Panel 2 named "East" gets the key "#2:East".
    t.Key = "#" + std::to_string(index) + ":" + (IsBlankField(Name) ? Path : Name);
    t.Brightness = Brightness;
    t.Contrast = Contrast;
    t.Background = Background;
    t.TiltY = TiltY;
    t.TiltX = TiltX;
    t.RedCyan = RedCyan;
    t.BlueYellow = BlueYellow;
    t.Saturation = Saturation;
    return t;
}

// The key is not checked here; the caller has already matched it.
void MosaicPanel::ApplyPanelTrim(const MosaicPanelTrim& trim) {
    Brightness = trim.Brightness;
    Contrast = trim.Contrast;
    Background = trim.Background;
    TiltY = trim.TiltY;
    TiltX = trim.TiltX;
    RedCyan = trim.RedCyan;
    BlueYellow = trim.BlueYellow;
    Saturation = trim.Saturation;
}

std::vector<MosaicPanelTrim> MosaicPanel::ExportPanelTrims(const PanelList& panels) {
    std::vector<MosaicPanelTrim> trims;
    // Skipped panels still advance i, so a key holds the panel's place in the whole list.
    for (size_t i = 0; i < panels.size(); ++i)
        if (panels[i] && panels[i]->HasManualTrim()) trims.push_back(panels[i]->ToPanelTrim(int(i)));
    return trims;
}

void MosaicPanel::ImportPanelTrims(const PanelList& panels, const std::optional<std::vector<MosaicPanelTrim>>& trims) {
    // Resetting first means a panel without a matching trim ends up neutral, and an absent or
    // empty list clears them all.
    for (const auto& p : panels)
        if (p) p->ResetTrim();
    if (!trims || trims->empty()) return;
    for (size_t i = 0; i < panels.size(); ++i) {
        MosaicPanel& p = *panels[i];
        const std::string shortKey = "#" + std::to_string(i);
        // The colon keeps "#1" from also matching "#12:East".
        const std::string prefix = shortKey + ":";
        const std::string full = prefix + (IsBlankField(p.Name) ? p.Path : p.Name);
        for (const auto& t : *trims) {
            // The first entry in list order that passes any test wins. The prefix test lets
            // "#0:Old" still reach panel 0 after a rename. Entries are not used up, so a bare name
            // serves each panel that bears it.
            if (EqualsIgnoreCase(t.Key, full) || EqualsIgnoreCase(t.Key, p.Name) || EqualsIgnoreCase(t.Key, p.Path) ||
                EqualsIgnoreCase(t.Key, shortKey) || StartsWithIgnoreCase(t.Key, prefix)) {
                p.ApplyPanelTrim(t);
                break;
            }
        }
    }
}

// ---- MosaicLayout ----

double MosaicLayout::FovWidthDeg() const { return Width * (ScaleRad * 180 / std::numbers::pi * 3600) / 3600; }
double MosaicLayout::FovHeightDeg() const { return Height * (ScaleRad * 180 / std::numbers::pi * 3600) / 3600; }

std::optional<std::pair<double, double>> MosaicLayout::SkyToMosaicPixel(double ra, double dec) const {
    const auto p = Projection == MosaicProjection::Stereographic ? solve::Wcs::StgProject(RaRad, DecRad, ra, dec)
                                                                 : solve::Wcs::TanProject(RaRad, DecRad, ra, dec);
    // No pixel is returned when the projection cannot place the position.
    if (!p.Ok) return std::nullopt;
    const double c = std::cos(RotationRad), s = std::sin(RotationRad);
    const double xi = p.X, eta = p.Y;
    // The reference point falls on the middle of the canvas: 101 pixels wide puts it at x = 50.
    return std::pair{(Width - 1) / 2.0 + (-xi * c + eta * s) / ScaleRad,
                     (Height - 1) / 2.0 + (xi * s + eta * c) / ScaleRad};
}

std::pair<double, double> MosaicLayout::MosaicPixelToSky(double x, double y) const {
    const double c = std::cos(RotationRad), s = std::sin(RotationRad);
    const double a = (x - (Width - 1) / 2.0) * ScaleRad, b = (y - (Height - 1) / 2.0) * ScaleRad;
    // The same signs as in SkyToMosaicPixel are right here, because that mix of turn and mirror is
    // its own inverse. Change one only with the other.
    const double xi = -a * c + b * s, eta = a * s + b * c;
    return Projection == MosaicProjection::Stereographic ? solve::Wcs::StgDeproject(RaRad, DecRad, xi, eta)
                                                         : solve::Wcs::TanDeproject(RaRad, DecRad, xi, eta);
}

// ---- WarpedPanel ----

void WarpedPanel::EnsureSkyStats() {
    const size_t n = Planes.size();
    // Only the sizes are tested, so new pixel values in the same number of planes do not trigger
    // another measurement.
    if (SkyLevel.size() == n && SkySpread.size() == n) return;
    SkyLevel.assign(n, 0.0f);
    SkySpread.assign(n, 0.0f);
    const size_t length = Weight.size();
    // A million pixels give a step of 50; below 40,000 the step is 1 and each pixel is visited.
    const size_t step = std::max<size_t>(1, length / 20000);
    std::vector<float> samples;
    for (size_t c = 0; c < n; ++c) {
        samples.clear();
        const auto& plane = Planes[c];
        for (size_t i = 0; i < length && i < plane.size(); i += step) {
            const float v = plane[i];
            // Faint feathered edges and empty pixels are kept out, and NaN must be, since it would
            // break the ordering the sort relies on.
            if (Weight[i] > 0.05f && std::isfinite(v) && v > 0) samples.push_back(v);
        }
        // With too few samples, level and spread stay 0 for this plane.
        if (samples.size() < 16) continue;
        std::sort(samples.begin(), samples.end());
        const size_t count = samples.size();
        const float level = samples[size_t(0.2 * double(count))];
        SkyLevel[c] = level;
        // Of 1,000 sorted samples, entry 200 is the level and entry 850 minus it the spread. The
        // floor keeps a measured spread above zero on a flat plane.
        SkySpread[c] = std::max(1e-5f, samples[size_t(0.85 * double(count))] - level);
    }
}

}  // namespace halvora::engine::stacking
