#pragma once
// Snapshots of a stack while it builds up: a binned preview, a full-resolution close-up around the
// focus point, the noise so far and the frame's shift; during outlier rejection, a map of where
// samples were rejected. Values are stored as half floats of a quarter of the value so the whole
// 16-bit range fits; rows run top-down (row 0 is the stack's last stored row).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Half.h"
#include "frames/Stretch.h"

namespace halvora::engine::stacking {

// Build-up pictures are kept at half precision: many steps of a long stack stay in memory.
using Half = core::Half;

struct BuildUpStep {
    int32_t Added = 0;
    int32_t Total = 0;
    std::string FramePath;
    double Weight = 1;
    double Scale = 1;
    double Noise = 0;
    double SingleNoise = 0;
    double IdealNoise = 0;
    bool Final = false;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<Half> Preview;
    int32_t CropWidth = 0;
    int32_t CropHeight = 0;
    std::vector<Half> Crop;
    std::vector<Stretch::Curve> CropCurves;
    int32_t SensorWidth = 0;
    int32_t SensorHeight = 0;
    int32_t CropX = 0;
    int32_t CropY = 0;
    int32_t Channels = 1;
    std::vector<double> Gains;
    std::vector<double> Skies;
    double ShiftX = 0;
    double ShiftY = 0;
    double Rotation = 0;
    double Exposure = 0;
    int32_t Stars = -1;
    std::optional<std::vector<double>> ChannelNoise;
    bool operator==(const BuildUpStep&) const = default;
};

struct BuildUpRejection {
    int32_t Done = 0;
    int32_t Total = 0;
    std::string FramePath;
    int64_t Rejected = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bin = 1;
    std::vector<int32_t> Map;
    int32_t CropX = 0;
    int32_t CropY = 0;
    int32_t CropWidth = 0;
    int32_t CropHeight = 0;
    std::vector<uint8_t> CropMap;
    bool operator==(const BuildUpRejection&) const = default;
};

struct CropBox {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const CropBox&) const = default;
};

// Where one frame's samples were rejected: counts per binned cell and flags inside the crop box.
// Mark may be called from many workers at once.
class RejectionMarks {
public:
    RejectionMarks(int32_t width, int32_t height, int32_t bin, CropBox crop);
    void Mark(int64_t pixelIndex);

    int32_t MapWidth() const { return mapWidth_; }
    int32_t MapHeight() const { return mapHeight_; }
    int32_t Bin() const { return bin_; }
    const CropBox& Crop() const { return crop_; }
    std::vector<int32_t> MapCopy() const;
    std::vector<uint8_t> CropFlagsCopy() const;

private:
    int32_t width_, height_, bin_;
    int32_t mapWidth_, mapHeight_;
    CropBox crop_;
    std::unique_ptr<std::atomic<int32_t>[]> map_;
    std::unique_ptr<std::atomic<uint8_t>[]> flags_;
};

class BuildUpSnapshots {
public:
    struct PreviewPlanes {
        std::vector<Half> Values;
        int32_t Width = 0;
        int32_t Height = 0;
    };
    // Binning step of the preview: ceil(width / size), at least 1.
    static int32_t StepFor(int32_t width, int32_t previewSize);
    // The three preset curves of a run, made once on the reference.
    static std::vector<Stretch::Curve> ReferenceCurves(const std::vector<std::span<const float>>& planes, int32_t width,
                                                       int32_t height, int32_t sampleStep,
                                                       std::span<const double> gains, std::span<const double> skies);
    // weights and sums hold one span per plane (the weights may repeat one shared span).
    static PreviewPlanes Preview(const std::vector<std::span<const float>>& weights,
                                 const std::vector<std::span<const float>>& sums, int32_t width, int32_t height,
                                 std::span<const double> skies, int32_t step);
    static std::vector<Half> Crop(const std::vector<std::span<const float>>& weights,
                                  const std::vector<std::span<const float>>& sums, int32_t width, int32_t height,
                                  std::span<const double> skies, int32_t x, int32_t y, int32_t cropWidth,
                                  int32_t cropHeight);
    static CropBox CropRect(int32_t width, int32_t height, int32_t focusX, int32_t focusY);
    // Median robust sigma of the 64 × 64 windows of a 3 × 3 grid that fit; NaN when none fits.
    static double Noise(std::span<const float> weights, std::span<const float> sums, int32_t width, int32_t height,
                        double sky);
    // Stars detected on the preview's mean plane; −1 when the preview is empty or short.
    static int32_t CountStars(std::span<const Half> preview, int32_t previewWidth, int32_t previewHeight,
                              int32_t planes);
};

class BuildUpStretch {
public:
    static std::vector<uint8_t> RenderPreview(const BuildUpStep& step, int32_t preset);
    static std::vector<uint8_t> RenderCrop(const BuildUpStep& step, int32_t curveIndex);
    static std::vector<std::vector<float>> Unpack(std::span<const Half> values, size_t perPlane, int32_t planes);
    static std::vector<double> Ones(int32_t n) { return std::vector<double>(size_t(std::max(n, 0)), 1.0); }
};

}  // namespace halvora::engine::stacking
