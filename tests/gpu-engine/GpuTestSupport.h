#pragma once
// Shared pieces of the GPU engine tests: one PoCL context and one processor context per test
// process (so every kernel is built once), random planes and ULP distances.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gpu-engine/GpuBuffer.h"
#include "gpu-engine/GpuDeviceContext.h"

namespace halvora::engine::gpu::testing {

// PoCL's processor device, forced in; null when this machine has no OpenCL driver at all.
inline GpuDeviceContext* Pocl() {
    static GpuDeviceContext* context = [] {
        auto* c = new GpuDeviceContext(GpuContextOptions{std::nullopt, true});
        return c->IsProcessor() ? nullptr : c;
    }();
    return context;
}

inline GpuDeviceContext& Processor() {
    static GpuDeviceContext* context = [] {
        // No OpenCL device may be chosen: the preferred kind is irrelevant when CPU devices are
        // excluded and no GPU exists, but a machine with a GPU must still give the processor here.
        auto* c = new GpuDeviceContext(GpuContextOptions{std::nullopt, false});
        return c;
    }();
    return *context;
}

#define REQUIRE_POCL()                                                              \
    if (::halvora::engine::gpu::testing::Pocl() == nullptr) GTEST_SKIP() << "no OpenCL driver"; \
    if (::halvora::engine::gpu::testing::Processor().IsHardwareGpu()) GTEST_SKIP() << "a hardware GPU is present"

inline int64_t UlpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    if (a == b) return 0;
    auto key = [](float f) {
        const int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - int64_t(i) : int64_t(i);
    };
    return std::llabs(key(a) - key(b));
}

// Largest ULP distance between two planes of the same length; also fails on length differences.
inline int64_t MaxUlp(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INT64_MAX;
    int64_t worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, UlpDistance(a[i], b[i]));
    return worst;
}

inline std::vector<float> RandomPlane(size_t n, uint32_t seed, float lo = 0.0f, float hi = 1000.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Sprinkles NaN, infinities and a saturated level into a plane at fixed strides.
inline void AddEdgeValues(std::vector<float>& v, float saturated = 65535.0f) {
    for (size_t i = 7; i < v.size(); i += 97) v[i] = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 13; i < v.size(); i += 211) v[i] = saturated;
    for (size_t i = 29; i < v.size(); i += 1009) v[i] = std::numeric_limits<float>::infinity();
}

inline DeviceFloats ToDevice(GpuDeviceContext& c, const std::vector<float>& v) {
    DeviceFloats d(c, v.size());
    d.Upload(c.Stream(0), v);
    return d;
}

inline std::vector<float> FromDevice(GpuDeviceContext& c, const DeviceFloats& d) {
    c.Stream(0).Synchronize();
    return d.Download(c.Stream(0));
}

}  // namespace halvora::engine::gpu::testing
