#pragma once
// A typed array in accelerator memory. On the processor fallback it is ordinary host memory and
// every copy completes at once; on OpenCL, host↔device copies block until done (the host array
// may be reused as soon as they return) and device↔device copies are only queued.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "gpu-engine/GpuDeviceContext.h"

namespace halvora::engine::gpu {

template <typename T>
class DeviceArray {
public:
    DeviceArray() = default;
    DeviceArray(GpuDeviceContext& context, size_t length) : length_(length) {
        if (context.IsProcessor()) {
            host_.assign(length, T{});
            return;
        }
        try {
            // OpenCL refuses empty buffers; a zero-length array still gets a few bytes.
            cl_ = cl::Buffer(context.ClContext(), CL_MEM_READ_WRITE, Bytes());
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
    }

    size_t Length() const { return length_; }
    bool IsHost() const { return cl_() == nullptr; }
    T* Host() { return host_.data(); }
    const T* Host() const { return host_.data(); }
    std::span<T> HostSpan() { return {host_.data(), host_.size()}; }
    const cl::Buffer& Cl() const { return cl_; }

    void Upload(GpuStream& stream, const T* source, size_t count, size_t offset = 0) {
        if (count == 0) return;
        Check(offset, count);
        if (IsHost()) {
            std::memcpy(host_.data() + offset, source, count * sizeof(T));
            return;
        }
        try {
            stream.Queue().enqueueWriteBuffer(cl_, CL_TRUE, offset * sizeof(T), count * sizeof(T), source);
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
    }
    void Upload(GpuStream& stream, std::span<const T> source, size_t offset = 0) {
        Upload(stream, source.data(), source.size(), offset);
    }
    void Download(GpuStream& stream, T* destination, size_t count, size_t offset = 0) const {
        if (count == 0) return;
        Check(offset, count);
        if (IsHost()) {
            std::memcpy(destination, host_.data() + offset, count * sizeof(T));
            return;
        }
        try {
            stream.Queue().enqueueReadBuffer(cl_, CL_TRUE, offset * sizeof(T), count * sizeof(T), destination);
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
    }
    std::vector<T> Download(GpuStream& stream) const {
        std::vector<T> out(length_);
        Download(stream, out.data(), length_);
        return out;
    }
    // Queued copy of `count` elements into another array of the same context.
    void CopyTo(GpuStream& stream, size_t sourceOffset, DeviceArray& target, size_t targetOffset, size_t count) const {
        if (count == 0) return;
        Check(sourceOffset, count);
        target.Check(targetOffset, count);
        if (IsHost()) {
            std::memmove(target.host_.data() + targetOffset, host_.data() + sourceOffset, count * sizeof(T));
            return;
        }
        try {
            stream.Queue().enqueueCopyBuffer(cl_, target.cl_, sourceOffset * sizeof(T), targetOffset * sizeof(T),
                                             count * sizeof(T));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
    }
    // The first `length` elements as an array of their own that shares this one's accelerator
    // memory (no copy); only for arrays on an accelerator, and valid while this array lives.
    DeviceArray View(size_t length) {
        Check(0, length);
        if (IsHost()) throw NotSupportedError("Only arrays on an accelerator can be viewed without a copy.");
        DeviceArray view;
        view.length_ = length;
        try {
            // OpenCL refuses empty regions; an empty view still covers a few bytes of its array.
            const cl_buffer_region region{0, std::max<size_t>(length * sizeof(T), std::min<size_t>(16, Bytes()))};
            view.cl_ = cl_.createSubBuffer(CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region);
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
        return view;
    }
    // Queued fill of the whole array with zero bytes.
    void Zero(GpuStream& stream) {
        if (IsHost()) {
            std::fill(host_.begin(), host_.end(), T{});
            return;
        }
        if (length_ == 0) return;
        try {
            stream.Queue().enqueueFillBuffer(cl_, cl_uchar(0), 0, length_ * sizeof(T));
        } catch (const cl::Error& e) {
            ThrowRuntime(e);
        }
    }

private:
    size_t Bytes() const { return std::max<size_t>(length_ * sizeof(T), 16); }
    void Check(size_t offset, size_t count) const {
        if (offset > length_ || count > length_ - offset)
            throw ArgumentError("A copy of " + std::to_string(count) + " elements at " + std::to_string(offset) +
                                " does not fit an accelerator array of " + std::to_string(length_) + ".");
    }

    size_t length_ = 0;
    std::vector<T> host_;
    cl::Buffer cl_;
};

using DeviceFloats = DeviceArray<float>;
using DeviceBytes = DeviceArray<uint8_t>;
using DeviceInts = DeviceArray<int32_t>;

// Runs a kernel over a global range (rounded up to the group size when one is given).
void Launch(GpuStream& stream, cl::Kernel& kernel, cl::NDRange global, cl::NDRange local = cl::NullRange);

inline size_t RoundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace halvora::engine::gpu
