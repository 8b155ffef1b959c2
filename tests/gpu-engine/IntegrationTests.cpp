// Slab scratch store tiers and stage 5 integration.
#include <gtest/gtest.h>

#include <filesystem>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuErrors.h"
#include "gpu-engine/KernelReference.h"
#include "gpu-engine/Stage5SlabIntegrator.h"

namespace halvora::engine::gpu {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Integrates one pixel's values through the C++ twin.
float Pixel(const std::vector<float>& values, const std::vector<float>& weights, int mode, int64_t* rejected = nullptr,
            uint8_t* coverage = nullptr, float offset = 0.0f) {
    reference::IntegrationArgs a;
    a.Frames = int32_t(values.size());
    a.Pixels = 1;
    a.Mode = mode;
    a.Offset = offset;
    a.SigmaFloor = 0.5f;
    float out = 0;
    uint8_t cov = 0;
    std::vector<int64_t> rej(values.size(), 0);
    reference::IntegrateSlab(values, weights, {&out, 1}, {&cov, 1}, rej, a);
    if (rejected)
        for (size_t k = 0; k < rej.size(); ++k) rejected[k] = rej[k];
    if (coverage) *coverage = cov;
    return out;
}

TEST(Stage5, PixelTable) {
    const std::vector<float> equal1(4, 1.0f);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        uint8_t cov = 9;
        // All NaN: NaN and coverage 0, the offset not added.
        EXPECT_TRUE(std::isnan(Pixel({kNaN, kNaN, kNaN, kNaN}, equal1, mode, nullptr, &cov, 100.0f)));
        EXPECT_EQ(cov, 0);
        // Three values: the plain weighted mean plus the offset, no rejection.
        int64_t rej[4] = {9, 9, 9, 9};
        EXPECT_FLOAT_EQ(Pixel({10, 20, 1000, kNaN}, {1, 1, 2, 1}, mode, rej, &cov, 5.0f),
                        (10 + 20 + 2000) / 4.0f + 5.0f);
        EXPECT_EQ(cov, 3);
        for (int64_t r : rej) EXPECT_EQ(r, 0);
        // All weights 0: the unweighted mean (winsorized centre for mode 1).
        EXPECT_FLOAT_EQ(Pixel({2, 4, 6, 8, 10}, {0, 0, 0, 0, 0}, mode), 6.0f);
        // All equal: that value, nothing rejected.
        int64_t none[6] = {};
        EXPECT_FLOAT_EQ(Pixel(std::vector<float>(6, 42.0f), std::vector<float>(6, 1.0f), mode, none), 42.0f);
        for (int64_t r : none) EXPECT_EQ(r, 0);
    }
    // A planted outlier among ten values: rejected by both clipping modes, kept without rejection.
    std::vector<float> values = {100, 101, 99, 100.5f, 99.5f, 100, 101, 99, 100, 5000};
    const std::vector<float> w(values.size(), 1.0f);
    for (int mode : {1, 2}) {
        int64_t rej[10] = {};
        const float v = Pixel(values, w, mode, rej);
        EXPECT_NEAR(v, 100.0f, 0.2f) << mode;
        EXPECT_EQ(rej[9], 1) << mode;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(rej[k], 0) << mode << " " << k;
    }
    EXPECT_NEAR(Pixel(values, w, 0), (900.0f + 5000.0f) / 10.0f, 0.01f);
}

