/*
 * Picks the compute device the engine runs on and hands out its queues and kernels, falling back
 * to the plain C++ processor path when no device works. Enumeration describes devices as records,
 * selection walks the records in kind order and runs a small test kernel on the eligible ones
 * until one passes, and the constructor opens a context and two queues on the winner. A record
 * holds a device's position in the driver's lists rather than a handle, so the handle is looked up
 * again when needed. The kernel program is built on first request under a mutex, and a build
 * failure is remembered just as a success is.
 */
#include "gpu-engine/GpuDeviceContext.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu-engine/Kernels.h"

#ifndef CL_DEVICE_COMPUTE_CAPABILITY_MAJOR_NV
// Both query codes belong to NVIDIA's attribute query extension, which the included OpenCL headers
// may not define. The guard tests the major code and then supplies the pair.
#define CL_DEVICE_COMPUTE_CAPABILITY_MAJOR_NV 0x4000
#define CL_DEVICE_COMPUTE_CAPABILITY_MINOR_NV 0x4001
#endif

namespace halvora::engine::gpu {

std::string AcceleratorKindName(AcceleratorKind kind) {
    switch (kind) {
        case AcceleratorKind::Cuda: return "Cuda";
        case AcceleratorKind::OpenCL: return "OpenCL";
        case AcceleratorKind::Processor: return "CPU";
    }
    return "CPU";
}

void ThrowRuntime(const cl::Error& error) {
    throw GpuRuntimeError("The accelerator call " + std::string(error.what()) + " failed with status " +
                          std::to_string(error.err()) + ".");
}

void GpuStream::Synchronize() {
    // A processor stream holds a null queue, on which finish would fail, and its work is already
    // done when each call returns.
    if (IsProcessor()) return;
    try {
        queue_.finish();
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
}

std::vector<AcceleratorKind> AcceleratorSearchOrder(std::optional<AcceleratorKind> preferred) {
    std::vector<AcceleratorKind> order;
    // With OpenCL preferred the order is OpenCL, Cuda, Processor. With Processor preferred it
    // comes first, and SelectWorkingAccelerator then stops before trying any device.
    if (preferred) order.push_back(*preferred);
    for (AcceleratorKind k : {AcceleratorKind::Cuda, AcceleratorKind::OpenCL, AcceleratorKind::Processor})
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    return order;
}

void EnsureSupportedCudaArchitecture(DeviceCandidate& device) {
    // Zero means the device reported no capability, so there is nothing to cap.
    if (device.ComputeMajor <= 0) return;
    // Capability 9.0 itself stays untouched. A 9.2 or 10.1 device is lowered to 9.0, while 8.9 is
    // left as it is.
    if (device.ComputeMajor > 9 || (device.ComputeMajor == 9 && device.ComputeMinor > 0)) {
        device.ComputeMajor = 9;
        device.ComputeMinor = 0;
        device.PtxMajor = 8;
        device.PtxMinor = 0;
    }
}

std::optional<size_t> SelectWorkingAccelerator(std::span<DeviceCandidate> candidates,
                                               std::optional<AcceleratorKind> preferred, bool allowCpuDevices,
                                               const std::function<void(const DeviceCandidate&)>& verify) {
    for (AcceleratorKind kind : AcceleratorSearchOrder(preferred)) {
        // The processor kind is the C++ reference itself: it needs no test and ends the search.
        if (kind == AcceleratorKind::Processor) break;
        // Real accelerators of a kind come before processor-type devices of the same kind, so a
        // forced PoCL never shadows a GPU.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < candidates.size(); ++i) {
                DeviceCandidate& c = candidates[i];
                // Pass 0 takes non-CPU devices and pass 1 CPU devices. For OpenCL records [PoCL,
                // GPU] with CPU devices allowed, index 1 is therefore tried before index 0.
                if (c.Kind != kind || c.IsCpuDevice != (pass == 1) || (c.IsCpuDevice && !allowCpuDevices)) continue;
                try {
                    if (c.Kind == AcceleratorKind::Cuda) EnsureSupportedCudaArchitecture(c);
                    // A normal return accepts the candidate and an exception rejects it. The
                    // capability is capped in the caller's record first, so verify sees the capped
                    // values.
                    verify(c);
                    return i;
                } catch (...) {
                    // A device that cannot build or run the test kernel is passed over silently.
                }
            }
        }
    }
    return std::nullopt;
}

