#include <gtest/gtest.h>

#include "gpu-engine/GpuDeviceContext.h"

namespace halvora::engine::gpu {
namespace {

// The loader finds no driver at all (OCL_ICD_VENDORS points at an empty folder): no candidate,
// and the context settles on the processor even when processor-type devices are allowed.
TEST(NoPlatform, ProcessorFallback) {
    EXPECT_TRUE(EnumerateOpenClDevices().empty());
    GpuDeviceContext forced(GpuContextOptions{AcceleratorKind::OpenCL, true});
    EXPECT_EQ(forced.Kind(), AcceleratorKind::Processor);
    EXPECT_FALSE(forced.IsHardwareGpu());
    EXPECT_FALSE(HasHardwareGpu());
}

}  // namespace
}  // namespace halvora::engine::gpu
