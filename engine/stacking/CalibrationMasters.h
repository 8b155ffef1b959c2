#pragma once
// The prepared calibration masters of one stack: the dark brought to ADU and to the lights'
// exposure, its hot pixels, and the normalised flat. Every light is calibrated in place as
// (light − dark) / flat with the hot pixels refilled from their neighbours; every decision is kept
// as a short note for the user. Immutable after loading; shared by all frames of a stack.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/FitsImage.h"

namespace halvora::engine::stacking {

class CalibrationMasters {
public:
    // One opened master file.
    struct Raw {
        std::vector<float> Data;
        int32_t Width = 0;
        int32_t Height = 0;
        bool Mosaic = false;
        FitsImage Image;  // header only; the pixels live in Data
    };

    std::optional<std::vector<float>> Dark;
    std::optional<std::vector<float>> Flat;
    std::optional<std::vector<uint8_t>> Defects;  // 1 marks a hot pixel of the dark
    std::vector<std::string> Notes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Mosaic = false;
    bool HasDark = false;
    bool HasBias = false;
    bool HasDarkFlat = false;
    bool BiasUsed = false;
    bool DarkFlatUsed = false;

    // Any path may be empty (not given). Throws InvalidDataError on incompatible masters; a master
    // that cannot be read fails with the reader's error.
    static CalibrationMasters Load(const std::filesystem::path& dark, const std::filesystem::path& bias,
                                   const std::filesystem::path& flat, std::optional<double> lightExposure,
                                   const std::filesystem::path& darkFlat);

    // Calibrates one light in place. `lightScale` is the light's own ToAduScale factor: a light
    // stored as 0–1 floats is calibrated on the masters' ADU scale and returned to its own scale,
    // so lights and masters always meet on one scale. Throws InvalidDataError when the frame's size
    // differs from the masters'.
    void Apply(std::vector<float>& plane, int32_t width, int32_t height, double lightScale = 1) const;

    static Raw Open(const std::filesystem::path& path);
    // 65535 for floating-point data (BITPIX negative) whose central median is at most 1.5, else 1.
    static double ToAduScale(const HeaderMap& header, const std::vector<float>& plane, int32_t width, int32_t height);
    static double ToAduScale(const Raw& raw) { return ToAduScale(raw.Image.Header, raw.Data, raw.Width, raw.Height); }
    static std::vector<float> Scaled(const std::vector<float>& plane, double factor);
    static double CentralMedian(const std::vector<float>& plane, int32_t width, int32_t height);
    static std::vector<double> PositionMedians(const std::vector<float>& plane, int32_t width, int32_t height,
                                               bool mosaic);
    static std::optional<std::vector<uint8_t>> FindDefects(const std::vector<float>& dark, int32_t width,
                                                           int32_t height, std::vector<std::string>& notes);
    void FillDefects(std::vector<float>& plane, int32_t width, int32_t height) const;
};

}  // namespace halvora::engine::stacking