bool CpuDevicesForcedByEnvironment() {
    // The match is exact: an unset variable, "true" or "01" all leave CPU devices off.
    const char* v = std::getenv("ORVELLA_OPENCL_CPU");
    return v && std::strcmp(v, "1") == 0;
}

namespace {

std::vector<cl::Platform> Platforms() {
    std::vector<cl::Platform> platforms;
    try {
        cl::Platform::get(&platforms);
    } catch (const cl::Error&) {
        platforms.clear();  // no ICD or no platform (-1001): no accelerator
    }
    return platforms;
}

// A case-sensitive substring test on the platform name; it decides whether a non-CPU device is
// classed as Cuda or as plain OpenCL.
bool IsNvidiaPlatform(const std::string& name) {
    return name.find("NVIDIA") != std::string::npos || name.find("CUDA") != std::string::npos;
}

int64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    // Widening before the multiplication keeps the product from overflowing where long has 32
    // bits. If sysconf cannot answer it returns -1, and 8 GiB is assumed.
    return pages > 0 && size > 0 ? int64_t(pages) * int64_t(size) : int64_t(8) << 30;
}

}  // namespace

std::vector<DeviceCandidate> EnumerateOpenClDevices() {
    std::vector<DeviceCandidate> out;
    const std::vector<cl::Platform> platforms = Platforms();
    for (size_t p = 0; p < platforms.size(); ++p) {
        std::vector<cl::Device> devices;
        std::string platformName;
        try {
            platformName = platforms[p].getInfo<CL_PLATFORM_NAME>();
            platforms[p].getDevices(CL_DEVICE_TYPE_ALL, &devices);
        } catch (const cl::Error&) {
            // A platform that fails either query is skipped as a whole, and the remaining ones are
            // still listed.
            continue;
        }
        for (size_t d = 0; d < devices.size(); ++d) {
            try {
                DeviceCandidate c;
                c.PlatformName = platformName;
                c.Name = devices[d].getInfo<CL_DEVICE_NAME>();
                c.MemoryBytes = int64_t(devices[d].getInfo<CL_DEVICE_GLOBAL_MEM_SIZE>());
                const cl_device_type type = devices[d].getInfo<CL_DEVICE_TYPE>();
                // The device type is a bit field, so a device that sets both the CPU and the GPU
                // bit counts as an accelerator, not as a CPU device.
                c.IsCpuDevice = (type & CL_DEVICE_TYPE_CPU) != 0 &&
                                (type & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR)) == 0;
                c.Kind = IsNvidiaPlatform(platformName) && !c.IsCpuDevice ? AcceleratorKind::Cuda
                                                                          : AcceleratorKind::OpenCL;
                if (c.Kind == AcceleratorKind::Cuda) {
                    cl_uint major = 0, minor = 0;
                    // Both halves must be read before either is stored. The record thus holds a
                    // full version or 0.0, and 0.0 turns the capping off.
                    if (clGetDeviceInfo(devices[d](), CL_DEVICE_COMPUTE_CAPABILITY_MAJOR_NV, sizeof major, &major,
                                        nullptr) == CL_SUCCESS &&
                        clGetDeviceInfo(devices[d](), CL_DEVICE_COMPUTE_CAPABILITY_MINOR_NV, sizeof minor, &minor,
                                        nullptr) == CL_SUCCESS) {
                        c.ComputeMajor = int(major);
                        c.ComputeMinor = int(minor);
                    }
                }
                // These are positions in the driver's own lists, not in the output, so entries
                // skipped above do not shift the later ones. DeviceOf relies on that.
                c.PlatformIndex = p;
                c.DeviceIndex = d;
                out.push_back(std::move(c));
            } catch (const cl::Error&) {
                // A device that cannot describe itself is not a candidate.
            }
        }
    }
    return out;
}

