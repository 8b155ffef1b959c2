#pragma once
// Settings of the three outside tool steps (sharpening, noise reduction, star removal) and the
// arguments they give RC-Astro's tools. Records with value equality (NaN equals NaN) and a printed
// form that enters the workflow's freshness stamps.
#include <cstdint>
#include <string>
#include <vector>

namespace halvora::engine::edit {

struct BlurOptions {
    double SharpenStars = 0.5;
    double SharpenNonstellar = 0.5;
    double StarHalos = 0;
    bool AutoPsf = true;
    double PsfDiameter = 0;
    bool CorrectOnly = false;

    std::vector<std::string> Arguments() const;
    std::string ToString() const;
    bool operator==(const BlurOptions& other) const;
    // A number as argument text: "0.###" in the invariant culture.
    static std::string F(double value);
};

struct DenoiseOptions {
    double Strength = 0.9;
    int32_t Iterations = 2;
    bool SeparateColor = false;
    bool SeparateFrequency = false;
    double HfIntensity = 0.9;
    double HfColor = 0.9;
    double LfIntensity = 0.9;
    double LfColor = 0.9;
    double Scale = 5;

    bool Separated() const { return SeparateColor || SeparateFrequency; }
    std::vector<std::string> Arguments() const;
    // "strength 0.90, 3 iterations": amounts "0.00" in the user's culture.
    std::string Describe() const;
    std::string ToString() const;
    bool operator==(const DenoiseOptions& other) const;
    static std::string F(double value) { return BlurOptions::F(value); }
};

struct StarRemovalOptions {
    bool KeepStars = false;
    bool Unscreen = false;

    std::vector<std::string> Arguments() const;
    std::string ToString() const;
    bool operator==(const StarRemovalOptions&) const = default;
};

}  // namespace halvora::engine::edit
