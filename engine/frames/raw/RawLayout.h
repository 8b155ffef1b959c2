#pragma once
// Byte offsets of the LibRaw fields read directly from its data structure, for the two accepted
// versions, and a run-time check that the loaded library really lays them out so.
#include <cstdint>
#include <optional>
#include <string>

namespace halvora::engine::raw {

struct RawLayout {
    // Fixed for both versions.
    static constexpr int RawHeight = 8, RawWidth = 10, Height = 12, Width = 14, TopMargin = 16, LeftMargin = 18,
                         RawPitch = 24, CropLeft = 174, CropTop = 176, CropWidth = 178, CropHeight = 180,
                         Idata = 192, NormalizedMake = 388, NormalizedModel = 452, IsFoveon = 528, Colors = 532,
                         Filters = 536, Cdesc = 612;
    int CameraTemperature, SensorTemperature, Cblack, Black, Maximum, Other, Shutter, FocalLength, Timestamp, RawImage;

    // The layout for the loaded library (0.21 below version number 0x1600, 0.22 from it on).
    static const RawLayout& Current();
    static RawLayout ForVersion(int32_t versionNumber);
    // UTF-8 text up to its NUL, at most `capacity` bytes.
    static std::string Text(const void* handle, int offset, int capacity);
    // Null when the layout fits, else the layout message.
    static std::optional<std::string> Verify(void* handle, bool full);
};

}  // namespace halvora::engine::raw