namespace {

// Queries the driver again and picks by stored position, so it must ask for the same device types
// as the enumeration. The range checks cover lists that have become shorter since then.
cl::Device DeviceOf(const DeviceCandidate& c) {
    std::vector<cl::Platform> platforms = Platforms();
    if (c.PlatformIndex >= platforms.size()) throw GpuRuntimeError("The OpenCL platform disappeared.");
    std::vector<cl::Device> devices;
    platforms[c.PlatformIndex].getDevices(CL_DEVICE_TYPE_ALL, &devices);
    if (c.DeviceIndex >= devices.size()) throw GpuRuntimeError("The OpenCL device disappeared.");
    return devices[c.DeviceIndex];
}

}  // namespace

const char* GpuDeviceContext::VerifyKernelSource() {
    return "__kernel void VerifyKernel(__global float* data, int n) {\n"
           "  int i = (int)get_global_id(0);\n"
           "  if (i < n) data[i] = (float)(2 * i);\n"
           "}\n";
}

// Any failing step throws, which is how SelectWorkingAccelerator learns that the device is
// unusable.
void GpuDeviceContext::VerifyAccelerator(const cl::Device& device) {
    cl::Context context(device);
    cl::Program program(context, std::string(VerifyKernelSource()));
    program.build({device});
    cl::Kernel kernel(program, "VerifyKernel");
    cl::CommandQueue queue(context, device);
    cl::Buffer data(context, CL_MEM_READ_WRITE, 4 * sizeof(float));
    kernel.setArg(0, data);
    kernel.setArg(1, cl_int(4));
    queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(4), cl::NullRange);
    // The launch merely queues the kernel; waiting here brings a failure during execution to light
    // before the device is accepted.
    queue.finish();
}

GpuDeviceContext::GpuDeviceContext(GpuContextOptions options) {
    std::vector<DeviceCandidate> candidates = EnumerateOpenClDevices();
    const bool allowCpu = options.AllowCpuDevices || CpuDevicesForcedByEnvironment();
    const std::optional<size_t> chosen = SelectWorkingAccelerator(
        candidates, options.Preferred, allowCpu, [](const DeviceCandidate& c) { VerifyAccelerator(DeviceOf(c)); });
    if (chosen) {
        try {
            const DeviceCandidate& c = candidates[*chosen];
            device_ = DeviceOf(c);
            clContext_ = cl::Context(device_);
            // Both queues belong to one context, so buffers created in it can be used from either.
            // Default properties keep each queue in order.
            streams_[0] = GpuStream(cl::CommandQueue(clContext_, device_));
            streams_[1] = GpuStream(cl::CommandQueue(clContext_, device_));
            // The descriptive fields are set after the last OpenCL call, so the handler below has
            // only handles to reset.
            kind_ = c.Kind;
            name_ = c.Name;
            memoryBytes_ = c.MemoryBytes;
            return;
        } catch (const cl::Error&) {
            // The device passed its test moments ago; if it now fails, the processor takes over.
            streams_[0] = GpuStream();
            // A stream without a queue reports itself as a processor stream, which must agree with
            // the kind set below.
            streams_[1] = GpuStream();
            clContext_ = cl::Context();
            device_ = cl::Device();
        }
    }
    kind_ = AcceleratorKind::Processor;
    name_ = "CPU reference";
    memoryBytes_ = PhysicalMemoryBytes();
}

GpuDeviceContext::~GpuDeviceContext() {
    // Streams before the device and the context.
    for (GpuStream& s : streams_) {
        try {
            // An exception leaving a destructor would end the process, so a failed wait is
            // swallowed and the queue is released all the same.
            s.Synchronize();
        } catch (...) {
        }
        s = GpuStream();
    }
}

