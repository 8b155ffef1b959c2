/*
 * Recycles large vectors through two process-wide pools, one of floats and one of bytes, each with
 * its own mutex and byte count. A rental takes a kept array of suitable capacity out of its pool
 * or makes a fresh one; a return adds the array as the newest and pushes out the oldest while the
 * pool exceeds its budget. A rented array belongs wholly to the caller until then, and Adopt and
 * Shared make the return automatic through a shared_ptr deleter.
 */
#include "frames/ScratchBuffers.h"

#include "frames/FreshArray.h"

#include <deque>
#include <mutex>

namespace halvora::engine {
namespace {

// Never destroyed: arrays handed out earlier may come back while statics are torn down.
template <typename T>
struct ScratchPool {
    std::mutex mutex;
    std::deque<std::vector<T>> kept;  // oldest first
    // Sum of the capacities, not the sizes, of the kept arrays; it changes together with kept,
    // under the mutex.
    size_t bytes = 0;

    static ScratchPool& The() {
        static ScratchPool* pool = new ScratchPool;
        return *pool;
    }
};

template <typename T>
size_t BytesOf(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

template <typename T>
std::vector<T> RentFrom(size_t length, size_t minBytes, size_t maxBytes) {
    const size_t bytes = length * sizeof(T);
    if (bytes >= minBytes && bytes <= maxBytes) {
        ScratchPool<T>& pool = ScratchPool<T>::The();
        std::vector<T> found;
        {
            std::lock_guard lock(pool.mutex);
            // The newest array that holds the length without wasting more than a third of itself.
            for (auto it = pool.kept.rbegin(); it != pool.kept.rend(); ++it) {
                const size_t capacity = it->capacity();
                // A request for 100000 elements accepts capacities up to 150000, where the excess
                // of 50000 is exactly a third.
                if (capacity >= length && capacity - length <= capacity / 3) {
                    found = std::move(*it);
                    pool.kept.erase(std::next(it).base());
                    pool.bytes -= BytesOf(found);
                    break;
                }
            }
        }
        // Without a match found has capacity 0, below a length that passed the size check. With
        // one, resize need not reallocate.
        if (found.capacity() >= length) {
            found.resize(length);
            return found;
        }
    }
    return FreshArray<T>(length);
}

template <typename T>
void ReturnTo(std::vector<T>&& array, size_t minBytes, size_t maxBytes, size_t keptBytes) {
    const size_t bytes = array.size() * sizeof(T);
    if (bytes < minBytes || bytes > maxBytes) {
        std::vector<T>().swap(array);
        return;
    }
    std::deque<std::vector<T>> dropped;  // freed outside the lock
    ScratchPool<T>& pool = ScratchPool<T>::The();
    // Locked after dropped is declared: locals are destroyed in reverse order, so the mutex is
    // released before the memory is freed.
    std::lock_guard lock(pool.mutex);
    pool.bytes += BytesOf(array);
    pool.kept.push_back(std::move(array));
    while (pool.bytes > keptBytes && !pool.kept.empty()) {
        pool.bytes -= BytesOf(pool.kept.front());
        dropped.push_back(std::move(pool.kept.front()));
        pool.kept.pop_front();
    }
}

template <typename T>
void ClearPool() {
    ScratchPool<T>& pool = ScratchPool<T>::The();
    std::deque<std::vector<T>> dropped;
    std::lock_guard lock(pool.mutex);
    dropped.swap(pool.kept);
    pool.bytes = 0;
}

constexpr size_t kMinBytes = ScratchBuffers::kMinLength * sizeof(float);
constexpr size_t kMaxBytes = ScratchBuffers::kMaxLength * sizeof(float);

}  // namespace

std::vector<float> ScratchBuffers::Rent(size_t length) { return RentFrom<float>(length, kMinBytes, kMaxBytes); }

void ScratchBuffers::Return(std::vector<float>&& array) {
    ReturnTo<float>(std::move(array), kMinBytes, kMaxBytes, kMaxKeptBytes);
}

std::vector<uint8_t> ScratchBuffers::RentBytes(size_t length) {
    return RentFrom<uint8_t>(length, kMinBytes, kMaxBytes);
}

void ScratchBuffers::ReturnBytes(std::vector<uint8_t>&& array) {
    ReturnTo<uint8_t>(std::move(array), kMinBytes, kMaxBytes, kMaxKeptPictureBytes);
}

std::shared_ptr<std::vector<float>> ScratchBuffers::Adopt(std::vector<float>&& array) {
    // Return moves the contents out or frees them, so delete has only the emptied vector object
    // left to destroy.
    return std::shared_ptr<std::vector<float>>(new std::vector<float>(std::move(array)), [](std::vector<float>* p) {
        Return(std::move(*p));
        delete p;
    });
}

std::shared_ptr<std::vector<float>> ScratchBuffers::Shared(size_t length) { return Adopt(Rent(length)); }

void ScratchBuffers::Clear() {
    ClearPool<float>();
    ClearPool<uint8_t>();
}

size_t ScratchBuffers::KeptBytes() {
    size_t total = 0;
    {
        ScratchPool<float>& pool = ScratchPool<float>::The();
        std::lock_guard lock(pool.mutex);
        total += pool.bytes;
    }
    // The float pool is already unlocked here, so the total is not a snapshot of both pools at one
    // moment.
    ScratchPool<uint8_t>& pool = ScratchPool<uint8_t>::The();
    std::lock_guard lock(pool.mutex);
    return total + pool.bytes;
}

}  // namespace halvora::engine
