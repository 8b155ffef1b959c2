#pragma once
// The calibration masters of one GPU run in accelerator memory, prepared so that stage 1 calibrates
// every light in one fused pass: an offset plane, a dark plane (scaled by exposure), the reciprocal
// of the normalised flat, and a hot-pixel mask for the cosmetic pass.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu-engine/GpuBuffer.h"

namespace halvora::engine::gpu {

class GpuCalibrationMasters {
public:
    // Raw master planes (null when absent); the run's call with none gives neutral masters.
    GpuCalibrationMasters(GpuDeviceContext& context, int32_t width, int32_t height, const std::vector<float>* bias,
                          const std::vector<float>* dark, const std::vector<float>* flat, bool mosaic,
                          std::optional<double> darkExposure, bool darkContainsOffset,
                          const std::vector<std::string>* initialNotes, const std::vector<float>* darkFlat);
    GpuCalibrationMasters(GpuDeviceContext& context, int32_t width, int32_t height)
        : GpuCalibrationMasters(context, width, height, nullptr, nullptr, nullptr, false, std::nullopt, false, nullptr,
                                nullptr) {}

    // Uploads masters the processor side has already prepared (dark in ADU at the lights' exposure
    // with the offset inside, normalised flat, defect map).
    static GpuCalibrationMasters FromPreNormalized(GpuDeviceContext& context, int32_t width, int32_t height,
                                                   bool mosaic, const std::vector<float>* dark,
                                                   const std::vector<float>* flat,
                                                   const std::vector<uint8_t>* defects, bool biasUsed, bool hasDark,
                                                   const std::vector<std::string>* notes, bool darkFlatUsed);

    static std::vector<double> ComputeFlatNormalizations(const std::vector<float>& flat, int32_t width,
                                                         int32_t height, bool mosaic);
    static double CentralMedian(const std::vector<float>& plane, int32_t width, int32_t height, int32_t rowOffset,
                                int32_t columnOffset, int32_t step);
    static int32_t DetectHotPixelsInDark(const std::vector<float>& dark, int32_t width, int32_t height,
                                         std::vector<uint8_t>& mask, std::vector<std::string>& notes);

    std::vector<std::string> Notes;
    DeviceFloats BiasBuffer;
    DeviceFloats DarkBuffer;
    DeviceFloats FlatReciprocalBuffer;
    DeviceBytes HotPixelMaskBuffer;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t HotPixelCount = 0;
    bool IsMosaic = false;
    bool BiasUsed = false;
    bool HasDark = false;
    bool HasFlat = false;
    bool DarkFlatUsed = false;
    std::optional<double> DarkExposure;

private:
    GpuCalibrationMasters() = default;
    void Upload(GpuDeviceContext& context, const std::vector<float>& offset, const std::vector<float>& dark,
                const std::vector<float>& reciprocal, const std::vector<uint8_t>& mask);
};

// W × H as a pixel count, refusing negative sizes and the 32-bit overflow.
int32_t CheckedPixelCount(int32_t width, int32_t height);

}  // namespace halvora::engine::gpu
