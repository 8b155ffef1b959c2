#pragma once
// The pieces of a mosaic: one stacked panel with its place on the sky and on the canvas, the
// smooth distortion correction the joint overlap fit gives it, the planned canvas, a panel
// resampled onto its box of the canvas, and a stitched mosaic.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "measure/Star.h"
#include "solve/PlateSolution.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/SimilarityTransform.h"

namespace halvora::engine::stacking {

// A cubic shift field on the canvas: dx = Σ CoefficientsX[k]·φk, dy likewise, over the basis
// 1, u, v, u², uv, v², uρ², vρ² of (u, v) = (position − centre) / radius, each clamped to ±1.6.
class PanelDistortionWarp {
public:
    PanelDistortionWarp() = default;
    PanelDistortionWarp(std::vector<double> coefficientsX, std::vector<double> coefficientsY, double centerX,
                        double centerY, double radius);

    static const std::shared_ptr<const PanelDistortionWarp>& Identity();

    const std::vector<double>& CoefficientsX() const { return coefficientsX_; }
    const std::vector<double>& CoefficientsY() const { return coefficientsY_; }
    double CenterX() const { return centerX_; }
    double CenterY() const { return centerY_; }
    double Radius() const { return radius_; }
    bool IsIdentity() const { return coefficientsX_.size() < 8 || coefficientsY_.size() < 8; }

    // Writes the first count (1..8) basis values of (x, y).
    static void FillBasis(double* basis, int count, double x, double y, double centerX, double centerY,
                          double radius);
    std::pair<double, double> EvaluateDelta(double x, double y) const;
    std::pair<double, double> ApplyForward(double x, double y) const;
    // Three fixed-point steps: exact enough for the slowly changing fields the fit produces.
    std::pair<double, double> ApplyInverse(double x, double y) const;

private:
    std::vector<double> coefficientsX_;
    std::vector<double> coefficientsY_;
    double centerX_ = 0;
    double centerY_ = 0;
    double radius_ = 64;
};

using PanelPlaneLoader = std::function<PlaneSet(std::stop_token)>;

class MosaicPanel {
public:
    MosaicPanel();

    std::string Path;
    std::string Name;
    std::string PreviewPath;
    std::optional<solve::PlateSolution> Plate;
    // The plate is only a stand-in position (the first of several unsolved panels, or a panel
    // placed by its stars from such a one): good for the canvas geometry, not for the sky.
    bool PlateIsProvisional = false;
    std::vector<Star> Stars;
    PanelPlaneLoader PlaneLoader;
    std::shared_ptr<const PanelDistortionWarp> Warp;
    std::vector<std::array<double, 2>> Footprint;  // canvas corners, y counted up from the bottom
    double ExposureSeconds = 0;
    double SkyNoise = 0;
    double Brightness = 0, Contrast = 0, Background = 0, RedCyan = 0, BlueYellow = 0, TiltY = 0, TiltX = 0;
    double Saturation = 1;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 1;
    int32_t FrameCount = 0;
    bool IsPicture = false;
    bool HasCoverage = false;
    int32_t CoverageX0 = 0, CoverageY0 = 0, CoverageX1 = 0, CoverageY1 = 0;
    SimilarityTransform CanvasRefinement;
    int32_t CanvasX0 = 0, CanvasY0 = 0, CanvasX1 = 0, CanvasY1 = 0;

    double ExposurePerFrame() const;
    bool HasManualTrim() const;
    bool HasWcs() const { return Plate.has_value() && Plate->HasWcs(); }
    // A plate that says where on the sky the panel is: measured, not a stand-in.
    bool HasSkyPosition() const { return HasWcs() && !PlateIsProvisional; }

    std::pair<double, double> ApplyCanvasRefinement(double x, double y) const;
    std::pair<double, double> InverseCanvasRefinement(double x, double y) const;

    void ResetTrim();
    // Key: "#<index>:" + Name, or Path when the name is empty or white space.
    MosaicPanelTrim ToPanelTrim(int index) const;
    void ApplyPanelTrim(const MosaicPanelTrim& trim);

    static std::vector<MosaicPanelTrim> ExportPanelTrims(const std::vector<std::shared_ptr<MosaicPanel>>& panels);
    // Resets every panel, then gives each the first trim whose key names it: by position first
    // ("#i:" prefix or "#i"), then by name or path, letter case ignored.
    static void ImportPanelTrims(const std::vector<std::shared_ptr<MosaicPanel>>& panels,
                                 const std::optional<std::vector<MosaicPanelTrim>>& trims);
};

using PanelList = std::vector<std::shared_ptr<MosaicPanel>>;

class MosaicLayout {
public:
    PanelList Panels;
    solve::PlateSolution Plate;
    double RaRad = 0;
    double DecRad = 0;
    double ScaleRad = 0;
    double RotationRad = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    MosaicProjection Projection = MosaicProjection::GnomonicTan;
    // Every placed panel has only a provisional plate: Plate fixes the canvas geometry but says
    // nothing true about the sky.
    bool IsProvisional = false;

    double FovWidthDeg() const;
    double FovHeightDeg() const;

    std::optional<std::pair<double, double>> SkyToMosaicPixel(double ra, double dec) const;
    std::pair<double, double> MosaicPixelToSky(double x, double y) const;
};

// One panel resampled onto its box of the canvas. Box pixel (x, y) is canvas pixel (X0 + x, Y0 + y).
struct WarpedPanel {
    std::shared_ptr<MosaicPanel> Panel;
    PlaneSet Planes;             // NaN where the panel gives no data
    std::vector<float> Weight;   // feather weight, 1e-4..1 where data were resampled, 0 elsewhere
    std::vector<float> SkyLevel;
    std::vector<float> SkySpread;
    int32_t X0 = 0;
    int32_t Y0 = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    // Fills SkyLevel and SkySpread from about 20,000 well-weighted samples per plane when they are
    // not yet sized to the planes.
    void EnsureSkyStats();
};

using WarpedList = std::vector<std::shared_ptr<WarpedPanel>>;

struct MosaicResult {
    PlaneSet Planes;
    int32_t Width = 0;
    int32_t Height = 0;
    // The mosaic's sky position; absent when no panel carried a real one (panels placed by their
    // stars alone around a provisional position).
    std::optional<solve::PlateSolution> Plate;
    std::shared_ptr<const MosaicLayout> Layout;
    std::string Summary;
    WarpedList WarpedPanels;
    // One-line findings of the run that the user should know about.
    std::vector<std::string> Notes;
};

}  // namespace halvora::engine::stacking
