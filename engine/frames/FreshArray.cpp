/*
 * Asks the kernel to map a memory range for writing, one task per 4 MiB block, and does nothing
 * where that request does not exist.
 */
#include "frames/FreshArray.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace halvora::engine {

void PrefaultPages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kMinBytes = size_t(4) << 20;
    constexpr uintptr_t kPage = 4096;
    constexpr size_t kBlock = size_t(4) << 20;
    if (!data || bytes < kMinBytes) return;
    // Rounds inwards to whole pages, because madvise needs an aligned start and the partial pages
    // at the ends may hold other data: 0x1234 becomes 0x2000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end <= begin) return;
    // Rounds up: 10 MiB gives three blocks, the last cut to 2 MiB by the min below.
    const size_t blocks = (end - begin + kBlock - 1) / kBlock;
    tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
        const uintptr_t from = begin + b * kBlock;
        const uintptr_t to = std::min<uintptr_t>(end, from + kBlock);
        // Advice only: where it is refused, the pages fault in on first use as before.
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace halvora::engine
