#pragma once
// Stitches stacked panels that lie side by side on the sky into one mosaic: loads and places the
// panels, plans the canvas, aligns the panels on the stars of their overlaps, cuts each to good
// data, flattens and warps it onto the canvas, equalises the overlaps, blends, and re-blends with
// manual per-panel trims (also on a binned preview).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "engine/stacking/mosaic/GradientFit.h"
#include "engine/stacking/mosaic/MosaicOptions.h"
#include "engine/stacking/mosaic/MosaicPanel.h"

namespace halvora::engine::stacking {

using StatusCallback = std::function<void(const std::string&)>;
using ProgressCallback = std::function<void(double)>;

class MosaicStitcher {
public:
    using WarpedPanel = stacking::WarpedPanel;

    struct OverlapStarPair {
        int32_t PanelI = 0;
        int32_t PanelJ = 0;  // −1: the partner is a star of an earlier canvas
        double Xi = 0, Yi = 0;
        double Xj = 0, Yj = 0;
        bool operator==(const OverlapStarPair&) const = default;
    };

    // A valid-data rectangle in panel pixels, limits included.
    struct DataBounds {
        double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        bool operator==(const DataBounds&) const = default;
    };
    // Left, top, right, bottom.
    using SharedEdgeFlags = std::array<bool, 4>;
    struct EdgeRect {
        int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool operator==(const EdgeRect&) const = default;
    };

    // The smooth star-free sky of one panel plane: a low level per cell of about 48 pixels,
    // smoothed over the cells and read between their centres (bilinear).
    struct BackgroundGrid {
        int32_t Width = 0, Height = 0;    // the panel's size
        int32_t CellsX = 0, CellsY = 0;
        std::vector<float> Levels;        // CellsY rows of CellsX
    };

    // A warped panel decimated by the preview bin, in binned canvas units. Trims and sky
    // statistics are read live from the full-resolution Source.
    struct BinnedWarpedPanel {
        std::shared_ptr<WarpedPanel> Source;
        PlaneSet Planes;
        std::vector<float> Weight;
        int32_t X0 = 0, Y0 = 0, Width = 0, Height = 0;
        // Per plane, the star-free sky of the untrimmed planes: a panel without trims is blended
        // with these instead of measuring them again on every trim change.
        std::vector<std::shared_ptr<const BackgroundGrid>> Backgrounds;
    };
    struct BinnedMosaicPreviewCache {
        std::vector<BinnedWarpedPanel> Panels;
        std::vector<Stretch::Curve> SkyFits;
        int32_t Width = 0, Height = 0;
        int32_t Bin = 1;
        int32_t BinnedWidth = 0, BinnedHeight = 0;
        int32_t Channels = 0;
    };

    // Loading and layout planning.
    static std::shared_ptr<MosaicPanel> LoadPanelFromFile(const std::filesystem::path& path,
                                                          const StatusCallback& status = {},
                                                          const std::string& label = {});
    static FitsImage ReadPanelImage(const std::filesystem::path& path);
    static PlaneSet ReadBalancedPlanes(const std::filesystem::path& path);
    static void MaskEmptyBorder(std::span<float> plane, int32_t width, int32_t height);
    static void EnsurePanelCoordinates(const PanelList& panels);
    static std::shared_ptr<MosaicLayout> PlanLayout(const PanelList& panels, const MosaicOptions& options);
    // The star lists a panel file yields: isolated stars first, the detector's list when those are few.
    static std::vector<Star> FindPanelStars(const PlaneSet& planes, int32_t width, int32_t height);

    // Overlap alignment.
    static void RefineOverlapAlignment(MosaicLayout& layout, const MosaicLayout* earlier);
    static void FitJointOverlapDistortion(const PanelList& panels,
                                          const std::vector<std::vector<std::array<double, 2>>>& starLists,
                                          const std::vector<std::array<double, 3>>& centresAndRadii,
                                          const std::vector<std::array<double, 2>>& earlierStars);
    static void FilterAndAppendOverlapPairs(const std::vector<OverlapStarPair>& candidates,
                                            std::vector<OverlapStarPair>& pairs);
    static void UpdatePanelBounds(MosaicLayout& layout);
    static std::optional<std::vector<double>> SolveLinearSystem(const std::vector<double>& matrix,
                                                                const std::vector<double>& rhs);

