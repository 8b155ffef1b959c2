#pragma once
// The editing engine's parallel row loop: body(row) for rows [0, count) on the thread pool, in
// bands of at most kLoopBandRows rows, returning when every row is done. Given a stop token, a
// band that starts after the stop does nothing and the loop ends with CancelledError, so a stop
// costs at most the bands already running.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stop_token>

#include "core/Error.h"

namespace halvora::engine::edit {

// A band is a few milliseconds of work on the widest picture, so a stop is seen at once, while
// its scheduling costs nothing next to its rows.
inline constexpr int32_t kLoopBandRows = 16;

// Bands finished by every row loop and render of the process. Tests read it to measure how much
// work still runs after a stop.
inline std::atomic<int64_t> RowBandsDone{0};

template <typename Body>
void ForRows(int32_t count, const Body& body, const std::stop_token& stop = {}) {
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(0, count, kLoopBandRows),
        [&](const tbb::blocked_range<int32_t>& r) {
            if (stop.stop_requested()) return;
            for (int32_t row = r.begin(); row < r.end(); ++row) body(row);
            RowBandsDone.fetch_add(1, std::memory_order_relaxed);
        },
        tbb::simple_partitioner());
    if (stop.stop_requested()) throw CancelledError();
}

// body(first, end) for bands [first, end) of bandRows rows (the last may be shorter), one band a
// task, with the same stop rule as ForRows. For bodies that walk a band in tiles across its rows.
template <typename Body>
void ForBands(int32_t count, int32_t bandRows, const Body& body, const std::stop_token& stop = {}) {
    const int32_t bands = count <= 0 ? 0 : (count - 1) / bandRows + 1;
    tbb::parallel_for(
        tbb::blocked_range<int32_t>(0, bands, 1),
        [&](const tbb::blocked_range<int32_t>& r) {
            if (stop.stop_requested()) return;
            for (int32_t band = r.begin(); band < r.end(); ++band) {
                const int32_t first = band * bandRows;
                body(first, first + std::min(bandRows, count - first));
            }
            RowBandsDone.fetch_add(1, std::memory_order_relaxed);
        },
        tbb::simple_partitioner());
    if (stop.stop_requested()) throw CancelledError();
}

}  // namespace halvora::engine::edit
