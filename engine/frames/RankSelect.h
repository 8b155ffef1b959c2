#pragma once
// Order statistics without a sort: the keys at chosen ranks of many unsigned keys, exactly where a
// full sort would put them. One pass counts the keys by their leading 16 bits, a second gathers
// only the keys of the buckets that hold a wanted rank, and a selection among those few finds each
// one. Non-negative floats and doubles keep their order in their bit patterns (std::bit_cast), so
// their order statistics come from these keys too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <type_traits>
#include <vector>

#include "core/Error.h"

namespace halvora::engine {

// keyOf(i) gives the i-th of count keys and is called twice for each; every rank is below count.
// The keys come back in the order of the ranks asked for.
template <typename Key, typename KeyOf>
std::vector<Key> KeysAtRanks(size_t count, std::span<const size_t> ranks, KeyOf&& keyOf) {
    static_assert(std::is_unsigned_v<Key> && sizeof(Key) >= 4);
    constexpr int kShift = int(sizeof(Key)) * 8 - 16;
    for (size_t r : ranks)
        if (r >= count) throw ArgumentError("A rank lies beyond the keys.");
    if (ranks.size() > 255 || count > std::numeric_limits<uint32_t>::max())
        throw ArgumentError("Too many ranks or keys for one selection.");
    std::vector<uint32_t> counts(size_t(1) << 16, 0);
    for (size_t i = 0; i < count; ++i) ++counts[size_t(keyOf(i) >> kShift)];

    // The bucket of each rank and its rank inside the bucket, in one sweep over the ranks in order.
    struct Want {
        size_t Bucket = 0, Within = 0;
    };
    std::vector<Want> wants(ranks.size());
    std::vector<size_t> order(ranks.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
    size_t bucket = 0, before = 0;
    for (size_t o : order) {
        while (before + counts[bucket] <= ranks[o]) before += counts[bucket++];
        wants[o] = {bucket, ranks[o] - before};
    }

    std::vector<uint8_t> slotOf(size_t(1) << 16, 0);  // 1 + the gathered list of a wanted bucket
    std::vector<std::vector<Key>> gathered;
    for (const Want& w : wants)
        if (slotOf[w.Bucket] == 0) {
            gathered.emplace_back().reserve(counts[w.Bucket]);
            slotOf[w.Bucket] = uint8_t(gathered.size());
        }
    for (size_t i = 0; i < count; ++i) {
        const Key key = keyOf(i);
        if (const uint8_t slot = slotOf[size_t(key >> kShift)]) gathered[slot - 1].push_back(key);
    }
    std::vector<Key> out(ranks.size());
    for (size_t o = 0; o < wants.size(); ++o) {
        std::vector<Key>& keys = gathered[slotOf[wants[o].Bucket] - 1];
        const auto at = keys.begin() + std::ptrdiff_t(wants[o].Within);
        std::nth_element(keys.begin(), at, keys.end());
        out[o] = *at;
    }
    return out;
}

}  // namespace halvora::engine