    // Data bounds and warping.
    static DataBounds FindValidDataBounds(const MosaicPanel& panel, const PlaneSet& planes, int32_t width,
                                          int32_t height, const SharedEdgeFlags& shared, double edgeCropFraction);
    static SharedEdgeFlags SharedEdges(const MosaicPanel& panel, const PanelList& panels);
    static EdgeRect DetectMultiNightStepBounds(const PlaneSet& planes, int32_t width, int32_t height, int32_t left,
                                               int32_t top, int32_t right, int32_t bottom, int32_t marginX,
                                               int32_t marginY);
    static void MaskOutsideBoundsInPlace(PlaneSet& planes, int32_t width, int32_t height, const DataBounds& bounds);
    static std::shared_ptr<WarpedPanel> WarpPanelToCanvas(const std::shared_ptr<MosaicPanel>& panel,
                                                          const PlaneSet& planes, const MosaicLayout& layout,
                                                          std::stop_token stop, double featherFraction,
                                                          const DataBounds& bounds);
    static float SampleLanczos3(std::span<const float> plane, int32_t width, int32_t height, double x, double y);
    static double Lanczos3(double t);

    // Panel flattening. `outside` stands for the outside gradient program (absent: not installed);
    // when it fails, the built-in fit runs instead, silently: the program's own status lines have
    // already told the user how far it got.
    static PlaneSet PreFlattenSourcePanel(const PlaneSet& planes, int32_t width, int32_t height,
                                          const MosaicOptions& options, const StatusCallback& status,
                                          std::stop_token stop, const OutsideGradientTool& outside = {});
    // The outside gradient program the stitching run uses; empty until the application installs one.
    static void InstallOutsideGradientTool(OutsideGradientTool tool);
    static OutsideGradientTool InstalledOutsideGradientTool();

    // Overlap equalisation.
    static void EqualizeOverlapBackgrounds(const WarpedList& panels, int32_t channel, int32_t width, int32_t height);
    static void EqualizeOverlapChromaAndSaturation(const WarpedList& panels);

    // Blending.
    static std::vector<float> ComposeChannel(const WarpedList& panels, int32_t channel, int32_t width,
                                             int32_t height, bool multiBand, std::stop_token stop = {});
    static std::vector<float> StarFreeBackgroundEnvelope(std::span<const float> plane, std::span<const float> weight,
                                                         int32_t width, int32_t height);
    static BackgroundGrid StarFreeBackgroundGrid(std::span<const float> plane, std::span<const float> weight,
                                                 int32_t width, int32_t height);

    // Trims and re-blending.
    static std::shared_ptr<WarpedPanel> ApplyPanelTrimIfNeeded(const std::shared_ptr<WarpedPanel>& panel);
    // The sky stretch of a full-resolution mosaic that its previews are shown through: the picture
    // editor's sky fit (engine/edit's MosaicPreviewSkyFit), which this library cannot call itself.
    using SkyStretchFitter =
        std::function<Stretch::Curve(const PlaneSet& planes, int32_t width, int32_t height, int32_t previewWidth)>;
    // SkyFits holds the fitter's curve of the mosaic planes (preview width targetWidth), and
    // nothing without a fitter or without planes of width × height.
    static BinnedMosaicPreviewCache BuildBinnedPreviewCache(const WarpedList& panels, int32_t width, int32_t height,
                                                            const PlaneSet& mosaicPlanes, int32_t targetWidth,
                                                            const SkyStretchFitter& fitSky = {});
    static PlaneSet ComposeBinnedPreviewPlanes(const BinnedMosaicPreviewCache& cache, bool multiBand);
    static PlaneSet RecomposeFromWarped(const WarpedList& panels, int32_t width, int32_t height, bool multiBand,
                                        bool flatten, std::stop_token stop = {});

    // The stitching run.
    static MosaicResult Stitch(const PanelList& panels, const MosaicOptions& options,
                               const ProgressCallback& progress = {}, const StatusCallback& status = {},
                               std::stop_token stop = {}, const MosaicLayout* layout = nullptr);
    static void NormalizeExposure(const WarpedList& panels, const StatusCallback& status);
    static void AlignGlobalColourPedestal(const WarpedList& panels, PlaneSet& planes, int32_t width, int32_t height);
};

}  // namespace halvora::engine::stacking