TEST(Stage5, CountDoesNotSaturateAt255) {
    // 300 frames: coverage saturates at 255, but the statistics use all 300 values. A value that
    // only the 300th frame differs in moves the mean by exactly 1/300.
    std::vector<float> values(300, 0.0f);
    values[299] = 300.0f;
    uint8_t cov = 0;
    const float mean = Pixel(values, std::vector<float>(300, 1.0f), 0, nullptr, &cov);
    EXPECT_EQ(cov, 255);
    EXPECT_FLOAT_EQ(mean, 1.0f);
    // Leave-one-out with 300 frames: the band uses N − 1 = 299 and N − 2 = 298; every plain value
    // within noise is accepted and the outlier refused.
    std::vector<float> noisy(300);
    std::mt19937 rng(3);
    std::normal_distribution<float> g(500, 5);
    for (float& v : noisy) v = g(rng);
    noisy[17] = 900;
    std::vector<int64_t> rej(300);
    Pixel(noisy, std::vector<float>(300, 1.0f), 2, rej.data());
    EXPECT_EQ(rej[17], 1);
    int64_t total = 0;
    for (int64_t r : rej) total += r;
    EXPECT_LE(total, 3);
}

// A store filled with `frames` planes of a known field, integrated on `context`.
SlabIntegration Integrate(GpuDeviceContext& context, int32_t frames, int32_t channels, int32_t w, int32_t h,
                          int32_t rows, int64_t hostBudget, std::optional<int64_t> deviceBudget, SlabTier expected,
                          int mode, std::filesystem::path* folder = nullptr) {
    SlabScratchStore store(frames + 1, channels, w, h, rows, &context, hostBudget, deviceBudget);
    EXPECT_EQ(store.Tier(), expected);
    if (folder) *folder = store.Folder();
    GpuStream& stream = context.Stream(0);
    std::vector<float> scratch;
    std::vector<float> weights;
    for (int32_t f = 0; f < frames; ++f) {
        weights.push_back(0.5f + 0.1f * float(f));
        for (int32_t c = 0; c < channels; ++c) {
            std::vector<float> plane = testing::RandomPlane(size_t(w) * size_t(h), uint32_t(f * 7 + c), 90, 110);
            for (size_t i = size_t(f); i < plane.size(); i += 53) plane[i] = kNaN;
            if (f == 2) plane[5] = 9000;  // an outlier
            DeviceFloats d = testing::ToDevice(context, plane);
            store.WriteAlignedFramePlaneFromGpu(stream, f, c, d, scratch);
        }
    }
    stream.Synchronize();
    store.SetActiveFrameCount(frames);
    Stage5SlabIntegrator stage(context);
    const std::vector<double> sky = {10.0, 20.0};  // a third channel gets 0
    return stage.IntegrateAllSlabs(stream, store, weights, sky, 3, 8.0, 2.5f, 2.0f, mode);
}

void ExpectIdentical(const SlabIntegration& a, const SlabIntegration& b) {
    ASSERT_EQ(a.Planes.size(), b.Planes.size());
    for (size_t c = 0; c < a.Planes.size(); ++c) EXPECT_EQ(testing::MaxUlp(a.Planes[c], b.Planes[c]), 0) << c;
    EXPECT_EQ(a.Coverage, b.Coverage);
    EXPECT_EQ(a.RejectedCounts, b.RejectedCounts);
}

TEST(Stage5, ThreeTiersGiveBitIdenticalIntegrations) {
    REQUIRE_POCL();
    GpuDeviceContext& pocl = *testing::Pocl();
    const int32_t frames = 7, channels = 3, w = 37, h = 29, rows = 8;
    for (int mode : {0, 1, 5}) {
        SCOPED_TRACE(mode);
        std::filesystem::path folder;
        const SlabIntegration device =
            Integrate(pocl, frames, channels, w, h, rows, 0, INT64_MAX, SlabTier::Accelerator, mode);
        const SlabIntegration host = Integrate(pocl, frames, channels, w, h, rows, INT64_MAX, 0, SlabTier::Host, mode);
        const SlabIntegration files = Integrate(pocl, frames, channels, w, h, rows, 0, 0, SlabTier::Files, mode, &folder);
        const SlabIntegration reference =
            Integrate(testing::Processor(), frames, channels, w, h, rows, 0, std::nullopt, SlabTier::Files, mode);
        ExpectIdentical(device, host);
        ExpectIdentical(device, files);
        // The C++ twin agrees within 2 ULP and exactly in counts.
        for (size_t c = 0; c < reference.Planes.size(); ++c)
            EXPECT_LE(testing::MaxUlp(device.Planes[c], reference.Planes[c]), 2);
        EXPECT_EQ(device.Coverage, reference.Coverage);
        EXPECT_EQ(device.RejectedCounts, reference.RejectedCounts);
        EXPECT_FALSE(folder.empty());
        EXPECT_FALSE(std::filesystem::exists(folder));
        if (mode == 5) {
            for (int64_t r : device.RejectedCounts) EXPECT_EQ(r, 0);
        } else if (mode == 0) {
            EXPECT_GE(device.RejectedCounts[2], 3);  // the planted outlier, once per channel
        }
    }
}