GpuDeviceContext& GpuDeviceContext::Shared() {
    // A function-local static is built once even when several threads arrive together. If the
    // constructor throws, the next call tries again.
    static GpuDeviceContext context;
    return context;
}

bool HasHardwareGpu() { return GpuDeviceContext::Shared().IsHardwareGpu(); }

const cl::Program& GpuDeviceContext::Program() {
    // The lock covers the build too, so a second thread waits for the first build instead of
    // starting its own. The returned reference stays valid because the stored program is not
    // replaced afterwards.
    std::lock_guard lock(programMutex_);
    if (program_) return *program_;
    // A failed build is not repeated; later calls get the same message with the same log.
    if (!programFailure_.empty()) throw GpuRuntimeError(programFailure_);
    if (IsProcessor()) throw GpuRuntimeError("The processor fallback has no kernel program.");
    cl::Program program(clContext_, std::string(KernelSource()));
    std::string options = "-cl-std=CL1.2";
    try {
        const cl_device_fp_config fp = device_.getInfo<CL_DEVICE_SINGLE_FP_CONFIG>();
        // The option is legal only on devices that report this capability, and the build fails
        // elsewhere. Without it, OpenCL allows single-precision division and square root a small
        // rounding error.
        if (fp & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) options += " -cl-fp32-correctly-rounded-divide-sqrt";
        program.build({device_}, options.c_str());
    } catch (const cl::Error& e) {
        std::string log;
        try {
            log = program.getBuildInfo<CL_PROGRAM_BUILD_LOG>(device_);
        } catch (...) {
        }
        programFailure_ = "The accelerator could not build the engine's kernels (status " + std::to_string(e.err()) +
                          "): " + log;
        throw GpuRuntimeError(programFailure_);
    }
    program_ = program;
    return *program_;
}

cl::Kernel GpuDeviceContext::Kernel(const char* name) {
    const cl::Program& program = Program();
    try {
        // Each call creates a new kernel object with its own arguments, so two holders of the same
        // kernel do not overwrite each other's.
        return cl::Kernel(program, name);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
}

int32_t GpuDeviceContext::ComputeOptimalSlabRows(int32_t width, int32_t height, int32_t frames, int32_t channels,
                                                 double fraction) const {
    return ComputeOptimalSlabRows(memoryBytes_, width, height, frames, channels, fraction);
}

// Example: 8 GiB at fraction 0.35 gives about 3.0e9 bytes, capped to 2 GiB. At width 6000 with 100
// frames a row takes 2,400,000 bytes, so 894 rows fit, rounded down to 880.
int32_t GpuDeviceContext::ComputeOptimalSlabRows(int64_t memoryBytes, int32_t width, int32_t height, int32_t frames,
                                                 int32_t /*channels: one slab holds one channel*/, double fraction) {
    const double raw = double(memoryBytes) * fraction;
    // Converting a double beyond the int64 range is undefined, so huge and non-positive products
    // are handled before the cast.
    int64_t budget = raw >= 9.2e18 ? INT64_MAX : raw <= 0 ? 0 : int64_t(raw);
    // The budget is held between 256 MiB and 2 GiB, whatever the device reports.
    budget = std::clamp<int64_t>(budget, int64_t(268435456), int64_t(2147483648));
    const int64_t rowBytes = std::max<int64_t>(int64_t(width) * std::max(frames, 1) * 4, 1);
    int64_t rows = std::max<int64_t>(budget / rowBytes, 16);
    // Rows come in multiples of 16 with a floor of 16, even if 16 rows exceed the budget. The
    // final minimum with the height may give a value that is no multiple of 16.
    rows = std::max<int64_t>(rows / 16 * 16, 16);
    return int32_t(std::min<int64_t>(height, rows));
}

}  // namespace halvora::engine::gpu
