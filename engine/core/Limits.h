#pragma once
// One guard for every size a file declares: products are checked for overflow before anything is
// allocated, so a hostile header cannot wrap a size or ask for a huge buffer.
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace halvora::engine::core {

// Largest element count of one frame array (the customary 32-bit array bound).
inline constexpr int64_t kMaxArrayElements = 2147483647;

// Product of non-negative factors, or nullopt when any factor is negative or the product
// exceeds `limit`.
inline std::optional<int64_t> CheckedProduct(std::initializer_list<int64_t> factors,
                                             int64_t limit = INT64_MAX) {
    for (int64_t f : factors) {
        if (f < 0) return std::nullopt;
    }
    for (int64_t f : factors) {
        if (f == 0) return 0;  // a zero-sized image is never too large
    }
    int64_t product = 1;
    for (int64_t f : factors) {
        if (product > limit / f) return std::nullopt;
        product *= f;
    }
    return product;
}

}  // namespace halvora::engine::core
