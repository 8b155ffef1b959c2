#pragma once
// The file format of the stand-in LibRaw used by the raw reader's tests: a fixed header describing
// the camera and sensor, then raw_height rows of `pitch` 16-bit samples.
#include <cstdint>

struct StubFile {
    char magic[8];  // "ORVSTUB"
    uint16_t rawWidth, rawHeight, width, height, topMargin, leftMargin;
    uint16_t cropLeft, cropTop, cropWidth, cropHeight;
    int32_t rawPitch;  // bytes per row
    uint32_t filters;
    int32_t colors, isFoveon;
    char make[32], model[32], cdesc[8];
    float iso, shutter, focal, sensorTemperature, cameraTemperature;
    int64_t timestamp;
    uint32_t black, cblack[4], maximum;
};
