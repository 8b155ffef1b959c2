#pragma once
// Small helpers shared by the TIFF, XISF and raw readers: exact reads that fail with one sentence,
// and loads of integers in a chosen byte order from byte buffers that were already bounds-checked.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/InputFile.h"

namespace halvora::engine::bytes {

// The sentence for a file that ends inside something it declares.
inline const char* const kEndOfStream = "The file ends before the data it declares.";

// Reads exactly `size` bytes at the current position or fails with the end-of-stream sentence.
inline void ReadExact(core::InputFile& file, void* buffer, size_t size) {
    if (file.Read(buffer, size) != size) throw IoError(kEndOfStream);
}

// Reads `size` bytes at `position` after checking they lie inside the file, so a hostile size
// never reaches the allocator.
inline std::vector<uint8_t> ReadAt(core::InputFile& file, int64_t position, int64_t size) {
    const int64_t fileSize = file.Size();
    if (position < 0 || size < 0 || position > fileSize || size > fileSize - position) throw IoError(kEndOfStream);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    file.Seek(position);
    ReadExact(file, out.data(), out.size());
    return out;
}

inline uint16_t Load16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t Load32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Load64(const uint8_t* p, bool bigEndian) {
    const uint64_t a = Load32(p, bigEndian), b = Load32(p + 4, bigEndian);
    return bigEndian ? (a << 32) | b : (b << 32) | a;
}
inline void Store16(uint8_t* p, uint16_t v, bool bigEndian) {
    if (bigEndian) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
    else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}
inline void Store32(uint8_t* p, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = uint8_t(v >> (8 * i));
}
inline void Store64(uint8_t* p, uint64_t v, bool bigEndian) {
    for (int i = 0; i < 8; ++i) p[bigEndian ? 7 - i : i] = uint8_t(v >> (8 * i));
}
inline float LoadFloat32(const uint8_t* p, bool bigEndian) {
    const uint32_t bits = Load32(p, bigEndian);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline double LoadFloat64(const uint8_t* p, bool bigEndian) {
    const uint64_t bits = Load64(p, bigEndian);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

}  // namespace halvora::engine::bytes
