/*
 * Walks the store channel by channel and slab by slab, combining the active frames' values into
 * the matching rows of the result planes. On a processor context a slab is read into host memory
 * and integrated there. Otherwise it is either viewed in place on the accelerator or staged
 * through host memory and uploaded, and the kernel's output is downloaded afterwards. The weights
 * are set up once, while the rejection counts build up over the whole run.
 */
#include "gpu-engine/Stage5SlabIntegrator.h"

#include <algorithm>

#include "gpu-engine/GpuErrors.h"
#include "gpu-engine/KernelReference.h"

namespace halvora::engine::gpu {

Stage5SlabIntegrator::Stage5SlabIntegrator(GpuDeviceContext& context) : context_(context) {
    if (!context.IsProcessor()) kernel_ = context.Kernel("IntegrateSlabProductionKernel");
}

SlabIntegration Stage5SlabIntegrator::IntegrateAllSlabs(GpuStream& stream, SlabScratchStore& store,
                                                        std::span<const float> frameWeights,
                                                        std::span<const double> planeSky, int32_t iterations,
                                                        double referenceNoise, float kappaLow, float kappaHigh,
                                                        int32_t rejectionMode) {
    const int32_t F = store.ActiveFrames(), C = store.Channels(), W = store.Width(), H = store.Height();
    const int32_t R = store.SlabHeight(), S = store.NumSlabs();
    // Pixel counts below are held in int32_t, so the whole frame has to fit: 40000 × 40000 is 1.6
    // billion and passes, 50000 × 50000 is 2.5 billion and throws.
    if (int64_t(W) * int64_t(H) > INT32_MAX)
        throw OverflowError("Frame size " + std::to_string(W) + "x" + std::to_string(H) +
                            " exceeds the 32-bit pixel count.");
    // Surplus weights are accepted; only the first F are used.
    if (frameWeights.size() < size_t(F))
        throw ArgumentError("There are " + std::to_string(frameWeights.size()) + " frame weights for " +
                            std::to_string(F) + " frames.");
    const size_t plane = size_t(W) * size_t(H), slabMax = size_t(R) * size_t(W);
    SlabIntegration result;
    result.Planes.assign(size_t(C), std::vector<float>(plane));
    result.Coverage.assign(plane, 0);
    result.RejectedCounts.assign(size_t(F), 0);

    const bool resident = store.Tier() == SlabTier::Accelerator;
    const bool processor = context_.IsProcessor();
    std::vector<float> staging;
    // Sized for a full-height slab of all frames and reused for each slab; a shorter one fills
    // only the front.
    if (!resident) staging.resize(size_t(F) * slabMax);
    DeviceFloats slabBuffer, weights(context_, size_t(F)), output(context_, slabMax);
    DeviceBytes coverage(context_, slabMax);
    DeviceInts rejected(context_, size_t(F));
    if (!resident && !processor) slabBuffer = DeviceFloats(context_, size_t(F) * slabMax);
    weights.Upload(stream, frameWeights.data(), size_t(F));
    stream.Synchronize();
    // Cleared once and not per slab, because the counts add up over all channels and slabs and are
    // read back only at the end.
    rejected.Zero(stream);

    reference::IntegrationArgs args;
    args.Frames = F;
    args.KappaLow = kappaLow;
    args.KappaHigh = kappaHigh;
    args.SigmaFloor = SigmaFloor(referenceNoise);
    args.Iterations = iterations;
    args.Mode = KernelMode(rejectionMode);
    for (int32_t c = 0; c < C; ++c) {
        // A channel without a sky entry gets offset 0, so planeSky may be shorter than the channel
        // count.
        args.Offset = size_t(c) < planeSky.size() ? float(planeSky[size_t(c)]) : 0.0f;
        for (int32_t s = 0; s < S; ++s) {
            const int32_t rows = store.SlabRows(s);
            const int32_t P = rows * W;
            const size_t n = size_t(F) * size_t(P);
            // The start is reckoned with the full slab height R, not this slab's own rows, so a
            // shorter slab still lands in the right place. With R = 256 and W = 1000, slab 2
            // starts at pixel 512000.
            const size_t at = size_t(s) * size_t(R) * size_t(W);
            args.Pixels = P;
            if (processor) {
                store.ReadCoalescedSlab(c, s, staging.data(), staging.size());
                std::vector<uint8_t> cov(static_cast<size_t>(P));
                reference::IntegrateSlab({staging.data(), n}, frameWeights.first(size_t(F)),
                                         {result.Planes[size_t(c)].data() + at, size_t(P)}, cov,
                                         result.RejectedCounts, args);
                if (c == 0) std::copy(cov.begin(), cov.end(), result.Coverage.begin() + std::ptrdiff_t(at));
                continue;
            }
            const DeviceFloats* values = nullptr;
            // Declared outside the branch so that the pointer in values stays valid until the
            // launch and downloads are issued.
            DeviceFloats view;
            if (resident) {
                view = store.GetVramSlabView(c, s, n);
                values = &view;
            } else {
                store.ReadCoalescedSlab(c, s, staging.data(), staging.size());
                slabBuffer.Upload(stream, staging.data(), n);
                // The next slab overwrites staging, so the upload has to be finished before the
                // loop moves on.
                stream.Synchronize();
                values = &slabBuffer;
            }
            // An empty slab has no work items to launch and nothing to download.
            if (P == 0) continue;
            try {
                kernel_.setArg(0, values->Cl());
                kernel_.setArg(1, weights.Cl());
                kernel_.setArg(2, output.Cl());
                kernel_.setArg(3, coverage.Cl());
                kernel_.setArg(4, rejected.Cl());
                kernel_.setArg(5, cl_int(F));
                kernel_.setArg(6, cl_int(P));
                kernel_.setArg(7, args.KappaLow);
                kernel_.setArg(8, args.KappaHigh);
                kernel_.setArg(9, args.Offset);
                kernel_.setArg(10, args.SigmaFloor);
                kernel_.setArg(11, cl_int(args.Iterations));
                kernel_.setArg(12, cl_int(args.Mode));
            } catch (const cl::Error& e) {
                ThrowRuntime(e);
            }
            Launch(stream, kernel_, cl::NDRange(size_t(P)));
            // The next slab writes to the same output and coverage buffers, so this slab's P
            // values are copied to their place in the result before the following launch.
            output.Download(stream, result.Planes[size_t(c)].data() + at, size_t(P));
            if (c == 0) coverage.Download(stream, result.Coverage.data() + at, size_t(P));
        }
    }
    // The processor path has already added its counts to the result; copying the device buffer
    // there would replace them with zeros.
    if (!processor) {
        stream.Synchronize();
        std::vector<int32_t> counts(static_cast<size_t>(F));
        rejected.Download(stream, counts.data(), counts.size());
        // Going through uint32_t keeps a count above 2147483647 from turning negative: a stored -2
        // is read as 4294967294.
        for (size_t k = 0; k < counts.size(); ++k) result.RejectedCounts[k] = int64_t(uint32_t(counts[k]));
    }
    return result;
}

}  // namespace halvora::engine::gpu
