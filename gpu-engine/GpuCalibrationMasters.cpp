/*
 * Prepares the calibration planes on the processor and uploads them as four equally long buffers:
 * offset, dark, flat reciprocal and hot-pixel mask. The constructor starts from raw masters: it
 * picks the offset, isolates the dark signal, flags hot pixels, then normalises and inverts the
 * flat. FromPreNormalized takes planes that are already prepared and only inverts the flat and
 * copies the defects. Both end in Upload, and absent masters become neutral planes (zeros, or ones
 * for the flat), so the buffers always hold a value for every pixel.
 */
#include "gpu-engine/GpuCalibrationMasters.h"

#include <algorithm>
#include <cmath>

#include "core/Invariant.h"
#include "gpu-engine/GpuErrors.h"

namespace halvora::engine::gpu {

int32_t CheckedPixelCount(int32_t width, int32_t height) {
    if (width < 0 || height < 0)
        throw ArgumentError("Frame size " + std::to_string(width) + "x" + std::to_string(height) + " is not valid.");
    // The product is formed in 64 bits so that the limit can be tested: 50000 x 50000 is
    // 2500000000, above the 32-bit maximum of 2147483647. A zero-sized frame passes and counts 0.
    const int64_t n = int64_t(width) * int64_t(height);
    if (n > INT32_MAX)
        throw OverflowError("Frame size " + std::to_string(width) + "x" + std::to_string(height) +
                            " exceeds the 32-bit pixel count.");
    return int32_t(n);
}

namespace {

std::string LengthMismatch(const char* what, size_t length, int32_t n) {
    return std::string("Master ") + what + " length (" + std::to_string(length) + ") does not match frame pixels (" +
           std::to_string(n) + ").";
}

}  // namespace

// Takes the median of a sparse grid over roughly the middle half of each axis, so dark corners do
// not weigh in. The base start 2 * (H / 8) is even, so r0 and c0 select the cell position, and an
// even step stays on it: H = 100, r0 = 1 and step 4 visit rows 25, 29 and so on below 75. NaN
// samples are skipped.
double GpuCalibrationMasters::CentralMedian(const std::vector<float>& plane, int32_t W, int32_t H, int32_t r0,
                                            int32_t c0, int32_t step) {
    if (step <= 0) throw ArgumentError("The sampling step must be at least 1.");
    std::vector<float> values;
    const int64_t yEnd = int64_t(3) * H / 4, xEnd = int64_t(3) * W / 4;
    for (int64_t y = r0 + 2 * (H / 8); y < yEnd; y += step)
        for (int64_t x = c0 + 2 * (W / 8); x < xEnd; x += step) {
            const size_t idx = size_t(x) + size_t(W) * size_t(y);
            if (idx >= plane.size()) continue;
            const float v = plane[idx];
            if (!std::isnan(v)) values.push_back(v);
        }
    // With no usable sample the result is 1, which leaves values unchanged when it serves as a
    // flat's divisor.
    if (values.empty()) return 1.0;
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

std::vector<double> GpuCalibrationMasters::ComputeFlatNormalizations(const std::vector<float>& flat, int32_t W,
                                                                     int32_t H, bool mosaic) {
    if (mosaic) {
        std::vector<double> norms(4);
        // The four norms are in raster order of the 2x2 cell, and the constructor's lookup relies
        // on that order. Separate norms keep the lamp's colour out of the flat, as each filter
        // position is divided by its own level.
        for (int i = 0; i < 4; ++i) norms[size_t(i)] = CentralMedian(flat, W, H, i / 2, i % 2, 4);
        return norms;
    }
    double sum = 0;
    int64_t count = 0;
    for (float v : flat)
        if (!std::isnan(v)) sum += v, ++count;
    return {count > 0 ? sum / double(count) : 1.0};
}

// Flags pixels far above the dark's central median, with the spread estimated from the median
// absolute deviation. The dark must hold W * H values, because the sampling loop indexes it
// without a bounds check. Existing mask entries are only ever set, not cleared.
int32_t GpuCalibrationMasters::DetectHotPixelsInDark(const std::vector<float>& dark, int32_t W, int32_t H,
                                                     std::vector<uint8_t>& mask, std::vector<std::string>& notes) {
    const float m = float(CentralMedian(dark, W, H, 0, 0, 4));
    std::vector<float> deviations;
    const int64_t yEnd = int64_t(3) * H / 4, xEnd = int64_t(3) * W / 4;
    for (int64_t y = H / 4; y < yEnd; y += 4)
        for (int64_t x = W / 4; x < xEnd; x += 4)
            deviations.push_back(std::fabs(dark[size_t(x) + size_t(W) * size_t(y)] - m));
    if (deviations.empty()) return 0;
    std::sort(deviations.begin(), deviations.end(), [](float a, float b) {
        // NaN deviations sort last so that they never become the median by accident of order.
        if (std::isnan(a)) return false;
        // The NaN tests also keep this a valid strict ordering, which std::sort requires; a plain
        // less-than would break it.
        if (std::isnan(b)) return true;
        return a < b;
    });
    const double mad = deviations[deviations.size() / 2];
    // The factor 1.4826 turns the deviation into a standard deviation for normal noise. The floor
    // of 0.5 keeps a nearly noiseless dark from flagging tiny differences: a deviation of 10 gives
    // a threshold of about 177.9, and a deviation of 0 gives 6.
    const double threshold = 12.0 * std::max(1.4826 * mad, 0.5);
    int32_t count = 0;
    const size_t n = std::min(dark.size(), mask.size());
    for (size_t k = 0; k < n; ++k)
        if (double(dark[k]) > double(m) + threshold) {
            mask[k] = 1;
            ++count;
        }
    if (count > 0)
        notes.push_back("dark: " + std::to_string(count) + " hot pixels (> " + core::FormatTrimmed(threshold, 1) +
                        " ADU above median) flagged for GPU cosmetic replacement");
    return count;
}

GpuCalibrationMasters::GpuCalibrationMasters(GpuDeviceContext& context, int32_t width, int32_t height,
                                             const std::vector<float>* bias, const std::vector<float>* dark,
                                             const std::vector<float>* flat, bool mosaic,
                                             std::optional<double> darkExposure, bool darkContainsOffset,
                                             const std::vector<std::string>* initialNotes,
                                             const std::vector<float>* darkFlat) {
    Width = width;
    Height = height;
    IsMosaic = mosaic;
    DarkExposure = darkExposure;
    const int32_t n = CheckedPixelCount(width, height);
    if (n % 2 != 0) throw ArgumentError("Total pixel count must be even for vectorized uint32/float2 calibration.");
    if (initialNotes) Notes = *initialNotes;
    BiasUsed = bias != nullptr || (dark == nullptr && darkFlat != nullptr);
    HasDark = dark != nullptr;
    HasFlat = flat != nullptr;
    DarkFlatUsed = darkFlat != nullptr;
    // Every plane the kernels read is read at all N pixels, so each must hold N values: the bias, or
    // the dark flat when it stands in for the offset. A dark flat beside a bias is read only with a
    // flat, and checked there.
    if (bias && bias->size() < size_t(n)) throw ArgumentError(LengthMismatch("bias", bias->size(), n));
    if (!bias && darkFlat && darkFlat->size() != size_t(n))
        throw ArgumentError(LengthMismatch("dark flat", darkFlat->size(), n));

    // A longer bias is cut to the frame's n values, whereas the other masters must match the size
    // exactly. A bias takes precedence over a dark flat as the offset.
    std::vector<float> offset = bias ? std::vector<float>(bias->begin(), bias->begin() + n)
                                     : darkFlat ? *darkFlat : std::vector<float>(size_t(n), 0.0f);
    std::vector<float> d(size_t(n), 0.0f);
    std::vector<uint8_t> mask(size_t(n), 0);
    if (dark) {
        if (dark->size() != size_t(n)) throw ArgumentError(LengthMismatch("dark", dark->size(), n));
        if (darkContainsOffset && (bias || darkFlat)) {
            // Only the thermal part grows with exposure, so the offset must be out before any
            // scaling: a dark of 1000 over an offset of 300 leaves 700 to scale, while the 300
            // stays in its own plane.
            for (size_t k = 0; k < size_t(n); ++k) d[k] = (*dark)[k] - offset[k];
            Notes.push_back(bias ? "dark: bias subtracted to isolate thermal signal for exposure scaling"
                                 : "dark: dark flat subtracted to isolate thermal signal for exposure scaling");
        } else {
            d = *dark;
        }
        // Detection reads the dark as supplied, not the difference in d, so the flagged set does
        // not depend on the offset.
        HotPixelCount = DetectHotPixelsInDark(*dark, width, height, mask, Notes);
    }
    std::vector<float> reciprocal(size_t(n), 1.0f);
    if (flat) {
        if (flat->size() != size_t(n)) throw ArgumentError(LengthMismatch("flat", flat->size(), n));
        std::vector<float> f = *flat;
        if (darkFlat) {
            if (darkFlat->size() != size_t(n)) throw ArgumentError(LengthMismatch("dark flat", darkFlat->size(), n));
            // The subtraction has to precede the norms, since a constant pedestal flattens the
            // ratios: with a pedestal of 100, a corner of 600 against a centre of 1100 is truly
            // 500 / 1000 = 0.5, not 0.545.
            for (size_t k = 0; k < size_t(n); ++k) f[k] -= (*darkFlat)[k];
            Notes.push_back("dark flat: subtracted from master flat before normalisation");
        }
        const std::vector<double> norms = ComputeFlatNormalizations(f, width, height, mosaic);
        int64_t clamped = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t k = size_t(x) + size_t(width) * size_t(y);
                // The index follows the raster order of the norms: row 3, column 2 gives 2 * 1 + 0
                // = 2, the cell's lower left position.
                const double norm = mosaic ? norms[size_t(2 * (y % 2) + (x % 2))] : norms[0];
                const float g = f[k];
                if (double(g) <= 1e-5 || norm <= 1e-5) {
                    reciprocal[k] = 0.0f;  // calibrates to the pedestal
                    continue;
                }
                float q = float(double(g) / norm);
                // The floor limits the gain to 4: a flat value of 200 against a norm of 1000 gives
                // 0.2, which is raised to 0.25, so the reciprocal is 4 instead of 5.
                if (q < 0.25f) {
                    q = 0.25f;
                    ++clamped;
                }
                reciprocal[k] = 1.0f / q;  // NaN flat values stay NaN and are not counted
            }
        if (mosaic) {
            std::string joined;
            for (size_t i = 0; i < norms.size(); ++i)
                joined += (i ? ", " : "") + core::FormatTrimmed(norms[i], 4);
            Notes.push_back("flat: reciprocal precomputed per CFA position (norms: " + joined + ")");
        } else {
            Notes.push_back("flat: reciprocal precomputed (norm: " + core::FormatTrimmed(norms[0], 4) + ")");
        }
        if (clamped > 0)
            Notes.push_back("flat: " + std::to_string(clamped) + " vignetted pixels below " +
                            core::FormatTrimmed(0.25, 2) + " clamped");
    }
    Upload(context, offset, d, reciprocal, mask);
}

// Host arrays are copied with blocking uploads, so the caller's temporary vectors may be destroyed
// as soon as this returns.
void GpuCalibrationMasters::Upload(GpuDeviceContext& context, const std::vector<float>& offset,
                                   const std::vector<float>& dark, const std::vector<float>& reciprocal,
                                   const std::vector<uint8_t>& mask) {
    GpuStream& stream = context.Stream(0);
    BiasBuffer = DeviceFloats(context, offset.size());
    BiasBuffer.Upload(stream, offset);
    DarkBuffer = DeviceFloats(context, dark.size());
    DarkBuffer.Upload(stream, dark);
    FlatReciprocalBuffer = DeviceFloats(context, reciprocal.size());
    FlatReciprocalBuffer.Upload(stream, reciprocal);
    HotPixelMaskBuffer = DeviceBytes(context, mask.size());
    HotPixelMaskBuffer.Upload(stream, mask);
}

// Expects a flat already divided by its norm, so no norm is computed and no lower limit is applied
// to it. A dark, flat or defect map that is null or not exactly n long is replaced by its neutral
// plane. The usage flags come from the caller, apart from the flat's, which follows its pointer.
GpuCalibrationMasters GpuCalibrationMasters::FromPreNormalized(GpuDeviceContext& context, int32_t width,
                                                               int32_t height, bool mosaic,
                                                               const std::vector<float>* dark,
                                                               const std::vector<float>* flat,
                                                               const std::vector<uint8_t>* defects, bool biasUsed,
                                                               bool hasDark, const std::vector<std::string>* notes,
                                                               bool darkFlatUsed) {
    const int32_t n = CheckedPixelCount(width, height);
    GpuCalibrationMasters m;
    m.Width = width;
    m.Height = height;
    m.IsMosaic = mosaic;
    m.BiasUsed = biasUsed;
    m.HasDark = hasDark;
    m.HasFlat = flat != nullptr;
    m.DarkFlatUsed = darkFlatUsed;
    if (notes) m.Notes = *notes;
    const std::vector<float> offset(size_t(n), 0.0f);  // the prepared dark already holds the offset
    const std::vector<float> d = dark && dark->size() == size_t(n) ? *dark : std::vector<float>(size_t(n), 0.0f);
    std::vector<float> reciprocal(size_t(n), 1.0f);
    if (flat && flat->size() == size_t(n))
        for (size_t k = 0; k < size_t(n); ++k) {
            const float v = (*flat)[k];
            // A normalised flat value of 0.8 becomes a gain of 1.25.
            reciprocal[k] = double(v) > 1e-5 ? 1.0f / v : 1.0f;  // NaN and tiny values leave the pixel unflattened
        }
    std::vector<uint8_t> mask(size_t(n), 0);
    if (defects && defects->size() == size_t(n))
        for (size_t k = 0; k < size_t(n); ++k)
            if ((*defects)[k]) {
                mask[k] = 1;
                ++m.HotPixelCount;
            }
    m.Upload(context, offset, d, reciprocal, mask);
    return m;
}

}  // namespace halvora::engine::gpu
