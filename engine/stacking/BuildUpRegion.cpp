/*
 * Stacks one rectangle again from the frame files and keeps a picture of it after each frame. Each
 * frame is opened, calibrated, brought to the common level by its sky and scale, resampled onto
 * the rectangle and added to running sums with its weight. The sums have the sky removed and their
 * rows run bottom-up; only the finished crops get the reference sky back and run top-down. Frames
 * are handled one after another, so crop i holds frames 0 to i.
 */
#include "engine/stacking/BuildUpRegion.h"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "frames/Debayer.h"
#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/Resampler.h"

namespace halvora::engine::stacking {

std::vector<std::vector<Half>> BuildUpRegion::Crops(std::span<const RegionFrame> frames,
                                                    const CalibrationMasters* masters,
                                                    std::optional<BayerLayout> layout, int32_t x, int32_t y,
                                                    int32_t cw, int32_t ch, int32_t stackHeight,
                                                    std::span<const double> skies,
                                                    const std::function<void(int32_t)>& progress,
                                                    std::stop_token cancel, bool fullResolution) {
    // y counts from the top but the resampler's rows from the bottom, so y + ch must not pass
    // stackHeight or the first row would be negative.
    if (cw <= 0 || ch <= 0 || x < 0 || y < 0 || stackHeight < y + ch)
        throw ArgumentError("The region does not lie inside the stack.");
    if (skies.empty()) throw ArgumentError("The region needs one sky level per plane.");
    const size_t n = size_t(cw) * size_t(ch);
    const size_t planeCount = skies.size();
    // One weight per pixel serves all planes, which works because a pixel is either added in every
    // plane or skipped in all of them.
    std::vector<float> weights(n, 0.0f);
    std::vector<std::vector<float>> sums(planeCount, std::vector<float>(n, 0.0f));
    std::vector<std::vector<Half>> crops;

    for (size_t i = 0; i < frames.size(); ++i) {
        // Checked once per frame, so a stop takes effect between frames and the crops made so far
        // are dropped with the exception.
        if (cancel.stop_requested()) throw CancelledError();
        const RegionFrame& frame = frames[i];
        auto opened = FrameStacker::Open(frame.Path, false);
        auto loaded = FrameStacker::Prepare(opened.Image, opened.Mosaic, masters, layout, nullptr, fullResolution);
        if (loaded.PlaneCount() != planeCount)
            throw InvalidOperationError("The frames are not all color or all mono.");
        const auto offsets = Debayer::PlaneOffsets(layout, fullResolution);
        const auto margins = FrameStacker::Undershoot(int32_t(planeCount), frame.Noise, frame.Scale);
        std::vector<std::vector<float>> region(planeCount, std::vector<float>(n));
        for (size_t p = 0; p < planeCount; ++p) {
            std::vector<float>& plane = loaded.Plane(p);
            const float sky = float(p < frame.Sky.size() ? frame.Sky[p] : 0.0), scale = float(frame.Scale);
            // Rounded up so that the tail gets its own chunk: 20000 samples make 3 chunks, the
            // last ending at 20000.
            const size_t samples = plane.size(), chunks = (samples + 8191) / 8192;
            tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
                const size_t end = std::min(samples, (c + 1) * 8192);
                for (size_t s = c * 8192; s < end; ++s) plane[s] = (plane[s] - sky) * scale;
            });
            const auto& offset = offsets[std::min(p, offsets.size() - 1)];
            const SimilarityTransform map = Resampler::SourceOf(frame.Transform, offset.first, offset.second);
            // The first row is counted from the bottom: with a stack of 4000 rows, y = 100 and ch
            // = 240 it is 3660.
            Resampler::ResampleRows(plane, loaded.Width, loaded.Height, map, region[p], stackHeight - y - ch, x, cw,
                                    ch, margins[std::min(p, margins.size() - 1)]);
        }
        FrameStacker::Buffers views(region.begin(), region.end());
        FrameStacker::ShareGaps(views, int64_t(n));
        const float w = float(frame.Weight);
        for (size_t v = 0; v < n; ++v) {
            // Only the first plane is tested, so gaps must already be shared among the planes. A
            // NaN that got into a sum would stay in all later crops.
            if (std::isnan(region[0][v])) continue;
            weights[v] += w;
            for (size_t p = 0; p < planeCount; ++p) sums[p][v] += region[p][v] * w;
        }
        std::vector<Half> crop(n * planeCount);
        for (size_t o = 0; o < planeCount; ++o) {
            const float sky = float(skies[o]);
            for (int32_t r = 0; r < ch; ++r)
                for (int32_t k = 0; k < cw; ++k) {
                    // Turns the rows over: crop row 0 reads the last row of the sums, ch - 1.
                    const size_t v = size_t(cw) * size_t(ch - r - 1) + size_t(k);
                    // A pixel that no frame has covered yet shows the plain reference sky.
                    const float value = weights[v] > 0 ? sums[o][v] / weights[v] + sky : sky;
                    // Half floats end at 65504, so storing a quarter leaves room for values up to
                    // 262016.
                    crop[o * n + size_t(r) * size_t(cw) + size_t(k)] = Half(value * 0.25f);
                }
        }
        crops.push_back(std::move(crop));
        opened.Image.Release();
        if (progress) progress(int32_t(i + 1));
    }
    return crops;
}

}  // namespace halvora::engine::stacking
