#pragma once
// The mosaic geometry every debayer kernel receives by value.
#include <cstdint>

namespace halvora::engine::gpu {

struct BayerKernelParams {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t HalfWidth = 0;
    int32_t RedRow = 0;
    int32_t RedCol = 0;
    int32_t BlueRow = 1;
    int32_t BlueCol = 1;
    int32_t Green1Row = 0;
    int32_t Green1Col = 1;
    int32_t Green2Row = 1;
    int32_t Green2Col = 0;
    bool operator==(const BayerKernelParams&) const = default;
};

}  // namespace halvora::engine::gpu
