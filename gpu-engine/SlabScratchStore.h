#pragma once
// Aligned frames between warping and integration, cut into horizontal row slabs: one storage unit
// per channel and slab holds that slab's rows of every frame, frame after frame, so integration
// reads one slab of all frames in one contiguous transfer. The tier (accelerator memory, host
// memory or temporary files) is chosen once at construction; the temporary folder of the file tier
// is removed when the store is destroyed, whether the run succeeded, failed or was cancelled.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gpu-engine/GpuBuffer.h"

namespace halvora::engine::gpu {

enum class SlabTier { Accelerator, Host, Files };

class SlabScratchStore {
public:
    static constexpr int64_t kDefaultHostBudget = 2147483648;  // 2 GiB
    static constexpr int64_t kMaxAcceleratorBudget = 8589934592;  // 8 GiB

    // `acceleratorBudget` replaces min(55 % of device memory, 8 GiB) when given (tests use it to
    // force a tier); a processor context never gets the accelerator tier.
    SlabScratchStore(int32_t frameCapacity, int32_t channels, int32_t width, int32_t height, int32_t requestedRows,
                     GpuDeviceContext* context, int64_t hostBudget = kDefaultHostBudget,
                     std::optional<int64_t> acceleratorBudget = std::nullopt,
                     std::filesystem::path scratchFolder = {});
    ~SlabScratchStore();
    SlabScratchStore(const SlabScratchStore&) = delete;
    SlabScratchStore& operator=(const SlabScratchStore&) = delete;

    int32_t NumSlabs() const { return slabCount_; }
    int32_t SlabHeight() const { return slabHeight_; }
    int32_t FrameCapacity() const { return capacity_; }
    int32_t ActiveFrames() const { return active_; }
    int32_t Channels() const { return channels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    SlabTier Tier() const { return tier_; }
    const std::filesystem::path& Folder() const { return folder_; }
    std::string StorageTierDescription() const;
    // Rows of slab s (the last may be shorter).
    int32_t SlabRows(int32_t slab) const;

    void SetActiveFrameCount(int32_t n);
    void WriteAlignedFramePlaneFromGpu(GpuStream& stream, int32_t slot, int32_t channel, const DeviceFloats& plane,
                                       std::vector<float>& hostScratch);
    void WriteAlignedFramePlane(int32_t slot, int32_t channel, std::span<const float> plane);
    // The first `length` floats of an accelerator-tier unit, without a copy.
    DeviceFloats GetVramSlabView(int32_t channel, int32_t slab, size_t length);
    // The first active-frames × P(s) floats of the unit.
    void ReadCoalescedSlab(int32_t channel, int32_t slab, float* destination, size_t destinationLength);
    void Dispose();

private:
    size_t Unit(int32_t channel, int32_t slab) const;
    size_t SlabPixels(int32_t slab) const { return size_t(SlabRows(slab)) * size_t(width_); }
    void CheckSlotChannel(int32_t slot, int32_t channel) const;

    int32_t capacity_ = 0, active_ = 0, channels_ = 0, width_ = 0, height_ = 0, slabHeight_ = 1, slabCount_ = 0;
    SlabTier tier_ = SlabTier::Host;
    std::filesystem::path folder_;
    std::vector<DeviceFloats> device_;
    std::vector<std::vector<float>> host_;
    std::vector<int> files_;
};

}  // namespace halvora::engine::gpu
