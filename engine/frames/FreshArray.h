#pragma once
// Large arrays whose pages are mapped by several threads before the array is filled. The first
// touch of a fresh allocation costs a page fault and the kernel's clearing per page, several times
// the fill itself, and on the allocating thread alone it is a serial step in front of parallel work.
#include <cstddef>
#include <vector>

namespace halvora::engine {

// Maps the whole pages inside [data, data + bytes) in parallel blocks; contents are not changed. Does nothing for ranges under a few megabytes
// or where the system has no such call.
void PrefaultPages(void* data, size_t bytes);

// A vector of length value-initialised elements, its pages mapped in parallel first.
template <typename T>
std::vector<T> FreshArray(size_t length) {
    std::vector<T> array;
    array.reserve(length);
    PrefaultPages(array.data(), length * sizeof(T));
    array.resize(length);
    return array;
}

}  // namespace halvora::engine
