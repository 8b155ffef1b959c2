#pragma once
// Process-wide pool of large float arrays, so that a scan of hundreds of equal-sized frames does not
// allocate a fresh multi-megabyte array per frame. Arrays below 1,048,576 elements are never kept,
// and at most 12 are held (a soft limit under concurrent returns).
#include <cstdint>
#include <vector>

namespace halvora::engine {

class FrameBuffers {
public:
    static constexpr int64_t kMinPooledLength = 1048576;
    static constexpr int kMaxPooled = 12;

    // An array of exactly `length` elements with unspecified contents. Over 2,147,483,647 elements:
    // NotSupportedError "Frame too large".
    static std::vector<float> Rent(int64_t length);
    // Keeps the array when it is large enough and the pool has room; otherwise drops it.
    static void Return(std::vector<float>&& array);
    static void Clear();
    static int PooledCount();
};

}  // namespace halvora::engine
