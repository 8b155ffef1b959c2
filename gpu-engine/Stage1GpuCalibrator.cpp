/*
 * Turns raw FITS frames into calibrated planes and demosaics them, on an OpenCL device or, for a
 * processor context, through the reference functions. A frame is read into one of two staging
 * slots, then uploaded and calibrated from that slot with the current masters, and may go through
 * a cosmetic pass by way of a scratch plane. Demosaicing is a separate call on planes the caller
 * supplies. The metadata returned by the preload must accompany the same slot into calibration,
 * because the slot does not record which frame it holds.
 */
#include "gpu-engine/Stage1GpuCalibrator.h"

#include <cmath>
#include <cstdlib>
#include <span>

#include "gpu-engine/GpuErrors.h"
#include "gpu-engine/GpuRecords.h"
#include "gpu-engine/KernelReference.h"
#include "engine/stacking/FrameStacker.h"

namespace halvora::engine::gpu {

// Only the address of the masters is kept, here and in SetMasters, so the caller must keep them
// alive while frames are calibrated.
Stage1GpuCalibrator::Stage1GpuCalibrator(GpuDeviceContext& context, const GpuCalibrationMasters& masters)
    : context_(context), masters_(&masters) {
    width_ = masters.Width;
    height_ = masters.Height;
    pixels_ = CheckedPixelCount(width_, height_);
    if (pixels_ % 2 != 0) throw ArgumentError("Total pixel count must be even for uint32/float2 vectorization.");
    // The 16-bit kernel is launched with one work item per two samples, hence the even pixel
    // count.
    pairs_ = pixels_ / 2;
    for (int s = 0; s < 2; ++s) {
        // Four bytes per pixel fit a BITPIX -32 frame exactly, and a 16-bit frame uses half. A
        // 6000x4000 frame takes 96,000,000 bytes per slot.
        staging_[s].assign(size_t(pixels_) * 4, 0);
        payload_[s] = DeviceBytes(context, size_t(pixels_) * 4);
    }
    if (!context.IsProcessor()) {
        fits16_ = context.Kernel("FusedFits16CalibrateVec2Kernel");
        fits32_ = context.Kernel("FusedFits32FloatCalibrateKernel");
        cosmetic_ = context.Kernel("CosmeticCorrection3x3SharedKernel");
        superPixel_ = context.Kernel("SuperPixelDebayerKernel");
        bilinear_ = context.Kernel("BilinearDebayerKernel");
        malvar_ = context.Kernel("MalvarHeCutlerDebayerKernel");
    }
}

// The masters are read when a frame is calibrated, not when it is preloaded, so switch them just
// before the calibration call of the frame they belong to.
void Stage1GpuCalibrator::SetMasters(const GpuCalibrationMasters& masters) {
    if (masters.Width != width_ || masters.Height != height_)
        throw ArgumentError("Masters of " + std::to_string(masters.Width) + "x" + std::to_string(masters.Height) +
                            " do not fit frames of " + std::to_string(width_) + "x" + std::to_string(height_) + ".");
    masters_ = &masters;
}

// Each sample takes |BITPIX| / 8 bytes. For a single-plane 6000x4000 frame, BITPIX 16 needs
// 48,000,000 bytes and fits the slot, while BITPIX -64 needs 192,000,000 against 96,000,000 and
// throws.
int32_t Stage1GpuCalibrator::ByteCount(const FitsMetadata& m) const {
    const int64_t total = m.TotalPixels();
    const int64_t bytesPerSample = std::llabs(int64_t(m.Bitpix)) / 8;
    const int64_t count = total < 0 ? -1 : total * bytesPerSample;  // total ≤ 2^62, |BITPIX|/8 < 2^29
    if (total < 0 || count > INT32_MAX || (bytesPerSample > 0 && total > INT64_MAX / bytesPerSample))
        throw OverflowError("The data block of " + m.Path + " exceeds the 32-bit byte count.");
    if (count > int64_t(staging_[0].size()))
        throw ArgumentOutOfRangeError("The data block of " + m.Path + " (" + std::to_string(count) +
                                      " bytes) does not fit the staging slot of " +
                                      std::to_string(staging_[0].size()) + " bytes.");
    return int32_t(count);
}

FitsMetadata Stage1GpuCalibrator::PreloadRawFitsPayload(const std::filesystem::path& path, int slot) {
    FitsMetadata meta = FitsFormat::ParseHeaderFast(path);
    // The slot keeps its earlier bytes in this case. CalibratePreloadedSlotOnGpu rejects the same
    // metadata by size, so they are not calibrated under this frame's header.
    if (meta.Width != width_ || meta.Height != height_) return meta;
    const int32_t count = ByteCount(meta);
    FitsFormat::ReadRawPayloadBytes(path, meta.DataOffset, staging_[size_t(slot & 1)], count);
    return meta;
}

float Stage1GpuCalibrator::ComputeDarkScale(double frameExposure) const {
    // Bias does not grow with exposure time, so the dark is scaled only when a bias master is in
    // use: a 120 s frame with a 60 s dark gives 2.0. An unknown, zero or negative exposure leaves
    // the scale at 1.
    if (masters_->BiasUsed && masters_->DarkExposure && *masters_->DarkExposure > 0 && frameExposure > 0)
        return float(frameExposure / *masters_->DarkExposure);
    return 1.0f;
}

void Stage1GpuCalibrator::CalibratePreloadedSlotOnGpu(const FitsMetadata& m, int slot, DeviceFloats& output,
                                                      GpuStream* stream, std::optional<float> darkScaleOverride,
                                                      bool clampNegative, DeviceFloats* cosmeticScratch,
                                                      float pedestal, float k) {
    if (m.Width != width_ || m.Height != height_)
        throw InvalidDataError("FITS frame " + m.Path + " is " + std::to_string(m.Width) + "x" +
                               std::to_string(m.Height) + ", expected " + std::to_string(width_) + "x" +
                               std::to_string(height_) + ".");
    ByteCount(m);
    if (output.Length() < size_t(pixels_) || (cosmeticScratch && cosmeticScratch->Length() < size_t(pixels_)))
        throw ArgumentError("The calibration output must hold " + std::to_string(pixels_) + " pixels.");
    GpuStream& s = stream ? *stream : context_.Stream(slot & 1);
    const float darkScale = darkScaleOverride ? *darkScaleOverride : ComputeDarkScale(m.Exposure);
    // Without a scratch plane the cosmetic pass is skipped, even when the masters list hot pixels.
    // With k at 0 it still runs if they do.
    const bool cosmetic = (k > 0 || masters_->HotPixelCount > 0) && cosmeticScratch != nullptr;
    // Calibrating into the scratch lets the cosmetic pass read unmodified neighbours while it
    // writes the output, so the two must be separate buffers.
    DeviceFloats& target = cosmetic ? *cosmeticScratch : output;
    if (m.Bitpix != 16 && m.Bitpix != -32)
        throw NotSupportedError("Unsupported BITPIX=" + std::to_string(m.Bitpix) + " for direct GPU ingestion.");
    const int which = slot & 1;
    const std::vector<uint8_t>& staged = staging_[size_t(which)];
    DeviceBytes& payload = payload_[size_t(which)];
    const size_t bytes = m.Bitpix == 16 ? size_t(pixels_) * 2 : size_t(pixels_) * 4;
    payload.Upload(s, staged.data(), bytes);  // blocking: the slot may be refilled at once
    s.Synchronize();
    if (context_.IsProcessor()) {
        const reference::CalibrationPlanes planes{{masters_->BiasBuffer.Host(), size_t(pixels_)},
                                                  {masters_->DarkBuffer.Host(), size_t(pixels_)},
                                                  {masters_->FlatReciprocalBuffer.Host(), size_t(pixels_)}};
        const reference::CalibrationScalars scalars{m.Bscale, m.Bzero, darkScale, pedestal, clampNegative};
        const std::span<const uint8_t> raw(payload.Host(), bytes);
        if (m.Bitpix == 16)
            reference::FusedFits16Calibrate(raw, planes, target.HostSpan(), pairs_, scalars);
        else
            reference::FusedFits32FloatCalibrate(raw, planes, target.HostSpan(), pixels_, scalars);
    } else {
        cl::Kernel& kernel = m.Bitpix == 16 ? fits16_ : fits32_;
        try {
            kernel.setArg(0, payload.Cl());
            kernel.setArg(1, masters_->BiasBuffer.Cl());
            kernel.setArg(2, masters_->DarkBuffer.Cl());
            kernel.setArg(3, masters_->FlatReciprocalBuffer.Cl());
            kernel.setArg(4, target.Cl());
            // Counts pairs for 16-bit data and pixels for float data, and must match the range
            // launched below: 24,000,000 pixels make 12,000,000 or 24,000,000 work items.
            kernel.setArg(5, cl_int(m.Bitpix == 16 ? pairs_ : pixels_));
            kernel.setArg(6, m.Bscale);
            kernel.setArg(7, m.Bzero);
            kernel.setArg(8, darkScale);
            kernel.setArg(9, pedestal);
            // Passed as an int because OpenCL kernels cannot take bool arguments.
            kernel.setArg(10, cl_int(clampNegative ? 1 : 0));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
        Launch(s, kernel, cl::NDRange(size_t(m.Bitpix == 16 ? pairs_ : pixels_)));
    }
    if (!cosmetic) return;
    // In a Bayer mosaic the nearest pixel of the same colour along a row or column is two away, so
    // stride 2 compares like with like. Other frames use their direct neighbours.
    LaunchCosmeticCorrection(s, *cosmeticScratch, output, m.IsMosaic() ? 2 : 1, k);
}

void Stage1GpuCalibrator::LaunchCosmeticCorrection(GpuStream& stream, const DeviceFloats& input, DeviceFloats& output,
                                                   int32_t stride, float k) {
    if (input.Length() < size_t(pixels_) || output.Length() < size_t(pixels_))
        throw ArgumentError("The cosmetic pass needs planes of " + std::to_string(pixels_) + " pixels.");
    if (stride != 1 && stride != 2) throw ArgumentError("The cosmetic stride must be 1 or 2.");
    if (context_.IsProcessor()) {
        reference::CosmeticCorrection3x3({input.Host(), size_t(pixels_)},
                                         {masters_->HotPixelMaskBuffer.Host(), size_t(pixels_)},
                                         {output.Host(), size_t(pixels_)}, width_, height_, stride, k);
        return;
    }
    try {
        cosmetic_.setArg(0, input.Cl());
        cosmetic_.setArg(1, masters_->HotPixelMaskBuffer.Cl());
        cosmetic_.setArg(2, output.Cl());
        cosmetic_.setArg(3, cl_int(width_));
        cosmetic_.setArg(4, cl_int(height_));
        cosmetic_.setArg(5, cl_int(stride));
        cosmetic_.setArg(6, k);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    // The range is rounded up to whole 16x16 work groups: a 1000x700 frame launches 1008x704
    // items. Columns 1000 to 1007 and rows 700 to 703 have no pixel behind them, and the kernel is
    // given the true width and height as arguments 3 and 4.
    Launch(stream, cosmetic_, cl::NDRange(RoundUp(size_t(width_), 16), RoundUp(size_t(height_), 16)),
           cl::NDRange(16, 16));
}

// The fields are filled by position, so this order must match the declaration of
// BayerKernelParams. The half width truncates: 6001 gives 3000.
BayerKernelParams Stage1GpuCalibrator::MakeParams(int32_t width, int32_t height, const BayerLayout& layout) {
    const auto [g1, g2] = layout.GreenPositions();
    return BayerKernelParams{width,          height,         width / 2,  layout.RedRow, layout.RedCol,
                             layout.BlueRow, layout.BlueCol, g1.first,   g1.second,     g2.first,
                             g2.second};
}

void Stage1GpuCalibrator::LaunchDebayer(GpuStream& stream, const DeviceFloats& mosaic, DeviceFloats& red,
                                        DeviceFloats& green, DeviceFloats& blue, DeviceFloats& luminance,
                                        const BayerLayout& layout, int32_t mode) {
    const BayerKernelParams p = MakeParams(width_, height_, layout);
    const GpuDebayerMode kind = DebayerModeOf(mode);
    // SuperPixel makes one output pixel per 2x2 cell, the other modes one per mosaic pixel, with
    // an odd last row or column left out. A 6001x4000 mosaic gives 3000x2000 = 6,000,000 pixels in
    // SuperPixel mode and 6000x4000 = 24,000,000 otherwise.
    const size_t outW = kind == GpuDebayerMode::SuperPixel ? size_t(width_ / 2) : size_t(2 * (width_ / 2));
    const size_t outH = kind == GpuDebayerMode::SuperPixel ? size_t(height_ / 2) : size_t(2 * (height_ / 2));
    const size_t outN = outW * outH;
    for (const DeviceFloats* plane : {&red, &green, &blue, &luminance})
        if (plane->Length() < outN)
            throw ArgumentError("Debayer planes must hold " + std::to_string(outN) + " pixels.");
    if (mosaic.Length() < size_t(pixels_)) throw ArgumentError("The mosaic must hold the whole frame.");
    if (context_.IsProcessor()) {
        const reference::DebayerPlanes out{red.HostSpan(), green.HostSpan(), blue.HostSpan(), luminance.HostSpan()};
        const std::span<const float> in(mosaic.Host(), size_t(pixels_));
        if (kind == GpuDebayerMode::SuperPixel)
            reference::SuperPixelDebayer(in, out, p);
        else if (kind == GpuDebayerMode::Bilinear)
            reference::BilinearDebayer(in, out, p);
        else
            reference::MalvarHeCutlerDebayer(in, out, p);
        return;
    }
    cl::Kernel& kernel = kind == GpuDebayerMode::SuperPixel ? superPixel_
                         : kind == GpuDebayerMode::Bilinear ? bilinear_
                                                                 : malvar_;
    try {
        kernel.setArg(0, mosaic.Cl());
        kernel.setArg(1, red.Cl());
        kernel.setArg(2, green.Cl());
        kernel.setArg(3, blue.Cl());
        kernel.setArg(4, luminance.Cl());
        const int32_t args[11] = {p.Width,   p.Height,    p.HalfWidth, p.RedRow,    p.RedCol,   p.BlueRow,
                                  p.BlueCol, p.Green1Row, p.Green1Col, p.Green2Row, p.Green2Col};
        // The parameters go in as separate ints at positions 5 to 15, so a change to the struct or
        // to the kernels' parameter lists has to be repeated in this array.
        for (int i = 0; i < 11; ++i) kernel.setArg(cl_uint(5 + i), cl_int(args[i]));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    // A mosaic one pixel wide or high has no complete 2x2 cell, so outN is 0. Returning here
    // avoids launching an empty range, which OpenCL implementations may reject.
    if (outN == 0) return;
    Launch(stream, kernel, cl::NDRange(outW, outH));
}

}  // namespace halvora::engine::gpu