TEST(SlabStore, GeometryAndTierChoice) {
    GpuDeviceContext& cpu = testing::Processor();
    struct Case {
        int32_t height, requested, slabs, lastRows;
    } cases[] = {{1000, 300, 4, 100}, {1000, 0, 1000, 1}, {1000, -5, 1000, 1}, {1000, 5000, 1, 1000}, {7, 7, 1, 7}};
    for (const Case& c : cases) {
        SlabScratchStore store(2, 1, 4, c.height, c.requested, &cpu);
        EXPECT_EQ(store.NumSlabs(), c.slabs);
        EXPECT_EQ(store.SlabRows(store.NumSlabs() - 1), c.lastRows);
        EXPECT_EQ(store.Tier(), SlabTier::Host);  // the processor never gets the accelerator tier
        EXPECT_EQ(store.StorageTierDescription(), "Host RAM slabs");
    }
    // Total exactly the host budget: host; one byte more: files.
    const int64_t total = int64_t(3) * 2 * 8 * 10 * 4;
    EXPECT_EQ(SlabScratchStore(3, 2, 8, 10, 4, &cpu, total).Tier(), SlabTier::Host);
    SlabScratchStore files(3, 2, 8, 10, 4, &cpu, total - 1);
    EXPECT_EQ(files.Tier(), SlabTier::Files);
    EXPECT_EQ(files.StorageTierDescription(), "NVMe scratch slabs");
    const std::string name = files.Folder().filename().string();
    EXPECT_EQ(name.rfind("Corvath-slabs-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("Corvath-slabs-").size() + 12);
    EXPECT_TRUE(std::filesystem::exists(files.Folder() / "c1_slab2.bin"));
    EXPECT_THROW(SlabScratchStore(1, 1, 4, 0, 1, &cpu), ArgumentError);
    if (GpuDeviceContext* pocl = testing::Pocl()) {
        EXPECT_EQ(SlabScratchStore(3, 2, 8, 10, 4, pocl, 0, total).Tier(), SlabTier::Accelerator);
        EXPECT_EQ(SlabScratchStore(3, 2, 8, 10, 4, pocl, INT64_MAX, total - 1).Tier(), SlabTier::Host);
        EXPECT_EQ(SlabScratchStore(3, 2, 8, 10, 4, pocl, 0, total).StorageTierDescription(),
                  "GPU VRAM resident (zero PCIe copy)");
    }
}

TEST(SlabStore, AcceleratorViewsAndTheFileTiersReadLimit) {
    // A view of an accelerator-tier unit holds the first `length` floats of that unit, without a
    // copy; no longer than the unit, and only on that tier.
    if (GpuDeviceContext* pocl = testing::Pocl()) {
        SlabScratchStore store(3, 1, 4, 6, 3, pocl, 0, INT64_MAX);
        ASSERT_EQ(store.Tier(), SlabTier::Accelerator);
        GpuStream& stream = pocl->Stream(0);
        std::vector<float> plane(24), scratch;
        for (int f = 0; f < 2; ++f) {
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(f * 100 + int(i));
            const DeviceFloats device = testing::ToDevice(*pocl, plane);
            store.WriteAlignedFramePlaneFromGpu(stream, f, 0, device, scratch);
        }
        stream.Synchronize();
        DeviceFloats view = store.GetVramSlabView(0, 1, 15);
        EXPECT_EQ(view.Length(), 15u);
        // Slab 1 is rows 3..5 (12 values a frame): frame 0's, then the first 3 of frame 1's.
        EXPECT_EQ(view.Download(stream), (std::vector<float>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 112, 113, 114}));
        EXPECT_EQ(store.GetVramSlabView(0, 0, 36).Length(), 36u);
        EXPECT_THROW(store.GetVramSlabView(0, 0, 37), ArgumentError);
    }
    SlabScratchStore host(3, 1, 4, 6, 3, &testing::Processor());
    EXPECT_THROW(host.GetVramSlabView(0, 0, 1), NotSupportedError);

    // A coalesced read from a slab file is one read of a 32-bit byte count: 511 frames of a
    // 1024 x 1024 slab are 2,143,289,344 bytes and fit (here the destination is too short);
    // 512 frames are 2^31 bytes and overflow, whatever the destination.
    SlabScratchStore files(512, 1, 1024, 1024, 1024, &testing::Processor(), 0);
    ASSERT_EQ(files.Tier(), SlabTier::Files);
    std::vector<float> small(16);
    files.SetActiveFrameCount(511);
    EXPECT_THROW(files.ReadCoalescedSlab(0, 0, small.data(), small.size()), ArgumentError);
    files.SetActiveFrameCount(512);
    EXPECT_THROW(files.ReadCoalescedSlab(0, 0, small.data(), small.size()), OverflowError);
}

TEST(SlabStore, ActiveFramesShortFilesAndCleanUp) {
    GpuDeviceContext& cpu = testing::Processor();
    std::filesystem::path folder;
    {
        SlabScratchStore store(4, 1, 3, 5, 2, &cpu, 0);
        folder = store.Folder();
        ASSERT_EQ(store.Tier(), SlabTier::Files);
        std::vector<float> plane(15);
        for (int f = 0; f < 2; ++f) {
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(f * 100 + int(i));
            store.WriteAlignedFramePlane(f, 0, plane);
        }
        EXPECT_THROW(store.SetActiveFrameCount(5), ArgumentOutOfRangeError);
        EXPECT_THROW(store.WriteAlignedFramePlane(0, 0, std::vector<float>(14)), ArgumentOutOfRangeError);
        EXPECT_THROW(store.WriteAlignedFramePlane(4, 0, plane), ArgumentOutOfRangeError);
        store.SetActiveFrameCount(2);
        // Slab 1 covers rows 2..3: frame 0 then frame 1.
        std::vector<float> slab(6 * 2);
        store.ReadCoalescedSlab(0, 1, slab.data(), slab.size());
        EXPECT_EQ(slab, (std::vector<float>{6, 7, 8, 9, 10, 11, 106, 107, 108, 109, 110, 111}));
        EXPECT_THROW(store.ReadCoalescedSlab(0, 1, slab.data(), 11), ArgumentError);
        // Three frames asked for, two written: the file is short.
        store.SetActiveFrameCount(3);
        std::vector<float> more(18);
        try {
            store.ReadCoalescedSlab(0, 1, more.data(), more.size());
            ADD_FAILURE() << "a short slab file was read";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), "Unexpected EOF reading scratch slab 1 channel 0");
        }
        EXPECT_TRUE(std::filesystem::exists(folder / "c0_slab2.bin"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // A run that fails after the store exists still removes it (the store is destroyed on unwind).
    try {
        SlabScratchStore store(2, 1, 3, 5, 2, &cpu, 0);
        folder = store.Folder();
        throw CancelledError();
    } catch (const CancelledError&) {
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace halvora::engine::gpu
