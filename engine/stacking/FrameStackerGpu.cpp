// The slot through which the GPU engine offers itself to the stacking run.
#include <mutex>

#include "engine/stacking/FrameStacker.h"

namespace halvora::engine::stacking {

namespace {

// Built on first use, so code that installs a hand-off during static initialisation still finds
// the mutex ready.
std::mutex& HandOffMutex() {
    static std::mutex m;
    return m;
}

FrameStacker::GpuHandOff& HandOff() {
    static FrameStacker::GpuHandOff handOff;
    return handOff;
}

}  // namespace

void FrameStacker::InstallGpuHandOff(GpuHandOff handOff) {
    std::lock_guard lock(HandOffMutex());
    HandOff() = std::move(handOff);
}

// Hands out a copy made under the lock, so the queries below run the callbacks with the mutex
// free, and an install made meanwhile cannot change the set they are using.
FrameStacker::GpuHandOff FrameStacker::InstalledGpuHandOff() {
    std::lock_guard lock(HandOffMutex());
    return HandOff();
}

bool FrameStacker::HasHardwareGpu() {
    const GpuHandOff h = InstalledGpuHandOff();
    // With nothing installed the callback is empty, and the answer is false.
    return h.HasHardwareGpu && h.HasHardwareGpu();
}

std::optional<std::string> FrameStacker::GpuDeviceName() {
    const GpuHandOff h = InstalledGpuHandOff();
    if (!h.DeviceName) return std::nullopt;
    return h.DeviceName();
}

bool FrameStacker::CanStackOnGpu(std::span<const std::filesystem::path> frames) {
    const GpuHandOff h = InstalledGpuHandOff();
    return h.CanStack && h.CanStack(frames);
}

}  // namespace halvora::engine::stacking
