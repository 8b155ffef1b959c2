#pragma once
// Process-wide keeper of the large float arrays that a render needs for a moment (masks, binned
// copies, blended planes). Interactive renders make the same sizes again and again; handing the
// arrays back and forth spares the fresh pages of a new allocation, whose first touch costs more
// than the work done in them. At most kMaxKeptBytes of float arrays and kMaxKeptPictureBytes of
// rendered picture bytes are kept, the oldest given up first; arrays under kMinLength or over
// kMaxLength elements (of floats, or the same size in bytes) are never kept. FrameBuffers::Clear
// empties it too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace halvora::engine {

class ScratchBuffers {
public:
    static constexpr size_t kMinLength = size_t(1) << 16;
    static constexpr size_t kMaxLength = size_t(1) << 25;
    static constexpr size_t kMaxKeptBytes = size_t(384) << 20;
    static constexpr size_t kMaxKeptPictureBytes = size_t(96) << 20;

    // An array of exactly length elements with unspecified contents.
    static std::vector<float> Rent(size_t length);
    // Keeps the array for a later Rent when it fits the limits; otherwise frees it.
    static void Return(std::vector<float>&& array);
    // A rented array that goes back when its last owner lets it go.
    static std::shared_ptr<std::vector<float>> Shared(size_t length);
    // Takes over an array and hands it back when its last owner lets it go.
    static std::shared_ptr<std::vector<float>> Adopt(std::vector<float>&& array);
    // The same for the bytes of rendered pictures.
    static std::vector<uint8_t> RentBytes(size_t length);
    static void ReturnBytes(std::vector<uint8_t>&& array);
    static void Clear();
    static size_t KeptBytes();
};

}  // namespace halvora::engine
