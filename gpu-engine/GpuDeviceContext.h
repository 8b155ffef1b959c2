#pragma once
// The engine's handle on the kernel runtime: which accelerator every kernel runs on, the proof that
// it compiles and runs a kernel, two in-order streams, and the engine's kernel program built once.
//
// Accelerators are OpenCL devices of GPU or accelerator type (a CUDA card is reached through its
// vendor's OpenCL driver and reported as CUDA), or the processor: the plain C++ reference of every
// kernel. OpenCL devices of CPU type (PoCL) stand in for a GPU only when forced by an option or by
// the environment variable ORVELLA_OPENCL_CPU=1, so that tests can run the real kernels.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Error.h"
#include "gpu-engine/ClApi.h"

namespace halvora::engine::gpu {

enum class AcceleratorKind { Cuda, OpenCL, Processor };

// The runtime's name of a kind, as the run's first note shows it.
std::string AcceleratorKindName(AcceleratorKind kind);

// A failure reported by the kernel runtime (allocation, build, launch, wait).
class GpuRuntimeError : public Error {
public:
    using Error::Error;
    const char* KindName() const noexcept override { return "AcceleratorException"; }
};

// One OpenCL device as enumeration sees it; the selection works on these records alone, so that
// machines without the hardware can be described in tests.
struct DeviceCandidate {
    AcceleratorKind Kind = AcceleratorKind::OpenCL;
    std::string Name;
    std::string PlatformName;
    int64_t MemoryBytes = 0;
    bool IsCpuDevice = false;  // CL_DEVICE_TYPE_CPU (PoCL and the like)
    // Compute capability of NVIDIA devices (0 when the device reports none).
    int ComputeMajor = 0;
    int ComputeMinor = 0;
    int PtxMajor = 0;
    int PtxMinor = 0;
    size_t PlatformIndex = 0;
    size_t DeviceIndex = 0;
};

// Kind order of the search: [preferred, CUDA, OpenCL, processor] without repeats.
std::vector<AcceleratorKind> AcceleratorSearchOrder(std::optional<AcceleratorKind> preferred);

// Devices newer than compute capability 9.0 are treated as 9.0 with PTX 8.0; others stay.
void EnsureSupportedCudaArchitecture(DeviceCandidate& device);

// The index of the first candidate, in kind order then enumeration order, that passes `verify`
// (exceptions count as failure); nullopt means the processor. CPU-type devices are candidates only
// when `allowCpuDevices`.
std::optional<size_t> SelectWorkingAccelerator(std::span<DeviceCandidate> candidates,
                                               std::optional<AcceleratorKind> preferred, bool allowCpuDevices,
                                               const std::function<void(const DeviceCandidate&)>& verify);

// Every OpenCL device of every platform; empty when there is no ICD or no platform.
std::vector<DeviceCandidate> EnumerateOpenClDevices();

// True when ORVELLA_OPENCL_CPU is "1".
bool CpuDevicesForcedByEnvironment();

struct GpuContextOptions {
    std::optional<AcceleratorKind> Preferred;
    bool AllowCpuDevices = false;  // also when the environment forces it
};

class GpuDeviceContext;

// An in-order command queue; on the processor every operation completes when it returns.
class GpuStream {
public:
    GpuStream() = default;
    explicit GpuStream(cl::CommandQueue queue) : queue_(std::move(queue)) {}
    bool IsProcessor() const { return queue_() == nullptr; }
    cl::CommandQueue& Queue() { return queue_; }
    void Synchronize();

private:
    cl::CommandQueue queue_;
};

class GpuDeviceContext {
public:
    explicit GpuDeviceContext(GpuContextOptions options = {});
    ~GpuDeviceContext();
    GpuDeviceContext(const GpuDeviceContext&) = delete;
    GpuDeviceContext& operator=(const GpuDeviceContext&) = delete;

    // The process-wide context, created on first need with the default options.
    static GpuDeviceContext& Shared();

    AcceleratorKind Kind() const { return kind_; }
    bool IsProcessor() const { return kind_ == AcceleratorKind::Processor; }
    // A CUDA or OpenCL accelerator rather than the processor fallback.
    bool IsHardwareGpu() const { return !IsProcessor(); }
    const std::string& DeviceName() const { return name_; }
    int64_t MemoryBytes() const { return memoryBytes_; }

    GpuStream& Stream(int index) { return streams_[index & 1]; }

    const cl::Context& ClContext() const { return clContext_; }
    const cl::Device& ClDevice() const { return device_; }
    // The engine's kernels, built once per context; the first build fails with GpuRuntimeError
    // carrying the build log.
    const cl::Program& Program();
    cl::Kernel Kernel(const char* name);

    // Rows of one integration slab that fit the memory budget (see the definition).
    int32_t ComputeOptimalSlabRows(int32_t width, int32_t height, int32_t frames, int32_t channels,
                                   double fraction) const;
    static int32_t ComputeOptimalSlabRows(int64_t memoryBytes, int32_t width, int32_t height, int32_t frames,
                                          int32_t channels, double fraction);

    // Compiles and runs the test kernel on a device; throws when any step fails.
    static void VerifyAccelerator(const cl::Device& device);
    static const char* VerifyKernelSource();

private:
    AcceleratorKind kind_ = AcceleratorKind::Processor;
    std::string name_;
    int64_t memoryBytes_ = 0;
    cl::Context clContext_;
    cl::Device device_;
    GpuStream streams_[2];
    std::mutex programMutex_;
    std::optional<cl::Program> program_;
    std::string programFailure_;
};

// Whether the shared context settled on a hardware accelerator (false on the processor).
bool HasHardwareGpu();

// Turns an OpenCL exception into GpuRuntimeError with the call and its status.
[[noreturn]] void ThrowRuntime(const cl::Error& error);

}  // namespace halvora::engine::gpu
