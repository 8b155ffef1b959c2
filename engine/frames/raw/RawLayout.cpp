/*
 * Maps a loaded LibRaw to byte offsets, then compares what lies at some of them with what LibRaw's
 * own accessors return. Current picks the offsets once, from the library's version number;
 * RawReader::Load calls Verify before it reads any field through them.
 */
#include "frames/raw/RawLayout.h"

#include <cstring>

#include "frames/raw/LibRawNative.h"

namespace halvora::engine::raw {

RawLayout RawLayout::ForVersion(int32_t number) {
    if (number < 0x1600) return {4584, 4588, 136456, 152872, 152880, 192432, 192436, 192444, 192448, 193528};
    return {4792, 4796, 136664, 153080, 153088, 192680, 192684, 192692, 192696, 193776};
}

const RawLayout& RawLayout::Current() {
    static const RawLayout layout = ForVersion(LibRawNative::libraw_versionNumber());
    return layout;
}

std::string RawLayout::Text(const void* handle, int offset, int capacity) {
    const char* p = static_cast<const char*>(handle) + offset;
    // The capacity bounds the search, so a field filled to its end without a NUL does not run on
    // into the next one.
    return std::string(p, strnlen(p, size_t(capacity)));
}

std::optional<std::string> RawLayout::Verify(void* handle, bool full) {
    const RawLayout& l = Current();
    const auto* base = static_cast<const uint8_t*>(handle);
    uint16_t rawHeight, rawWidth;
    std::memcpy(&rawHeight, base + RawHeight, 2);
    std::memcpy(&rawWidth, base + RawWidth, 2);
    bool fits = rawHeight == LibRawNative::libraw_get_raw_height(handle) &&
                rawWidth == LibRawNative::libraw_get_raw_width(handle) &&
                LibRawNative::libraw_get_iparams(handle) == base + Idata &&
                LibRawNative::libraw_get_imgother(handle) == base + l.Other;
    // Unpacking sets the image pointer, so these checks would turn down a header-only read, where
    // it is still null.
    if (fits && full) {
        int32_t maximum;
        std::memcpy(&maximum, base + l.Maximum, 4);
        void* image;
        std::memcpy(&image, base + l.RawImage, sizeof image);
        fits = maximum == LibRawNative::libraw_get_color_maximum(handle) && image != nullptr;
    }
    if (fits) return std::nullopt;
    return "this LibRaw build lays its data out differently from the one Orvella was made for";
}

}  // namespace halvora::engine::raw
