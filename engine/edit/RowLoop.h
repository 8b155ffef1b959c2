#pragma once
// The editing engine's parallel row loop: body(row) for rows [0, count) on the thread pool,
// returning when every row is done.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>

namespace halvora::engine::edit {

template <typename Body>
void ForRows(int32_t count, const Body& body) {
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, count), [&](const tbb::blocked_range<int32_t>& r) {
        for (int32_t row = r.begin(); row < r.end(); ++row) body(row);
    });
}

}  // namespace halvora::engine::edit
