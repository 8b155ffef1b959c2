#pragma once
// Star positions for the plate solver, found in a 16-bit monochrome picture by a method of its own:
// 2×2 binning, a smooth sky model with a noise map, local maxima above sigma × noise, and two
// rankings of isolated stars (by flux and by peak value). Independent of the screening detector.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solve/SolveStar.h"

namespace halvora::engine::solve {

struct ExtractedStars {
    std::vector<SolveStar> ByFlux;  // full-resolution positions
    std::vector<SolveStar> ByPeak;
    float Background = 0;  // per full-resolution pixel
    float Noise = 0;

    bool operator==(const ExtractedStars&) const = default;
};

class SolverExtractor {
public:
    // nullopt when width or height is under 16 or the sample count is not width × height.
    static std::optional<ExtractedStars> Extract(std::span<const uint16_t> pixels, int width, int height,
                                                 int maxStars, int tileSize, float sigma);

    // Sorts the list in place; the element at count / 2 (the upper middle), 0 for none.
    static float Median(std::vector<float>& values);
    static float Mad(const std::vector<float>& values, std::vector<float>& scratch, float centre);
    static float ClippedMedian(std::vector<float>& values, std::vector<float>& scratch);
    static float CatmullRom(float p0, float p1, float p2, float p3, float t);
    // A Catmull-Rom curve through get(0) … get(n − 1) at positions 0 … n − 1, extrapolating outside.
    static float Interp(int n, const std::function<float(int)>& get, float x);

    struct Candidate {
        double X = 0;  // binned position
        double Y = 0;
        double Flux = 0;
        bool Sat = false;
        double R = 0;  // isolation radius, binned pixels
        uint16_t Peak = 0;

        bool operator==(const Candidate&) const = default;
        std::string Describe() const;
    };
    // Walks the list in order, keeping a candidate unless `max` are kept or a kept one lies closer
    // than the larger of their radii.
    static std::vector<Candidate> Select(const std::vector<Candidate>& candidates, int max);
};

}  // namespace halvora::engine::solve
