#pragma once
// One layer of a picture in the editor (the sky, or the stars): linear float planes at full
// resolution (rows bottom first, as FITS stores them), a binned copy for previews (rows top
// first), the peak luminance and the sky fit's kept baseline. Geometric edits return new layers;
// only strokes and the pipeline's one-time neutralisation change pixels in place.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frames/Stretch.h"

namespace halvora::engine::edit {

using Plane = std::vector<float>;
using SharedPlane = std::shared_ptr<Plane>;
// One grey plane, or red, green and blue.
using LayerPlanes = std::vector<SharedPlane>;

// A rectangle in display pixels (X, Y the top-left pixel).
struct PixelRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const PixelRect&) const = default;
    std::string ToString() const;
};

// Planes made by a geometric operation, with their size.
struct SizedPlanes {
    LayerPlanes Planes;
    int32_t Width = 0;
    int32_t Height = 0;
};

// What the sky fit keeps between renders so that edits keep the stretch anchored.
struct SkyStretchBaseline {
    std::shared_ptr<const std::vector<float>> Sample;  // compared by identity
    double SkyMed = 0;
    double SkySig = 0;
    double ChannelScale = 0;
    // In place of a sample, in a baseline brought back from a saved project: what the stretch
    // reads of the sample (Stretch::Measure of it), so a reopened picture keeps its stretch.
    std::optional<Stretch::Statistics> SampleStatistics;

    bool operator==(const SkyStretchBaseline& other) const;
    std::string ToString() const;
};

class EditLayer {
public:
    // Keeps the planes without copying. Binning = max(1, ceil(width / previewWidth)); only the
    // width decides it. ArgumentError for other than one or three planes or a plane of the
    // wrong length.
    EditLayer(LayerPlanes planes, int32_t width, int32_t height, int32_t previewWidth, bool isStars);
    // A deep copy of every plane, then PreserveSkyFrom(other). Explicit: copies are large.
    explicit EditLayer(const EditLayer& other);
    EditLayer& operator=(const EditLayer&) = delete;

    const LayerPlanes& Planes() const { return planes_; }
    const LayerPlanes& BinnedPlanes() const { return binned_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BinnedWidth() const { return binnedWidth_; }
    int32_t BinnedHeight() const { return binnedHeight_; }
    int32_t Binning() const { return binning_; }
    double Peak() const { return peak_; }
    bool IsStars() const { return isStars_; }
    bool IsColour() const { return planes_.size() == 3; }
    // Unique for the life of the process: fit caches key on it, never on an address.
    uint64_t Id() const { return id_; }

    std::optional<SkyStretchBaseline> SkyBaseline() const;
    void SetSkyBaseline(std::optional<SkyStretchBaseline> baseline);

    // Set once the pipeline has neutralised this layer's planes; never cleared.
    bool SkyNeutralized() const { return skyNeutralized_.load(std::memory_order_acquire) != 0; }
    // Runs neutralize at most once per layer. Callers that arrive while it runs wait for it and
    // then see the finished planes; the flag is set only after the planes are changed. Returns
    // whether this call ran it. A failing neutralize leaves the flag clear.
    bool NeutralizeOnce(const std::function<void(EditLayer&)>& neutralize);

    // Takes over the other layer's neutralised flag (only setting it) and its baseline.
    void PreserveSkyFrom(const EditLayer& other);

    // A stars layer sharing these full planes, binned like a sky layer.
    std::shared_ptr<EditLayer> WithStarsBinning(int32_t binning, int32_t binnedWidth, int32_t binnedHeight) const;
    // Recomputes the preview pixels over the inclusive stored-coordinate rectangle.
    void Rebin(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);

    std::shared_ptr<EditLayer> Oriented(int code, int32_t previewWidth) const;
    std::shared_ptr<EditLayer> Rotated(int32_t previewWidth, double degrees) const;
    std::shared_ptr<EditLayer> Crop(int32_t width, int32_t height, int32_t previewWidth, double centreX,
                                    double centreY, double degrees) const;
    PixelRect FindAutoCropBounds() const;

    // Luminance at a flat stored index, single precision.
    static float Luminance(const LayerPlanes& planes, size_t index);
    // Largest finite luminance, never below 0.
    static double PeakOf(const LayerPlanes& planes, int32_t width, int32_t height);
    static double Lanczos3(double t);
    // Samples at column x and stored row y; dark ringing is suppressed, stars never go negative.
    static float SampleLanczos3(const Plane& plane, int32_t width, int32_t height, bool isStars, double x, double y);

    // 0 quarter turn counter-clockwise, 1 clockwise, 2 half turn, 3 mirror left to right, any
    // other flip top to bottom.
    static SizedPlanes OrientPlanes(const LayerPlanes& planes, int32_t width, int32_t height, int code);
    // Turned clockwise by degrees, grown to hold the whole picture; uncovered corners are black.
    static SizedPlanes RotatePlanes(const LayerPlanes& planes, int32_t width, int32_t height, bool isStars,
                                    double degrees);
    // A width × height box centred at (centreX, centreY) (edge coordinates, y from the top),
    // turned by degrees; upright boxes are row copies.
    static SizedPlanes CropPlanes(const LayerPlanes& planes, int32_t layerWidth, int32_t layerHeight, int32_t width,
                                  int32_t height, bool isStars, double centreX, double centreY, double degrees);
    // Row copy of the display rectangle, moved and grown to keep at least 16 × 16 inside.
    static SizedPlanes CropPlanes(const LayerPlanes& planes, int32_t layerWidth, int32_t layerHeight, int32_t left,
                                  int32_t top, int32_t width, int32_t height);
    // The rectangle inside the dark borders stacking leaves, display coordinates.
    static PixelRect FindAutoCropBounds(const LayerPlanes& planes, int32_t width, int32_t height);

    // With a peak given, PeakOf of the planes is taken in the same pass.
    static LayerPlanes Bin(const LayerPlanes& planes, int32_t width, int32_t height, int32_t binning,
                           int32_t binnedWidth, int32_t binnedHeight, bool isStars, double* peak = nullptr);
    // The largest finite luminance of stored rows [firstRow, endRow), at least 0.
    static float RowsPeak(const LayerPlanes& planes, int32_t width, int64_t firstRow, int64_t endRow);
    static float BinOne(const Plane& plane, int32_t width, int32_t height, int32_t binning, int32_t bx, int32_t by,
                        bool isStars);

private:
    struct SharedTag {};

public:
    // Used by WithStarsBinning; not for callers.
    EditLayer(SharedTag, const EditLayer& source, int32_t binning, int32_t binnedWidth, int32_t binnedHeight);

private:
    LayerPlanes planes_;
    LayerPlanes binned_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t binnedWidth_ = 0;
    int32_t binnedHeight_ = 0;
    int32_t binning_ = 1;
    double peak_ = 0;
    bool isStars_ = false;
    uint64_t id_ = 0;

    mutable std::mutex baselineMutex_;
    std::optional<SkyStretchBaseline> skyBaseline_;
    std::mutex neutralizeMutex_;
    std::atomic<int32_t> skyNeutralized_{0};
};

using LayerPtr = std::shared_ptr<EditLayer>;

}  // namespace halvora::engine::edit
