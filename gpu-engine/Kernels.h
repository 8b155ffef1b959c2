#pragma once
// The OpenCL C source of every engine kernel, built once per context. Each kernel has a C++ twin in
// KernelReference.h that computes the same values in the same order.
namespace halvora::engine::gpu {

const char* KernelSource();

// Capacity of the floats of one detected star record in the device star buffer.
inline constexpr int kStarRecordFloats = 12;

}  // namespace halvora::engine::gpu
