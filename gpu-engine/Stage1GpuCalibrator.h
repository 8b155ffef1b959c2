#pragma once
// Stage 1: a light frame's raw FITS data block becomes a calibrated float plane on the accelerator
// (BSCALE/BZERO, offset, scaled dark, flat reciprocal, pedestal in one fused pass), optionally
// cleaned of hot and cold pixels, and colour mosaics are demosaiced into red, green, blue and
// luminance planes. Two staging slots let the next frame be read while this one is calibrated.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu-engine/BayerKernelParams.h"
#include "gpu-engine/FitsFormat.h"
#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/GpuCalibrationMasters.h"

namespace halvora::engine::gpu {

class Stage1GpuCalibrator {
public:
    Stage1GpuCalibrator(GpuDeviceContext& context, const GpuCalibrationMasters& masters);

    // Masters of the same frame size for the frames that follow (per-frame master sets).
    void SetMasters(const GpuCalibrationMasters& masters);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Reads the frame's data block into staging slot (slot & 1); touches no accelerator state, so
    // it may run on a worker thread. A frame of another size is returned unread.
    FitsMetadata PreloadRawFitsPayload(const std::filesystem::path& path, int slot);

    void CalibratePreloadedSlotOnGpu(const FitsMetadata& metadata, int slot, DeviceFloats& output,
                                     GpuStream* stream = nullptr, std::optional<float> darkScaleOverride = {},
                                     bool clampNegative = false, DeviceFloats* cosmeticScratch = nullptr,
                                     float pedestal = 0.0f, float cosmeticK = 6.0f);

    float ComputeDarkScale(double frameExposure) const;

    // Replaces the masters' hot pixels and, with k > 0, isolated outliers of more than k sigma, sigma
    // taken from the eight neighbours and floored at 1.
    void LaunchCosmeticCorrection(GpuStream& stream, const DeviceFloats& input, DeviceFloats& output, int32_t stride,
                                  float k);
    void LaunchDebayer(GpuStream& stream, const DeviceFloats& mosaic, DeviceFloats& red, DeviceFloats& green,
                       DeviceFloats& blue, DeviceFloats& luminance, const BayerLayout& layout, int32_t mode);

    static BayerKernelParams MakeParams(int32_t width, int32_t height, const BayerLayout& layout);

private:
    int32_t ByteCount(const FitsMetadata& metadata) const;

    GpuDeviceContext& context_;
    const GpuCalibrationMasters* masters_;
    int32_t width_ = 0, height_ = 0, pixels_ = 0, pairs_ = 0;
    std::array<std::vector<uint8_t>, 2> staging_;
    std::array<DeviceBytes, 2> payload_;
    cl::Kernel fits16_, fits32_, cosmetic_, superPixel_, bilinear_, malvar_;
};

}  // namespace halvora::engine::gpu
