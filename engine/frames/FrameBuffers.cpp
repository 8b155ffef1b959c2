#include "frames/FrameBuffers.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "core/Error.h"
#include "core/Limits.h"
#include "frames/ScratchBuffers.h"

namespace halvora::engine {
namespace {

// One short lock around the bags: rent and return are rare (once per frame) next to the work
// done with each array, so a mutex costs nothing measurable here.
struct Pool {
    std::mutex mutex;
    std::unordered_map<int64_t, std::vector<std::vector<float>>> bags;
    std::atomic<int> count{0};
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

std::vector<float> FrameBuffers::Rent(int64_t length) {
    if (length > core::kMaxArrayElements) throw NotSupportedError("Frame too large");
    if (length < 0) throw ArgumentError("A frame buffer cannot have a negative length.");
    Pool& pool = ThePool();
    {
        std::lock_guard lock(pool.mutex);
        auto it = pool.bags.find(length);
        if (it != pool.bags.end() && !it->second.empty()) {
            std::vector<float> array = std::move(it->second.back());
            it->second.pop_back();
            pool.count.fetch_sub(1);
            return array;
        }
    }
    return std::vector<float>(static_cast<size_t>(length));
}

void FrameBuffers::Return(std::vector<float>&& array) {
    const auto length = static_cast<int64_t>(array.size());
    Pool& pool = ThePool();
    if (length < kMinPooledLength || pool.count.load() >= kMaxPooled) {
        std::vector<float>().swap(array);
        return;
    }
    std::lock_guard lock(pool.mutex);
    pool.bags[length].push_back(std::move(array));
    pool.count.fetch_add(1);
}

void FrameBuffers::Clear() {
    Pool& pool = ThePool();
    std::unordered_map<int64_t, std::vector<std::vector<float>>> dropped;
    {
        std::lock_guard lock(pool.mutex);
        dropped.swap(pool.bags);
        pool.count.store(0);
    }
    // Arrays are freed outside the lock.
    ScratchBuffers::Clear();
}

int FrameBuffers::PooledCount() { return ThePool().count.load(); }

}  // namespace halvora::engine
