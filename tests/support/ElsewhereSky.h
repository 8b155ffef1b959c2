#pragma once
// A tiny star database of a synthetic sky that no test picture shows: with it open, a picture's
// stars are tried against the database and never match, so its solve ends with a reason.
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "catalog/PlateSolving.h"
#include "solve/StarDatabaseBuilder.h"

namespace halvora::app {

// Builds the database at `file` and opens it; false when it cannot be opened.
inline bool OpenElsewhereSky(const std::filesystem::path& file) {
    using engine::solve::CatalogueStar;
    constexpr double kDeg = std::numbers::pi / 180;
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<CatalogueStar> stars;
    // 6000 stars uniform on the sphere within 2.5° of RA 100°, Dec 30°.
    const double ra0 = 100 * kDeg, dec0 = 30 * kDeg;
    const double c[3] = {std::cos(dec0) * std::cos(ra0), std::cos(dec0) * std::sin(ra0), std::sin(dec0)};
    double e1[3] = {-c[1], c[0], 0};
    const double n1 = std::hypot(e1[0], e1[1]);
    e1[0] /= n1;
    e1[1] /= n1;
    const double e2[3] = {c[1] * e1[2] - c[2] * e1[1], c[2] * e1[0] - c[0] * e1[2], c[0] * e1[1] - c[1] * e1[0]};
    const double cosMax = std::cos(2.5 * kDeg);
    for (int i = 0; i < 6000; ++i) {
        const double z = 1 - u(rng) * (1 - cosMax), phi = 2 * std::numbers::pi * u(rng), s = std::sqrt(1 - z * z);
        double v[3];
        for (int k = 0; k < 3; ++k) v[k] = c[k] * z + (e1[k] * std::cos(phi) + e2[k] * std::sin(phi)) * s;
        stars.push_back({std::atan2(v[1], v[0]) / kDeg, std::asin(v[2]) / kDeg,
                         14 + std::log10(std::max(u(rng), 1e-9)) / 0.4});
    }
    engine::solve::StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    engine::solve::WriteStarDatabase(file, engine::solve::BuildStarDatabase(stars, options));
    return engine::solve::PlateSolving::LoadFile(file);
}

}  // namespace halvora::app
