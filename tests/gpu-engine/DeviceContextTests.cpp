/*
 * Checks how a compute device is chosen, how its limits are derived and that the chosen one really
 * computes. The choice, architecture and slab tests run on made-up values and need no hardware.
 * The DeviceContext tests use the machine's own OpenCL drivers and skip what it cannot offer.
 * Failures of a device are simulated by throwing from the callback that stands in for the test
 * kernel.
 */
#include <gtest/gtest.h>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuDeviceContext.h"

namespace halvora::engine::gpu {
namespace {

DeviceCandidate Gpu(AcceleratorKind kind, const char* name) {
    DeviceCandidate c;
    c.Kind = kind;
    c.Name = name;
    return c;
}
// Carries the same kind as an OpenCL GPU, so only the IsCpuDevice flag can keep it from being
// chosen.
DeviceCandidate CpuDevice(const char* name) {
    DeviceCandidate c;
    c.Kind = AcceleratorKind::OpenCL;
    c.Name = name;
    c.IsCpuDevice = true;
    return c;
}

// One row of the choice table. Devices are told apart by name, so names within a row must differ.
// triedInOrder pins down which devices were tested as well as which one won: a device that is
// passed over must not appear in it.
struct ChoiceCase {
    const char* name;
    std::vector<DeviceCandidate> devices;
    std::optional<AcceleratorKind> preferred;
    bool allowCpu;
    std::vector<std::string> failing;  // names whose test kernel fails
    std::optional<std::string> expected;  // nullopt: the processor
    std::vector<std::string> triedInOrder;
};

TEST(DeviceChoice, Table) {
    const std::vector<ChoiceCase> cases = {
        {"no platform", {}, std::nullopt, false, {}, std::nullopt, {}},
        {"only a CPU device", {CpuDevice("pthread")}, std::nullopt, false, {}, std::nullopt, {}},
        {"CPU device forced", {CpuDevice("pthread")}, std::nullopt, true, {}, "pthread", {"pthread"}},
        {"forced CPU device failing its test", {CpuDevice("pthread")}, std::nullopt, true, {"pthread"}, std::nullopt,
         {"pthread"}},
        {"CUDA before OpenCL", {Gpu(AcceleratorKind::OpenCL, "amd"), Gpu(AcceleratorKind::Cuda, "nv")}, std::nullopt,
         false, {}, "nv", {"nv"}},
        {"preferred OpenCL first", {Gpu(AcceleratorKind::Cuda, "nv"), Gpu(AcceleratorKind::OpenCL, "amd")},
         AcceleratorKind::OpenCL, false, {}, "amd", {"amd"}},
        {"failing CUDA falls to OpenCL", {Gpu(AcceleratorKind::Cuda, "nv"), Gpu(AcceleratorKind::OpenCL, "amd")},
         std::nullopt, false, {"nv"}, "amd", {"nv", "amd"}},
        {"failing CUDA, no OpenCL: processor", {Gpu(AcceleratorKind::Cuda, "nv")}, AcceleratorKind::Cuda, false,
         {"nv"}, std::nullopt, {"nv"}},
        {"GPU preferred over a forced CPU device", {CpuDevice("pthread"), Gpu(AcceleratorKind::OpenCL, "intel")},
         std::nullopt, true, {}, "intel", {"intel"}},
        {"second device of a kind after a failure",
         {Gpu(AcceleratorKind::OpenCL, "a"), Gpu(AcceleratorKind::OpenCL, "b")}, std::nullopt, false, {"a"}, "b",
         {"a", "b"}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The returned index is looked up in this same vector, the one handed to the selection.
        std::vector<DeviceCandidate> devices = c.devices;
        std::vector<std::string> tried;
        const std::optional<size_t> chosen =
            SelectWorkingAccelerator(devices, c.preferred, c.allowCpu, [&](const DeviceCandidate& d) {
                // Recorded before the throw, so a failing device is listed too. With "nv" failing
                // and "amd" working, the list is nv, amd.
                tried.push_back(d.Name);
                for (const std::string& f : c.failing)
                    if (f == d.Name) throw GpuRuntimeError("build failed");
            });
        if (c.expected) {
            // ASSERT leaves the whole test when it fails, which protects the dereference on the
            // next line; the remaining rows are then not run.
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(devices[*chosen].Name, *c.expected);
        } else {
            EXPECT_FALSE(chosen.has_value());
        }
        // Also shows that the search stops at the first working device, and that a CPU device is
        // not even tested unless allowed.
        EXPECT_EQ(tried, c.triedInOrder);
    }
}

// The preferred kind moves to the front and the others keep the order CUDA, OpenCL, processor.
// Without a preference that order stands as it is.
TEST(DeviceChoice, SearchOrderHasNoRepeats) {
    using K = AcceleratorKind;
    EXPECT_EQ(AcceleratorSearchOrder(K::Cuda), (std::vector<K>{K::Cuda, K::OpenCL, K::Processor}));
    EXPECT_EQ(AcceleratorSearchOrder(K::OpenCL), (std::vector<K>{K::OpenCL, K::Cuda, K::Processor}));
    EXPECT_EQ(AcceleratorSearchOrder(K::Processor), (std::vector<K>{K::Processor, K::Cuda, K::OpenCL}));
    EXPECT_EQ(AcceleratorSearchOrder(std::nullopt), (std::vector<K>{K::Cuda, K::OpenCL, K::Processor}));
}

TEST(DeviceChoice, CudaArchitectureCap) {
    struct Case {
        int major, minor, wantMajor, wantMinor, wantPtx;
    } cases[] = {{12, 0, 9, 0, 8}, {9, 2, 9, 0, 8}, {8, 6, 8, 6, 0}, {9, 0, 9, 0, 0}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        DeviceCandidate d;
        d.ComputeMajor = c.major;
        d.ComputeMinor = c.minor;
        EnsureSupportedCudaArchitecture(d);
        EXPECT_EQ(d.ComputeMajor, c.wantMajor);
        EXPECT_EQ(d.ComputeMinor, c.wantMinor);
        EXPECT_EQ(d.PtxMajor, c.wantPtx);
    }
}

// The expected rows follow from budget / (width * frames * 4 bytes), rounded down to a multiple of
// 16, raised to at least 16 and then capped by the plane height. First row: 35% of 8 GiB is over
// the 2 GiB limit, and 2147483648 / 600000 gives 3579, so 3568. The cap comes last, which is why a
// plane of 10 rows yields 10. For 100000 x 100000 the bytes per row exceed 32 bits, so the product
// needs 64-bit arithmetic.
TEST(DeviceChoice, SlabRowsTable) {
    const int64_t GiB = int64_t(1) << 30, MiB = int64_t(1) << 20;
    struct Case {
        int64_t memory;
        int32_t width, height, frames;
        int32_t expected;
    } cases[] = {
        {8 * GiB, 3000, 4000, 50, 3568},  // budget clamped to 2 GiB; 3579 rows → 3568
        {8 * GiB, 3000, 2000, 50, 2000},  // the plane is lower
        {512 * MiB, 6000, 4000, 200, 48}, // budget raised to 256 MiB; 55 rows → 48
        {8 * GiB, 8000, 6000, 1000, 64},  // 67 rows → 64
        {8 * GiB, 8000, 10, 1000, 10},    // below 16 only when the plane is
        {8 * GiB, 100000, 9000, 100000, 16},  // never fewer than 16 rows
        {8 * GiB, 4, 100000, 0, 100000},  // zero frames count as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(GpuDeviceContext::ComputeOptimalSlabRows(c.memory, c.width, c.height, c.frames, 3, 0.35),
                  c.expected)
            << c.memory << " " << c.width << " " << c.frames;
}

// A CPU driver for OpenCL does not count, so a machine with only that still runs the processor
// test below.
bool MachineHasHardwareGpu() {
    for (const DeviceCandidate& d : EnumerateOpenClDevices())
        if (!d.IsCpuDevice) return true;
    return false;
}

// The plain context must settle on the processor even where a CPU driver for OpenCL is installed.
// The forced context on such a driver reports itself as a hardware GPU, so IsHardwareGpu there
// means that an accelerator is in use, not that the chip is a GPU.
TEST(DeviceContext, ProcessorHereUnlessForced) {
    if (MachineHasHardwareGpu()) GTEST_SKIP() << "this machine has a hardware GPU";
    GpuDeviceContext plain;
    EXPECT_FALSE(plain.IsHardwareGpu());
    EXPECT_EQ(plain.Kind(), AcceleratorKind::Processor);
    EXPECT_GT(plain.MemoryBytes(), 0);
    EXPECT_FALSE(HasHardwareGpu());
    GpuDeviceContext* pocl = testing::Pocl();
    if (!pocl) GTEST_SKIP() << "no OpenCL driver";
    EXPECT_TRUE(pocl->IsHardwareGpu());
    EXPECT_EQ(pocl->Kind(), AcceleratorKind::OpenCL);
    EXPECT_GT(pocl->MemoryBytes(), 0);
    // The forced device proves itself with the test kernel.
    EXPECT_NO_THROW(GpuDeviceContext::VerifyAccelerator(pocl->ClDevice()));
}

// Five work items run with a count of 4: items 0 to 3 write 0, 2, 4, 6, and the last must leave
// its element alone.
TEST(DeviceContext, VerifyKernelWritesTwiceTheIndex) {
    REQUIRE_POCL();
    GpuDeviceContext& c = *testing::Pocl();
    cl::Program program(c.ClContext(), std::string(GpuDeviceContext::VerifyKernelSource()));
    program.build({c.ClDevice()});
    cl::Kernel kernel(program, "VerifyKernel");
    DeviceFloats data(c, 5);
    kernel.setArg(0, data.Cl());
    kernel.setArg(1, cl_int(4));
    // A new buffer's contents are undefined, so the untouched fifth element can be expected to be
    // 0 only after this.
    data.Zero(c.Stream(0));
    Launch(c.Stream(0), kernel, cl::NDRange(5));
    const std::vector<float> out = testing::FromDevice(c, data);
    EXPECT_EQ(out, (std::vector<float>{0, 2, 4, 6, 0}));
}

}  // namespace
}  // namespace halvora::engine::gpu
